#include "platform/InstallerLaunch.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform
{
    bool startInstaller (const juce::File& installer, const juce::StringArray& parameters)
    {
        const auto path = installer.getFullPathName().toStdString();
        if (path.empty() || path[0] != '/')
            return false;

        struct stat st {};
        if (::lstat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
            return false;
        if (::chmod (path.c_str(), (st.st_mode & 0700) | S_IRUSR | S_IXUSR) != 0)
            return false;

        std::vector<std::string> strings { path };
        for (const auto& p : parameters)
            strings.push_back (p.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (posix_spawn_file_actions_init (&actions) != 0)
            return false;
        if (posix_spawnattr_init (&attributes) != 0)
        {
            posix_spawn_file_actions_destroy (&actions);
            return false;
        }

        // Standard streams on /dev/null, every other descriptor closed, default signal
        // handling with nothing blocked, and a session of its own.
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        sigset_t all, none;
        sigfillset (&all);
        sigemptyset (&none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        pid_t pid = -1;
        // glibc reports a failed exec here as the error, so a result of 0 means it runs.
        const int result = posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), environ);

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        if (result != 0 || pid <= 0)
            return false;

        // The installer is our child until we quit: reap it so that it never lingers as a zombie.
        std::thread ([pid] { int status = 0; while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
        return true;
    }
}
