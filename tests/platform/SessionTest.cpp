#include "platform/Session.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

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

// Something other than a regular file at the lock's name (a pipe, a link to a device, a folder,
// a link to nowhere) leaves the lock unavailable at once: start-up never waits on a pipe for a
// writer, and goes on; nothing is made where a link points.
TEST (Session, AnythingButAFileAtTheLockNameIsPassedOverWithoutWaiting)
{
    struct Case { const char* name; std::function<bool (const juce::File&)> plant; };
    const Case cases[] {
        { "a pipe", [] (const juce::File& at) { return ::mkfifo (at.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to a device", [] (const juce::File& at) { return juce::File ("/dev/null").createSymbolicLink (at, false); } },
        { "a folder", [] (const juce::File& at) { return at.createDirectory().wasOk(); } },
        { "a link to nowhere", [] (const juce::File& at) { return at.getSiblingFile ("nowhere").createSymbolicLink (at, false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vzdtest::TempDir dir;
        const auto at = dir.dir.getChildFile ("VAZI DODU.lock");
        ASSERT_TRUE (c.plant (at));
        State state = State::held;
        ASSERT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&]
        {
            platform::InstanceLock lock (dir.dir, "VAZI DODU");
            state = lock.getState();
        }, { at.getFullPathName() }));
        EXPECT_EQ (state, State::unavailable);
        EXPECT_FALSE (dir.dir.getChildFile ("nowhere").exists());
    }
}

namespace
{
    extern "C" void earlierHandler (int) {}

    struct sigaction actionOf (int signal)
    {
        struct sigaction current {};
        sigaction (signal, nullptr, &current);
        return current;
    }
}

// SIGTERM, SIGHUP and SIGINT reach the callback through the message loop, once per signal (two
// that come before the loop runs are two calls); the process lives on. A signal ignored before
// stays ignored, and stopping gives each signal the action it had before.
TEST (Session, QuitSignalsCallBackFromTheMessageLoop)
{
    const int signals[] = { SIGTERM, SIGHUP, SIGINT };
    struct Restore
    {
        std::vector<std::pair<int, struct sigaction>> actions;
        ~Restore() { for (auto& [signal, action] : actions) sigaction (signal, &action, nullptr); }
    } restore;
    for (int signal : signals)
        restore.actions.emplace_back (signal, actionOf (signal));

    for (int signal : signals)
    {
        SCOPED_TRACE (strsignal (signal));
        struct sigaction earlier {};
        earlier.sa_handler = earlierHandler;
        sigemptyset (&earlier.sa_mask);
        ASSERT_EQ (sigaction (signal, &earlier, nullptr), 0);

        int calls = 0;
        juce::Array<int> heard;
        platform::handleQuitSignals ([&calls, &heard] (int s) { ++calls; heard.add (s); });
        ::raise (signal);
        EXPECT_EQ (calls, 0);   // not from inside the signal handler
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&calls] { return calls == 1; }, 60000));
        ::raise (signal);
        ::raise (signal);
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&calls] { return calls == 3; }, 60000));
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (calls, 3);
        EXPECT_EQ (heard, juce::Array<int> ({ signal, signal, signal }));   // each told which signal came
        platform::stopHandlingQuitSignals();
        EXPECT_EQ (actionOf (signal).sa_handler, earlierHandler);
    }

    // Ignored when the handling starts (as nohup leaves SIGHUP): the signal changes nothing.
    for (int signal : signals)
    {
        SCOPED_TRACE (strsignal (signal));
        ASSERT_NE (::signal (signal, SIG_IGN), SIG_ERR);
        int calls = 0;
        platform::handleQuitSignals ([&calls] (int) { ++calls; });
        EXPECT_EQ (actionOf (signal).sa_handler, SIG_IGN);
        ::raise (signal);
        ::raise (SIGTERM == signal ? SIGINT : SIGTERM);   // a signal that is handled, to wait for
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&calls] { return calls > 0; }, 60000));
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (calls, 1);
        platform::stopHandlingQuitSignals();
        EXPECT_EQ (actionOf (signal).sa_handler, SIG_IGN);
        ASSERT_NE (::signal (signal, SIG_DFL), SIG_ERR);
    }
}

// Under the program's own answer to the file-size signal a write past the limit fails with EFBIG
// and the process lives on, while a program it starts (as JUCE starts the file chooser's helpers,
// or a plug-in its own programs) finds the signal at its default action, neither ignored nor
// caught.
TEST (Session, TheFileSizeSignalEndsNothingHereAndIsTheDefaultInProgramsStartedFromHere)
{
    struct sigaction before {};
    ASSERT_EQ (sigaction (SIGXFSZ, nullptr, &before), 0);
    struct Restore { struct sigaction action; ~Restore() { sigaction (SIGXFSZ, &action, nullptr); } } restore { before };

    platform::ignoreFileSizeSignal();
    EXPECT_TRUE (platform::fileSizeSignalEndsNothing());

    // A write past a limit, in a child of this process that keeps our answer (no exec).
    vzdtest::TempDir dir;
    const auto path = (dir / "big").getFullPathName().toStdString();
    const auto writer = ::fork();
    ASSERT_GE (writer, 0);
    if (writer == 0)
    {
        rlimit limit { 4096, 4096 };
        if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
            ::_exit (3);
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char block[8192] {};
        const auto written = ::write (fd, block, sizeof (block));                 // up to the limit
        const auto past = ::write (fd, block, sizeof (block));                    // past it
        ::_exit (written == 4096 && past < 0 && errno == EFBIG ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (writer, &status, 0), writer);
    EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WIFEXITED (status) ? WEXITSTATUS (status) : -1, 0);

    // A program started from here, as JUCE starts one.
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", "grep -E '^Sig(Ign|Cgt):' /proc/self/status" }));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    const auto bit = (juce::uint64) 1 << (SIGXFSZ - 1);
    int lines = 0;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("Sig"))
        {
            ++lines;
            EXPECT_EQ ((juce::uint64) line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() & bit, 0u) << line;
        }
    EXPECT_EQ (lines, 2) << output;
}
