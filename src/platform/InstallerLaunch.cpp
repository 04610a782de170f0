#include "platform/InstallerLaunch.h"

#include "platform/Spawn.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace platform
{
    bool startInstaller (const FileHandle& installer, const juce::String& shownPath, const juce::StringArray& parameters)
    {
        struct stat st {};
        if (! installer.isOpen() || ::fstat (installer.get(), &st) != 0 || ! S_ISREG (st.st_mode))
            return false;
        if (::fchmod (installer.get(), (st.st_mode & 0700) | S_IRUSR | S_IXUSR) != 0)
            return false;

        juce::StringArray arguments (shownPath);
        arguments.addArray (parameters);
        SpawnOptions options;
        options.newSession = true;
        const auto pid = (pid_t) spawnOpenProgram (installer.get(), arguments, options);
        if (pid <= 0)
            return false;

        // The installer is our child until we quit: reap it so that it never lingers as a zombie.
        std::thread ([pid] { int status = 0; while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
        return true;
    }
}
