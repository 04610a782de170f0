#pragma once
#include <juce_core/juce_core.h>

// Process handles of scan children: the few process services the scanner needs, in their
// Linux form (the /proc file system, signals and posix_spawn).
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

    // Starts a program as a child of this process, from any thread: arguments[0] is the
    // executable's full path and no shell is involved. Its standard streams are /dev/null (what
    // a plug-in prints while it is examined goes nowhere) and no other descriptor of this
    // process is inherited. Returns the child's id, or 0 when it could not be started.
    juce::int64 startChildProcess (const juce::StringArray& arguments);

    // Ends a child started by startChildProcess at once and collects its exit status, so that
    // nothing of it is left behind. Nothing for an id of 0 or less.
    void endChildProcess (juce::int64 pid);
}
