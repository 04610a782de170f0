#include "platform/NamedLock.h"
#include "platform/Processes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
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

    // Removes the lock file of a test lock afterwards (and makes its folder, so that something
    // can be planted there before the lock is first taken).
    struct LockFileGuard
    {
        explicit LockFileGuard (juce::File f) : file (std::move (f)) { file.deleteFile(); file.getParentDirectory().createDirectory(); }
        ~LockFileGuard() { file.deleteFile(); }
        juce::File file;
    };
}

TEST (NamedLock, KeepsOutOtherThreadsAndOtherProcesses)
{
    vzdtest::TempDir folder;
    platform::NamedLock lock (uniqueName ("excl"), [&folder] { return folder.dir; });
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

    // Another process holding the same file with the same kind of lock keeps us waiting. The
    // shell opens the file, has flock(1) lock that open file, and becomes a sleep that keeps it
    // open: one small process, ours, whose lock goes when it is ended.
    const auto holder = platform::startChildProcess ({ "/bin/sh", "-c",
                                                       "exec 9>>\"$0\" && flock -x 9 && exec sleep 300",
                                                       lock.getLockFile().getFullPathName() });
    ASSERT_GT (holder, 0);
    struct EndAtExit { juce::int64 pid; ~EndAtExit() { platform::endChildProcess (pid); } } endAtExit { holder };
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return heldElsewhere (lock.getLockFile()); }, 60000));

    std::atomic<bool> weAreIn { false };
    std::thread waiter ([&] { platform::NamedLock::ScopedLockType hold (lock); weAreIn = true; });
    vzdtest::pumpMessages (500);
    EXPECT_FALSE (weAreIn.load());
    platform::endChildProcess (std::exchange (endAtExit.pid, 0));   // its lock goes with it
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return weAreIn.load(); }, 60000));
    waiter.join();
}

TEST (NamedLock, RefusesALockFileThatIsNotOurOwnPlainFile)
{
    vzdtest::TempDir dir;

    // A symbolic link planted at the lock's place is not followed.
    platform::NamedLock linked (uniqueName ("link"), [&dir] { return dir.dir; });
    LockFileGuard linkGuard (linked.getLockFile());
    const auto target = dir / "target";
    ASSERT_TRUE (target.replaceWithText ("untouched"));
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), linked.getLockFile().getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (linked.enter());   // only the in-process part is held; nothing waits
    linked.exit();
    EXPECT_EQ (target.loadFileAsString(), "untouched");

    // A file that belongs to another user is not used either (it could be held against us).
    platform::NamedLock foreign (uniqueName ("foreign"), [&dir] { return dir.dir; });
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
