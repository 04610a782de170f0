#pragma once
// Memory readings shared by the benchmarks: the process's own figures from /proc.
#include <juce_core/juce_core.h>

#include <fstream>

namespace benchmemory
{
    // A "kB" line of /proc/self/status (VmRSS:, VmHWM:, ...).
    inline juce::int64 statusKb (const char* key)
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        return status.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false)
                     .trim().getLargeIntValue();
    }

    // Resets the kernel's peak-RSS mark, so that the next reading is the peak of one step.
    inline void resetPeak() { std::ofstream ("/proc/self/clear_refs") << "5"; }

    inline double mb (juce::int64 kb) { return (double) kb / 1024.0; }
}
