#pragma once
// Heap allocations made by the calling thread between start and stop, for the tests and the
// benchmarks that check the audio thread never allocates. The global operator new of every
// program that links AllocationCounter.cpp is replaced for this, so only those programs link it:
// the test programs whose sources include this header (see tests/CMakeLists.txt) and
// bench_units. ThreadSanitizer builds leave it and its users out (its runtime brings its own
// operator new).
namespace vzdtest
{
    void startCountingAllocations();   // counts this thread's allocations from 0
    int stopCountingAllocations();     // stops; the allocations made on this thread since start
}
