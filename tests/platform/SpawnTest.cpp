// Starting a program: what the child finds (its standard streams, descriptors, signals and
// session), read by real programs from /proc, and what is refused before anything starts.
#include "platform/Spawn.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Runs the program with its standard output into a pipe of ours and returns all it wrote,
    // once it has ended.
    juce::String runForOutput (const juce::StringArray& arguments, platform::SpawnOptions options = {})
    {
        int out[2] = { -1, -1 };
        if (::pipe2 (out, O_CLOEXEC) != 0)
            return "no pipe";
        options.streams[1] = out[1];
        const auto pid = (pid_t) platform::spawnProgram (arguments[0], arguments, options);
        ::close (out[1]);

        juce::MemoryOutputStream text;
        char buffer[4096];
        for (;;)
        {
            const auto got = ::read (out[0], buffer, sizeof (buffer));
            if (got > 0)
                text.write (buffer, (size_t) got);
            else if (got == 0 || errno != EINTR)
                break;
        }
        ::close (out[0]);

        if (pid <= 0)
            return "not started";
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        return text.toString();
    }

    juce::String statusLine (const juce::String& status, const juce::String& key)
    {
        for (const auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith (key + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return "missing";
    }

    // The session field of a /proc/<pid>/stat text.
    int sessionOf (const juce::String& stat)
    {
        auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        fields.removeEmptyStrings();
        return fields.size() > 3 ? fields[3].getIntValue() : -1;
    }
}

TEST (Spawn, ChildGetsTheGivenStreamsNothingElseOfOursAndAClearSignalState)
{
    // What the child reads arrives through a given standard input.
    {
        int in[2] = { -1, -1 };
        ASSERT_EQ (::pipe2 (in, O_CLOEXEC), 0);
        ASSERT_EQ (::write (in[1], "take 1\n", 7), 7);
        ::close (in[1]);
        platform::SpawnOptions options;
        options.streams[0] = in[0];
        EXPECT_EQ (runForOutput ({ "/bin/cat" }, options), "take 1\n");
        ::close (in[0]);
    }

    // A descriptor of ours without close-on-exec, an ignored and a blocked signal: none of
    // them reaches the child.
    const int leaked = ::dup2 (::open ("/dev/null", O_RDONLY), 57);
    ASSERT_EQ (leaked, 57);
    const auto previousHandler = ::signal (SIGUSR1, SIG_IGN);
    sigset_t blocked, previousMask;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGUSR2);
    ::pthread_sigmask (SIG_BLOCK, &blocked, &previousMask);

    const auto descriptors = juce::StringArray::fromLines (runForOutput ({ "/bin/ls", "-1", "/proc/self/fd" }).trim());
    const auto status = runForOutput ({ "/bin/cat", "/proc/self/status" });

    ::pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    ::signal (SIGUSR1, previousHandler);
    ::close (leaked);

    EXPECT_TRUE (descriptors.contains ("0") && descriptors.contains ("1") && descriptors.contains ("2"))
        << descriptors.joinIntoString (" ");
    EXPECT_FALSE (descriptors.contains ("57")) << descriptors.joinIntoString (" ");
    EXPECT_EQ (statusLine (status, "SigBlk"), "0000000000000000");
    // glibc's own thread signals (32 and 33) are left ignored by posix_spawn itself; no other is.
    EXPECT_EQ (statusLine (status, "SigIgn").getHexValue64() & ~0x180000000LL, 0) << statusLine (status, "SigIgn");

    // Standard input and error not given are /dev/null.
    EXPECT_EQ (runForOutput ({ "/bin/readlink", "/proc/self/fd/0", "/proc/self/fd/2" }), "/dev/null\n/dev/null\n");

    // In our session unless a new one is asked for.
    EXPECT_EQ (sessionOf (runForOutput ({ "/bin/cat", "/proc/self/stat" })), (int) ::getsid (0));
    platform::SpawnOptions ownSession;
    ownSession.newSession = true;
    const auto stat = runForOutput ({ "/bin/cat", "/proc/self/stat" }, ownSession);
    EXPECT_NE (sessionOf (stat), (int) ::getsid (0));
    EXPECT_EQ (sessionOf (stat), stat.upToFirstOccurrenceOf (" ", false, false).getIntValue());
}

TEST (Spawn, StartsNothingWithoutAnAbsoluteRunnableFileAndAnArgumentVector)
{
    vzdtest::TempDir dir;
    const auto text = dir / "notes";
    ASSERT_TRUE (text.replaceWithText ("touch RAN\n", false, false, "\n"));   // a shell run on CR LF would make "RAN\r"
    ::chmod (text.getFullPathName().toRawUTF8(), 0755);
    const auto previous = juce::File::getCurrentWorkingDirectory();
    dir.dir.setAsCurrentWorkingDirectory();

    const std::pair<juce::String, juce::StringArray> cases[] = {
        { "bin/cat", { "cat" } },                        // relative: found through the current folder
        { "~/cat", { "cat" } },
        { "/bin/cat", {} },                              // no argument vector
        { "/nonexistent-folder/cat", { "cat" } },
        { text.getFullPathName(), { "notes" } },         // no interpreter line: no shell runs it
        { dir.dir.getFullPathName(), { "dir" } },
    };
    for (const auto& [executable, arguments] : cases)
        EXPECT_EQ (platform::spawnProgram (executable, arguments), 0) << executable;

    vzdtest::pumpMessages (200);
    EXPECT_FALSE ((dir / "RAN").exists());
    previous.setAsCurrentWorkingDirectory();
}
