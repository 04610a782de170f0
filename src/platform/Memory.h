#pragma once
#include <cstddef>

namespace platform
{
    // Asks the system to back a large block that has not been written yet with large pages, so
    // that its first writes take one page fault per 2 MiB instead of one per 4 KiB (fresh pages
    // cost far more than the writes themselves here). Only whole pages inside the block are
    // concerned; a block under 4 MiB or a system without large pages is left as it is.
    void adviseLargePages (void* block, std::size_t bytes);
}
