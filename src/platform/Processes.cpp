#include "platform/Processes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace platform
{
    namespace
    {
        struct ProcStat
        {
            char state = 0;
            juce::int64 ppid = 0;
            juce::int64 utimeTicks = 0;
            juce::int64 stimeTicks = 0;
        };

        // Reads /proc/<pid>/stat. The command name (field 2) is in parentheses and may hold
        // spaces or parentheses itself, so the fields are counted from the last ')'.
        bool readProcStat (juce::int64 pid, ProcStat& out)
        {
            if (pid <= 0)
                return false;

            const auto text = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            const auto close = text.lastIndexOfChar (')');
            if (close < 0)
                return false;

            auto fields = juce::StringArray::fromTokens (text.substring (close + 1), " ", {});
            fields.removeEmptyStrings();

            // After the name: state (3), ppid (4), ... utime (14), stime (15).
            if (fields.size() < 13)
                return false;

            out.state = (char) fields[0][0];
            out.ppid = fields[1].getLargeIntValue();
            out.utimeTicks = fields[11].getLargeIntValue();
            out.stimeTicks = fields[12].getLargeIntValue();
            return true;
        }
    }

    juce::int64 currentProcessId()
    {
        return (juce::int64) ::getpid();
    }

    juce::int64 getProcessCpuTimeMs (juce::int64 pid)
    {
        ProcStat stat;
        if (! readProcStat (pid, stat))
            return -1;

        static const auto ticksPerSecond = (juce::int64) juce::jmax (1L, ::sysconf (_SC_CLK_TCK));
        return (stat.utimeTicks + stat.stimeTicks) * 1000 / ticksPerSecond;
    }

    bool isLiveDirectChild (juce::int64 pid)
    {
        ProcStat stat;
        if (! readProcStat (pid, stat))
            return false;

        return stat.ppid == currentProcessId() && stat.state != 'Z' && stat.state != 'X';
    }

    void terminateProcessById (juce::int64 pid)
    {
        if (pid > 0)
            ::kill ((pid_t) pid, SIGKILL);
    }

    juce::int64 startChildProcess (const juce::StringArray& arguments)
    {
        if (arguments.isEmpty() || ! juce::File::isAbsolutePath (arguments[0]))
            return 0;

        // Everything the child needs is built here: posix_spawn runs nothing of ours in it.
        std::vector<std::string> storage;
        for (auto& argument : arguments)
            storage.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& argument : storage)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, 3);   // pipes of other children stay out

        // The child starts with no blocked signals and the default action for those this
        // process may have chosen to ignore or catch.
        sigset_t none, reset;
        sigemptyset (&none);
        sigemptyset (&reset);
        for (auto sig : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD })
            sigaddset (&reset, sig);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &reset);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = 0;
        const auto error = ::posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        return error == 0 ? (juce::int64) pid : 0;
    }

    void endChildProcess (juce::int64 pid)
    {
        if (pid <= 0)
            return;

        // Until it is collected the id stays ours, so the signal cannot reach anyone else.
        ::kill ((pid_t) pid, SIGKILL);

        while (::waitpid ((pid_t) pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
}
