#include "platform/NamedLock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
    juce::String uniqueName (const char* what)
    {
        return "VaziDoduLockTest-" + juce::String (what) + "-" + juce::String ((int) ::getpid());
    }

    // True when some other open file holds the file lock (a fresh descriptor cannot take it).
    bool heldElsewhere (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool busy = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close (fd);
        return busy;
    }

    // Removes the lock file of a test lock afterwards (and makes its folder, the user's lock
    // folder, so that something can be planted there before the lock is first taken).
    struct LockFileGuard
    {
        explicit LockFileGuard (juce::File f) : file (std::move (f)) { file.deleteFile(); file.getParentDirectory().createDirectory(); }
        ~LockFileGuard() { file.deleteFile(); }
        juce::File file;
    };
}

TEST (NamedLock, KeepsOutOtherThreadsAndOtherProcesses)
{
    platform::NamedLock lock (uniqueName ("excl"));
    LockFileGuard guard (lock.getLockFile());

    // Another thread of this process waits while we hold it, and re-entering is fine.
    std::atomic<bool> otherIn { false };
    ASSERT_TRUE (lock.enter());
    EXPECT_TRUE (lock.enter());
    lock.exit();
    std::thread other ([&] { platform::NamedLock::ScopedLockType hold (lock); otherIn = true; });
    vzdtest::pumpMessages (300);
    EXPECT_FALSE (otherIn.load());
    lock.exit();
    other.join();
    EXPECT_TRUE (otherIn.load());

    // Another process holding the same file with the same kind of lock keeps us waiting.
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { "python3", "-c",
                                                   "import fcntl, sys, time\n"
                                                   "f = open(sys.argv[1], 'a')\n"
                                                   "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                                   "time.sleep(60)\n",
                                                   lock.getLockFile().getFullPathName() }, 0));
    struct KillAtEnd { juce::ChildProcess& p; ~KillAtEnd() { if (p.isRunning()) p.kill(); } } killAtEnd { holder };
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return heldElsewhere (lock.getLockFile()); }, 10000));

    std::atomic<bool> weAreIn { false };
    std::thread waiter ([&] { platform::NamedLock::ScopedLockType hold (lock); weAreIn = true; });
    vzdtest::pumpMessages (500);
    EXPECT_FALSE (weAreIn.load());
    holder.kill();   // its lock goes with it
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return weAreIn.load(); }, 10000));
    waiter.join();
}

TEST (NamedLock, RefusesALockFileThatIsNotOurOwnPlainFile)
{
    vzdtest::TempDir dir;

    // A symbolic link planted at the lock's place is not followed.
    platform::NamedLock linked (uniqueName ("link"));
    LockFileGuard linkGuard (linked.getLockFile());
    const auto target = dir / "target";
    ASSERT_TRUE (target.replaceWithText ("untouched"));
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), linked.getLockFile().getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (linked.enter());   // only the in-process part is held; nothing waits
    linked.exit();
    EXPECT_EQ (target.loadFileAsString(), "untouched");

    // A file that belongs to another user is not used either (it could be held against us).
    platform::NamedLock foreign (uniqueName ("foreign"));
    LockFileGuard foreignGuard (foreign.getLockFile());
    ASSERT_TRUE (foreign.getLockFile().replaceWithText (""));
    if (::geteuid() == 0)   // only root can give a file away
    {
        ASSERT_EQ (::chown (foreign.getLockFile().getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_FALSE (foreign.enter());
        foreign.exit();
        EXPECT_TRUE (foreign.getLockFile().existsAsFile());
    }
}
