#pragma once
// The heap bytes the whole process holds, and their peak since a mark, for the tests that check
// how much memory an operation holds at once (a take's samples live in memory JUCE claims with
// malloc, which a replaced operator new never sees). Every program that links HeapBytes.cpp has
// malloc, free and their kin replaced by ones that count and hand on to the C library's own: only
// the test programs whose sources include this header (see tests/CMakeLists.txt). A build with a
// sanitizer, which brings its own malloc, replaces nothing: counted() is false there.
namespace vzdtest
{
    bool heapBytesCounted();
    long long heapBytesInUse();
    void resetHeapPeak();        // the peak starts again from what is in use now
    long long heapPeakBytes();   // the most in use at once since the last reset
}
