#pragma once
// Another process holding a file lock, as another copy of the program holding the update state
// lock would: a shell opens the lock file, has flock(1) lock that open file with the same kind
// of lock the program takes, and becomes a sleep that keeps it open. It holds the lock until it
// is ended (with the object at the latest), and never longer than two minutes.
#include <juce_core/juce_core.h>

namespace vzdtest
{
    struct LockHolder
    {
        explicit LockHolder (const juce::File& lockFile);
        ~LockHolder();

        // Waits, pumping messages, until the holder has the lock.
        bool waitUntilHeld (int timeoutMs) const;

        // True while some open file other than ours holds the lock (a fresh descriptor cannot
        // take it).
        bool isHeld() const;

        // Ends the holder; its lock goes with it.
        void release();

        juce::File file;
        juce::int64 pid = 0;
    };
}
