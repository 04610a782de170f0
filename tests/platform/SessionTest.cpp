#include "platform/Session.h"
#include "platform/SpecialFolders.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

using State = platform::InstanceLock::State;

// Two lock folders stand for two users: each user's first copy holds its own lock, a second
// copy of the same user finds it taken, and the lock is free again once its holder is gone. A
// lock file left behind read-only, or a stale one, does not keep anyone out.
TEST (Session, OneInstanceLockPerUser)
{
    vzdtest::TempDir ann, bob;
    {
        platform::InstanceLock first (ann.dir, "VAZI DODU");
        EXPECT_EQ (first.getState(), State::held);
        EXPECT_TRUE (ann.dir.getChildFile ("VAZI DODU.lock").existsAsFile());

        platform::InstanceLock second (ann.dir, "VAZI DODU");
        EXPECT_EQ (second.getState(), State::heldElsewhere);

        platform::InstanceLock otherUser (bob.dir, "VAZI DODU");
        EXPECT_EQ (otherUser.getState(), State::held);
    }
    platform::InstanceLock again (ann.dir, "VAZI DODU");
    EXPECT_EQ (again.getState(), State::held);

    vzdtest::TempDir left;
    const auto stale = left.dir.getChildFile ("VAZI DODU.lock");
    ASSERT_TRUE (stale.replaceWithText ("left from a crash"));
    ASSERT_EQ (::chmod (stale.getFullPathName().toRawUTF8(), 0444), 0);
    platform::InstanceLock readOnly (left.dir, "VAZI DODU");
    EXPECT_EQ (readOnly.getState(), State::held);

    platform::InstanceLock nowhere (juce::File ("/proc/no-such-folder"), "VAZI DODU");
    EXPECT_EQ (nowhere.getState(), State::unavailable);
}

TEST (Session, LockFolderIsTheRuntimeFolderElseTheSettingsFolder)
{
    vzdtest::TempDir runtime;
    ::setenv ("XDG_RUNTIME_DIR", runtime.dir.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (platform::instanceLockFolder(), runtime.dir);
    ::setenv ("XDG_RUNTIME_DIR", runtime.dir.getChildFile ("gone").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (platform::instanceLockFolder(), platform::appDataFolder());
    ::setenv ("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ (platform::instanceLockFolder(), platform::appDataFolder());
    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (platform::instanceLockFolder(), platform::appDataFolder());
}

// SIGTERM and SIGINT reach the callback through the message loop; the process lives on.
TEST (Session, QuitSignalsCallBackFromTheMessageLoop)
{
    int calls = 0;
    platform::handleQuitSignals ([&calls] { ++calls; });
    ::raise (SIGTERM);
    EXPECT_EQ (calls, 0);   // not from inside the signal handler
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&calls] { return calls == 1; }, 60000));
    ::raise (SIGINT);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&calls] { return calls == 2; }, 60000));
    platform::stopHandlingQuitSignals();

    struct sigaction current {};
    sigaction (SIGTERM, nullptr, &current);
    EXPECT_EQ (current.sa_handler, SIG_DFL);
}
