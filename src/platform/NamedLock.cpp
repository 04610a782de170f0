#include "platform/NamedLock.h"
#include "platform/Session.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    NamedLock::NamedLock (juce::String lockName) : name (std::move (lockName)) {}

    NamedLock::~NamedLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    juce::File NamedLock::getLockFile() const
    {
        // The folder the single-instance lock lives in: private to the user. (A shared folder
        // such as /tmp would let anyone create the name first and leave us without the lock.)
        return instanceLockFolder().getChildFile (juce::File::createLegalFileName (name) + ".lock");
    }

    bool NamedLock::enter() const
    {
        mutex.lock();
        if (depth++ > 0)
            return fileLocked;

        fileLocked = false;
        const auto file = getLockFile();
        if (! file.getParentDirectory().isDirectory())
            file.getParentDirectory().createDirectory();
        const auto path = file.getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;

        // Only our own plain file: someone else's file (or a device) in /tmp could be held
        // against us forever.
        struct stat st {};
        if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::geteuid())
        {
            ::close (fd);
            fd = -1;
            return false;
        }

        int result;
        while ((result = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR)
        {}

        fileLocked = (result == 0);
        return fileLocked;
    }

    void NamedLock::exit() const
    {
        jassert (depth > 0);
        if (depth > 0 && --depth == 0 && fd >= 0)
        {
            if (fileLocked)
                ::flock (fd, LOCK_UN);
            ::close (fd);
            fd = -1;
            fileLocked = false;
        }
        mutex.unlock();
    }
}
