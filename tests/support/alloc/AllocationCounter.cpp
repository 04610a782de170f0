/*
 * Replaces the program's global operator new and delete with ones built on malloc and free,
 * counting each new made on a thread while that thread's own flag, set by start and cleared by
 * stop, is on.
 */
#include "support/alloc/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    thread_local int allocations = 0;
}

namespace vzdtest
{
    void startCountingAllocations()
    {
        allocations = 0;
        counting = true;
    }

    int stopCountingAllocations()
    {
        counting = false;
        return allocations;
    }
}

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    // A zero-byte request still asks malloc for one byte, so new of size 0 returns a usable
    // pointer; a failed malloc throws std::bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
