#pragma once
#include <juce_core/juce_core.h>

#include <mutex>

// A lock shared by every process of this user that names it, and by every thread of this
// process: the Linux form of a system-wide named mutex. Across processes it is an advisory lock
// on the file "<name>.lock" in the user's own lock folder (platform::instanceLockFolder: the
// session's runtime folder, else the program's settings folder; never a folder other users can
// write to, so nobody else can take the name first), created 0600 and refused unless it is our
// own plain file; within the process a recursive mutex is taken first, since a file lock held by
// the process does not keep its other threads out. The file lock goes when the process ends, so
// a crashed holder never leaves it taken.
namespace platform
{
    class NamedLock
    {
    public:
        explicit NamedLock (juce::String name);
        ~NamedLock();

        // Waits without limit until this thread holds the lock. Re-entrant on one thread.
        // Returns false when only the in-process part could be taken (the lock file could not be
        // opened or locked); the caller holds the in-process part either way and must exit().
        bool enter() const;
        void exit() const;

        // Where the lock file of this name lives for this user now (the folder is looked up
        // afresh each time the lock is first entered).
        juce::File getLockFile() const;

        using ScopedLockType = juce::GenericScopedLock<NamedLock>;

        // Holds the lock for its lifetime and says whether other processes are kept out too:
        // work that must not happen unguarded (a read-modify-write of a shared file) asks
        // isHeld() first.
        class Hold
        {
        public:
            explicit Hold (const NamedLock& l) : lock (l), held (l.enter()) {}
            ~Hold() { lock.exit(); }
            bool isHeld() const noexcept { return held; }

        private:
            const NamedLock& lock;
            const bool held;
            JUCE_DECLARE_NON_COPYABLE (Hold)
        };

    private:
        const juce::String name;
        mutable std::recursive_mutex mutex;
        mutable int depth = 0;
        mutable int fd = -1;
        mutable bool fileLocked = false;

        JUCE_DECLARE_NON_COPYABLE (NamedLock)
    };
}
