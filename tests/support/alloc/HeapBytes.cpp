/*
 * Where no sanitizer is built in, replaces malloc, free and their kin with versions that hand on
 * to glibc's __libc_ entry points and keep a process-wide total of bytes in use and its peak.
 * Sizes come from malloc_usable_size, so free subtracts exactly what the allocation added. The
 * totals are relaxed atomics shared by all threads, read by the vzdtest functions, which report
 * zeros when nothing is replaced.
 */
#include "support/alloc/HeapBytes.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // Sanitizer runtimes supply their own malloc, so these builds replace nothing.
 #define VAZIDODU_HEAP_BYTES 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define VAZIDODU_HEAP_BYTES 0
 #endif
#endif
#ifndef VAZIDODU_HEAP_BYTES
 #define VAZIDODU_HEAP_BYTES 1
#endif

#if VAZIDODU_HEAP_BYTES
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    std::atomic<long long> inUse { 0 }, peak { 0 };

    void raisePeak (long long now)
    {
        auto seen = peak.load (std::memory_order_relaxed);
        // Retries until the stored peak is at least now; a failed exchange reloads seen, so a
        // larger peak stored by another thread ends the loop.
        while (now > seen && ! peak.compare_exchange_weak (seen, now, std::memory_order_relaxed)) {}
    }

    void* counted (void* p)
    {
        if (p != nullptr)
        {
            // Counts the usable size rather than the requested one, because uncount sees only the
            // pointer and must subtract the same amount.
            const auto size = (long long) malloc_usable_size (p);
            raisePeak (inUse.fetch_add (size, std::memory_order_relaxed) + size);
        }
        return p;
    }

    void uncount (void* p)
    {
        if (p != nullptr)
            inUse.fetch_sub ((long long) malloc_usable_size (p), std::memory_order_relaxed);
    }
}

extern "C"
{
    void* malloc (size_t size) noexcept { return counted (__libc_malloc (size)); }
    void* calloc (size_t count, size_t size) noexcept { return counted (__libc_calloc (count, size)); }
    void free (void* p) noexcept
    {
        uncount (p);
        __libc_free (p);
    }
    void* realloc (void* p, size_t size) noexcept
    {
        if (p == nullptr)
            return malloc (size);
        if (size == 0)
        {
            free (p);
            return nullptr;
        }
        // Read before the call because the call may free p; if realloc fails, the old block still
        // exists and stays counted.
        const auto before = (long long) malloc_usable_size (p);
        void* moved = __libc_realloc (p, size);
        if (moved != nullptr)
        {
            inUse.fetch_sub (before, std::memory_order_relaxed);
            counted (moved);
        }
        return moved;
    }
    void* memalign (size_t alignment, size_t size) noexcept { return counted (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept { return memalign (alignment, size); }
    int posix_memalign (void** out, size_t alignment, size_t size) noexcept
    {
        // Rejects alignments that are not powers of two or are smaller than a pointer, such as 12,
        // or 4 where pointers are 8 bytes.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
    void* valloc (size_t size) noexcept { return memalign ((size_t) ::sysconf (_SC_PAGESIZE), size); }
    void* pvalloc (size_t size) noexcept
    {
        const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
        // Rounds the size up to whole pages: 5000 bytes with 4096-byte pages becomes 8192.
        return memalign (page, (size + page - 1) / page * page);
    }
}
#endif

namespace vzdtest
{
    bool heapBytesCounted() { return VAZIDODU_HEAP_BYTES != 0; }

   #if VAZIDODU_HEAP_BYTES
    long long heapBytesInUse() { return inUse.load(); }
    void resetHeapPeak() { peak.store (inUse.load()); }
    long long heapPeakBytes() { return peak.load(); }
   #else
    long long heapBytesInUse() { return 0; }
    void resetHeapPeak() {}
    long long heapPeakBytes() { return 0; }
   #endif
}
