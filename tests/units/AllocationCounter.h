#pragma once
// Heap allocations made by the calling thread between start and stop. The whole test program's
// global operator new is replaced for this (in AllocationCounter.cpp), so every unit family's
// allocation test uses this one counter.
namespace vzdtest
{
    void startCountingAllocations();
    int stopCountingAllocations();   // the allocations made on this thread since start
}
