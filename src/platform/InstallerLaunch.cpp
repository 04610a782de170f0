#include "platform/InstallerLaunch.h"

#include "platform/Spawn.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace platform
{
    bool startInstaller (const juce::File& installer, const juce::StringArray& parameters)
    {
        const auto path = installer.getFullPathName();
        if (! path.startsWithChar ('/'))
            return false;

        struct stat st {};
        if (::lstat (path.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
            return false;
        if (::chmod (path.toRawUTF8(), (st.st_mode & 0700) | S_IRUSR | S_IXUSR) != 0)
            return false;

        juce::StringArray arguments (path);
        arguments.addArray (parameters);
        SpawnOptions options;
        options.newSession = true;
        const auto pid = (pid_t) spawnProgram (path, arguments, options);
        if (pid <= 0)
            return false;

        // The installer is our child until we quit: reap it so that it never lingers as a zombie.
        std::thread ([pid] { int status = 0; while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
        return true;
    }
}
