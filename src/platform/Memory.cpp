/*
 * Both functions round the block inward to whole 4 KiB pages and pass that range to madvise,
 * ignoring the result, so a system that refuses the advice leaves the memory as it was.
 */
#include "platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
 #define MADV_POPULATE_WRITE 23   // Linux 5.14; older systems refuse it
#endif

namespace platform
{
    void adviseLargePages (void* block, std::size_t bytes)
    {
        constexpr std::uintptr_t page = 4096;
        if (block == nullptr || bytes < ((std::size_t) 4 << 20))
            return;
        // Start rounds up and end rounds down: a block at 0x1010 of 0x3000 bytes gives 0x2000 to
        // 0x4000, two whole pages, and a block inside one page gives nothing.
        const auto start = ((std::uintptr_t) block + page - 1) & ~(page - 1);
        const auto end = ((std::uintptr_t) block + bytes) & ~(page - 1);
        if (end > start)
            ::madvise ((void*) start, end - start, MADV_HUGEPAGE);   // a refusal changes nothing
    }

    void prepareForWriting (void* block, std::size_t bytes)
    {
        constexpr std::uintptr_t page = 4096;
        if (block == nullptr)
            return;
        const auto start = ((std::uintptr_t) block + page - 1) & ~(page - 1);
        const auto end = ((std::uintptr_t) block + bytes) & ~(page - 1);
        if (end > start)
            ::madvise ((void*) start, end - start, MADV_POPULATE_WRITE);   // a refusal changes nothing
    }
}
