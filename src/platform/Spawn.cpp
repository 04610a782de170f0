#include "platform/Spawn.h"

#include "platform/FolderListing.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
    ArgumentVector::ArgumentVector (const juce::StringArray& arguments)
    {
        for (const auto& argument : arguments)
            strings.push_back (bytesOfName (argument));
        for (auto& s : strings)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
    }

    namespace
    {
        // The descriptor an open program file has in the child, and the path that names it there.
        constexpr int childProgramFd = 3;
        const char* const childProgramPath = "/proc/self/fd/3";

        juce::int64 spawn (const std::string& path, int programFile, const juce::StringArray& arguments,
                           const SpawnOptions& options)
        {
            const ArgumentVector argv (arguments);

            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attributes;
            if (posix_spawn_file_actions_init (&actions) != 0)
                return 0;
            if (posix_spawnattr_init (&attributes) != 0)
            {
                posix_spawn_file_actions_destroy (&actions);
                return 0;
            }

            // A given stream goes in through a copy above 2 (closed on exec here), so that giving
            // one standard descriptor in place of another cannot overwrite it before it is used.
            int copies[3] = { -1, -1, -1 };
            bool ready = true;
            for (int stream = 0; stream < 3; ++stream)
            {
                if (options.streams[stream] < 0)
                {
                    ready = posix_spawn_file_actions_addopen (&actions, stream, "/dev/null",
                                                              stream == 0 ? O_RDONLY : O_WRONLY, 0) == 0 && ready;
                    continue;
                }

                copies[stream] = ::fcntl (options.streams[stream], F_DUPFD_CLOEXEC, 3);
                ready = copies[stream] >= 0
                     && posix_spawn_file_actions_adddup2 (&actions, copies[stream], stream) == 0 && ready;
            }
            // An open program file goes in as descriptor 3, through a copy above it (closed on exec
            // here; the copy made into 3 is not).
            int programCopy = -1;
            if (programFile >= 0)
            {
                programCopy = ::fcntl (programFile, F_DUPFD_CLOEXEC, childProgramFd + 1);
                ready = programCopy >= 0
                     && posix_spawn_file_actions_adddup2 (&actions, programCopy, childProgramFd) == 0 && ready;
            }
            const int firstClosed = programFile >= 0 ? childProgramFd + 1 : 3;
            ready = posix_spawn_file_actions_addclosefrom_np (&actions, firstClosed) == 0 && ready;   // pipes of other children stay out

            // The child starts with no blocked signals and the default action for every signal,
            // whatever this process ignores or catches.
            sigset_t all, none;
            sigfillset (&all);
            sigemptyset (&none);
            posix_spawnattr_setsigdefault (&attributes, &all);
            posix_spawnattr_setsigmask (&attributes, &none);
            posix_spawnattr_setflags (&attributes, (short) (POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK
                                                            | (options.newSession ? POSIX_SPAWN_SETSID : 0)));

            pid_t pid = 0;
            // glibc reports a failed exec here as the error, so a result of 0 means it runs.
            const int error = ready ? ::posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.get(), environ) : -1;

            for (int copy : copies)
                if (copy >= 0)
                    ::close (copy);
            if (programCopy >= 0)
                ::close (programCopy);
            posix_spawnattr_destroy (&attributes);
            posix_spawn_file_actions_destroy (&actions);
            return error == 0 && pid > 0 ? (juce::int64) pid : 0;
        }
    }

    juce::int64 spawnProgram (const juce::String& executable, const juce::StringArray& arguments,
                              const SpawnOptions& options)
    {
        if (! executable.startsWithChar ('/') || arguments.isEmpty())
            return 0;
        return spawn (bytesOfName (executable), -1, arguments, options);
    }

    juce::int64 spawnOpenProgram (int programFile, const juce::StringArray& arguments, const SpawnOptions& options)
    {
        if (programFile < 0 || arguments.isEmpty())
            return 0;
        return spawn (childProgramPath, programFile, arguments, options);
    }
}
