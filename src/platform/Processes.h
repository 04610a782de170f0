#pragma once
#include <juce_core/juce_core.h>

// Process handles of scan children: the few process services the scanner needs, in their
// Linux form (the /proc file system and signals).
namespace platform
{
    // This process's own id.
    juce::int64 currentProcessId();

    // Kernel plus user processor time the process has used so far, in milliseconds; -1 when
    // the id is 0 or less or the process cannot be read.
    juce::int64 getProcessCpuTimeMs (juce::int64 pid);

    // True when pid names a process that is a direct child of this process and has not ended
    // (a child that has exited but was not yet reaped does not count).
    bool isLiveDirectChild (juce::int64 pid);

    // Ends the process at once (SIGKILL); nothing for an id of 0 or less.
    void terminateProcessById (juce::int64 pid);
}
