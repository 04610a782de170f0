#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

// A lock shared by every process of this user that names it, and by every thread of this
// process: the Linux form of a system-wide named mutex. Across processes it is an advisory lock
// on the file "<name>.lock" in a folder of the user's own, the folder of what it guards (never a
// folder other users can write to, so nobody else can take the name first, and never one that
// the environment moves: every process that reaches the guarded files finds the same lock),
// created 0600 and refused unless it is our own plain file; within the process a recursive mutex
// is taken first, since a file lock held by the process does not keep its other threads out. The
// file lock goes when the process ends, so a crashed holder never leaves it taken.
namespace platform
{
    class NamedLock
    {
    public:
        // folder gives the lock file's folder, looked up afresh each time the lock is first
        // entered: the folder of the files the lock guards.
        NamedLock (juce::String name, std::function<juce::File()> folder);
        ~NamedLock();

        // How far a try got.
        enum class Entry
        {
            held,            // held, across processes too
            inProcessOnly,   // only the in-process part (the lock file could not be opened or locked)
            busy             // another process holds it: nothing is held
        };

        // Waits without limit until this thread holds the lock. Re-entrant on one thread.
        // Returns false when only the in-process part could be taken (the lock file could not be
        // opened or locked); the caller holds the in-process part either way and must exit().
        // While another process holds it this thread waits holding nothing, so tryEnter on any
        // other thread learns of that at once.
        bool enter() const;

        // Takes the lock unless another process holds it, never waiting on another process
        // (another thread of this process is waited for: it holds the lock only for its own
        // work, never while waiting for another process). For a thread that must not wait, the
        // message thread. Re-entrant on one thread. After busy nothing is held; after the
        // others the caller must exit().
        Entry tryEnter() const;

        // As enter, but on a JUCE thread that is asked to exit meanwhile it stops waiting for
        // another process and returns busy, holding nothing.
        Entry enterUnlessThreadExits() const;

        void exit() const;

        // Where the lock file of this name lives now (beside the files it guards).
        juce::File getLockFile() const;

        using ScopedLockType = juce::GenericScopedLock<NamedLock>;

        // Holds the lock for its lifetime and says whether other processes are kept out too:
        // work that must not happen unguarded (a read-modify-write of a shared file) asks
        // isHeld() first. It waits for another process that holds the lock, unless its JUCE
        // thread is asked to exit meanwhile (enterUnlessThreadExits); made with
        // waitForOtherProcesses false it takes the lock only when no other process holds it
        // (tryEnter). isBusy() says that it did not take it.
        class Hold
        {
        public:
            explicit Hold (const NamedLock& l, bool waitForOtherProcesses = true)
                : lock (l), entry (waitForOtherProcesses ? l.enterUnlessThreadExits() : l.tryEnter()) {}
            ~Hold() { if (entry != Entry::busy) lock.exit(); }
            bool isHeld() const noexcept { return entry == Entry::held; }
            bool isBusy() const noexcept { return entry == Entry::busy; }

        private:
            const NamedLock& lock;
            const Entry entry;
            JUCE_DECLARE_NON_COPYABLE (Hold)
        };

    private:
        // Enters the in-process part, and when this thread is not in already, tries the file
        // lock once; busy when another process holds it (the in-process part is then left).
        Entry enterOnce() const;
        Entry waitToEnter (bool untilThreadExits) const;

        const juce::String name;
        const std::function<juce::File()> folder;
        mutable std::recursive_mutex mutex;
        mutable int depth = 0;
        mutable int fd = -1;
        mutable bool fileLocked = false;

        JUCE_DECLARE_NON_COPYABLE (NamedLock)
    };
}
