#include "platform/Processes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // A child of this test process, started with fork/exec so that its id is known.
    struct ShellChild
    {
        explicit ShellChild (const char* script)
        {
            pid = ::fork();
            if (pid == 0)
            {
                ::execl ("/bin/sh", "sh", "-c", script, (char*) nullptr);
                ::_exit (127);
            }
        }

        ~ShellChild()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        pid_t pid = -1;
    };

    // The first process found whose parent is ppid, or 0.
    pid_t findChildOf (pid_t ppid)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto pid = entry.getFile().getFileName().getIntValue();
            if (pid <= 0)
                continue;

            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
            fields.removeEmptyStrings();
            if (fields.size() > 1 && fields[1].getIntValue() == ppid)
                return pid;
        }
        return 0;
    }
}

TEST (Processes, ChildCheckAcceptsOnlyLiveDirectChildren)
{
    EXPECT_FALSE (platform::isLiveDirectChild (0));
    EXPECT_FALSE (platform::isLiveDirectChild (-5));
    EXPECT_FALSE (platform::isLiveDirectChild (1));                             // init: not ours
    EXPECT_FALSE (platform::isLiveDirectChild (platform::currentProcessId()));  // ourselves
    EXPECT_FALSE (platform::isLiveDirectChild (::getppid()));                   // our parent

    // The shell waits for its own child and then becomes a long sleep itself: it never ends
    // before the test ends it, whatever becomes of its child, so the status read below is
    // always that of our signal.
    ShellChild child ("sleep 300 & wait; exec sleep 300");
    ASSERT_GT (child.pid, 0);
    EXPECT_TRUE (platform::isLiveDirectChild (child.pid));

    // A grandchild (the child's own child) is not a direct child of ours.
    pid_t grandchild = 0;
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return (grandchild = findChildOf (child.pid)) > 0; }, 60000));
    EXPECT_FALSE (platform::isLiveDirectChild (grandchild));
    if (grandchild > 0)
        ::kill (grandchild, SIGKILL);
    EXPECT_TRUE (platform::isLiveDirectChild (child.pid));

    // Once it has ended it is no longer live, even before it is reaped.
    platform::terminateProcessById (child.pid);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! platform::isLiveDirectChild (child.pid); }, 60000));
    int status = 0;
    ASSERT_EQ (::waitpid (child.pid, &status, 0), child.pid);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "status " << status;
    child.pid = -1;

    platform::terminateProcessById (0);   // nothing happens
}

TEST (Processes, ProcessorTimeGrowsOnlyWhileWorking)
{
    EXPECT_EQ (platform::getProcessCpuTimeMs (0), -1);
    EXPECT_EQ (platform::getProcessCpuTimeMs (-1), -1);
    EXPECT_GE (platform::getProcessCpuTimeMs (platform::currentProcessId()), 0);

    ShellChild sleeper ("exec sleep 30");
    ShellChild busy ("while :; do :; done");

    // Let the sleeper finish starting up (shell, exec, loading) before its time is read.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        return juce::File ("/proc/" + juce::String (sleeper.pid) + "/comm").loadFileAsString().trim() == "sleep";
    }, 20000));
    vzdtest::pumpMessages (200);
    const auto sleeperStart = platform::getProcessCpuTimeMs (sleeper.pid);
    const auto busyStart = platform::getProcessCpuTimeMs (busy.pid);
    EXPECT_GE (sleeperStart, 0);
    EXPECT_GE (busyStart, 0);

    // The busy child gains 300 ms of processor time (a hang guard only limits the wait);
    // the sleeping one meanwhile gains none worth counting.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return platform::getProcessCpuTimeMs (busy.pid) >= busyStart + 300; }, 20000));
    EXPECT_LE (platform::getProcessCpuTimeMs (sleeper.pid) - sleeperStart, 20);

    // A process that is gone reads as -1.
    const auto gone = busy.pid;
    ::kill (gone, SIGKILL);
    ::waitpid (gone, nullptr, 0);
    busy.pid = -1;
    EXPECT_EQ (platform::getProcessCpuTimeMs (gone), -1);
}

// The system names a process after its program file, whose name need not be UTF-8: the figures
// after that name are read past it by its bytes (read as characters, each stray 0xF0 moved the
// reading three bytes on, and the child read as nobody's).
TEST (Processes, AChildWhoseNameIsNotUtf8IsReadPastItsNameByItsBytes)
{
    vzdtest::TempDir dir;
    const std::string name (15, '\xf0');
    const auto link = dir.dir.getFullPathName().toStdString() + "/" + name;
    ASSERT_EQ (::symlink ("/bin/sleep", link.c_str()), 0);
    ShellChild child (("exec '" + link + "' 300").c_str());
    ASSERT_GT (child.pid, 0);
    const auto comm = "/proc/" + std::to_string (child.pid) + "/comm";
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        juce::MemoryBlock bytes;
        juce::File (comm).loadFileAsData (bytes);
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()) == name + "\n";
    }, 20000));

    EXPECT_TRUE (platform::isLiveDirectChild (child.pid));
    EXPECT_GE (platform::getProcessCpuTimeMs (child.pid), 0);
}
