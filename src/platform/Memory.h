#pragma once
#include <cstddef>

namespace platform
{
    // Asks the system to back a large block that has not been written yet with large pages, so
    // that its first writes take one page fault per 2 MiB instead of one per 4 KiB (fresh pages
    // cost far more than the writes themselves here). Only whole pages inside the block are
    // concerned; a block under 4 MiB or a system without large pages is left as it is.
    void adviseLargePages (void* block, std::size_t bytes);

    // Has the system back the whole pages inside a block that is about to be written with
    // memory at once, in one call, instead of one page fault per 4 KiB as the writes reach them
    // (on this kind of machine each fault costs far more than the write). The contents are
    // whatever the block held. A system without such a call, or without the memory, leaves the
    // block as it is: the writes then fault the pages in as usual.
    void prepareForWriting (void* block, std::size_t bytes);
}
