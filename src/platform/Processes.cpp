#include "platform/Processes.h"

#include "platform/Spawn.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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

            // As bytes: the name is the program file's, and need not be UTF-8.
            std::string text;
            {
                juce::FileInputStream in (juce::File ("/proc/" + juce::String (pid) + "/stat"));
                char buffer[1024];
                for (int n; in.openedOk() && (n = in.read (buffer, (int) sizeof (buffer))) > 0;)
                    text.append (buffer, (size_t) n);
            }
            const auto close = text.rfind (')');
            if (close == std::string::npos)
                return false;
            const auto rest = text.substr (close + 1);   // numbers and a state letter
            if (! isWellFormedUtf8 (rest.data(), rest.size()))
                return false;

            auto fields = juce::StringArray::fromTokens (juce::String::fromUTF8 (rest.data(), (int) rest.size()), " ", {});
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
        return arguments.isEmpty() ? 0 : spawnProgram (arguments[0], arguments);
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
