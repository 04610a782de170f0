/*
 * Starts a shell child that takes an exclusive flock on the lock file and then sleeps, and detects
 * the hold by trying a non-blocking lock from a fresh descriptor. The constructor starts the
 * child, waitUntilHeld polls isHeld, and release (which the destructor calls again) ends the child
 * and zeroes pid.
 */
#include "support/LockHolder.h"

#include "platform/Processes.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vzdtest
{
    LockHolder::LockHolder (const juce::File& lockFile) : file (lockFile)
    {
        file.getParentDirectory().createDirectory();
        // The path is passed as $0; 9>> opens the file for appending, creating it without
        // truncating, and exec sleep keeps descriptor 9, and so the lock, open.
        pid = platform::startChildProcess ({ "/bin/sh", "-c", "exec 9>>\"$0\" && flock -x 9 && exec sleep 120",
                                             file.getFullPathName() });
    }

    LockHolder::~LockHolder()
    {
        release();
    }

    bool LockHolder::waitUntilHeld (int timeoutMs) const
    {
        return pid > 0 && runMessageLoopUntil ([this] { return isHeld(); }, timeoutMs);
    }

    bool LockHolder::isHeld() const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // Only EWOULDBLOCK counts as held; a successful lock is dropped by the close below.
        const bool busy = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close (fd);
        return busy;
    }

    void LockHolder::release()
    {
        platform::endChildProcess (pid);
        pid = 0;
    }
}
