#include "platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace platform
{
    void adviseLargePages (void* block, std::size_t bytes)
    {
        constexpr std::uintptr_t page = 4096;
        if (block == nullptr || bytes < ((std::size_t) 4 << 20))
            return;
        const auto start = ((std::uintptr_t) block + page - 1) & ~(page - 1);
        const auto end = ((std::uintptr_t) block + bytes) & ~(page - 1);
        if (end > start)
            ::madvise ((void*) start, end - start, MADV_HUGEPAGE);   // a refusal changes nothing
    }
}
