#include "platform/NamedLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform
{
    NamedLock::NamedLock (juce::String lockName, std::function<juce::File()> lockFolder)
        : name (std::move (lockName)), folder (std::move (lockFolder))
    {
        jassert (folder != nullptr);
    }

    NamedLock::~NamedLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    juce::File NamedLock::getLockFile() const
    {
        // Beside what it guards: a folder of the user's own. (A shared folder such as /tmp would
        // let anyone create the name first and leave us without the lock, and a folder the
        // environment names, such as the session's runtime folder, differs between two processes
        // of one user that reach the same files.)
        return folder().getChildFile (juce::File::createLegalFileName (name) + ".lock");
    }

    NamedLock::Entry NamedLock::enterOnce() const
    {
        mutex.lock();
        if (depth > 0)   // this thread is in already (only the holder gets past the mutex then)
        {
            ++depth;
            return fileLocked ? Entry::held : Entry::inProcessOnly;
        }

        fileLocked = false;
        const auto file = getLockFile();
        if (! file.getParentDirectory().isDirectory())
            file.getParentDirectory().createDirectory();
        const auto path = file.getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

        // Only our own plain file: someone else's file (or a device) in /tmp could be held
        // against us forever.
        struct stat st {};
        if (fd >= 0 && (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::geteuid()))
        {
            ::close (fd);
            fd = -1;
        }
        if (fd < 0)
        {
            depth = 1;
            return Entry::inProcessOnly;
        }

        int result;
        while ((result = ::flock (fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
        {}

        if (result != 0 && (errno == EWOULDBLOCK || errno == EAGAIN))
        {
            // Held by another process: this thread does not keep the in-process part while it
            // waits for that, or a thread that must not wait would wait behind it.
            ::close (fd);
            fd = -1;
            mutex.unlock();
            return Entry::busy;
        }

        depth = 1;
        fileLocked = (result == 0);
        return fileLocked ? Entry::held : Entry::inProcessOnly;
    }

    NamedLock::Entry NamedLock::waitToEnter (bool untilThreadExits) const
    {
        // Looked at again and again, holding nothing in between: often at first (a holder that
        // rewrites a small file is done in a moment), then less often.
        for (int pauseMs = 1;; pauseMs = juce::jmin (pauseMs * 2, 50))
        {
            const auto entry = enterOnce();
            if (entry != Entry::busy || (untilThreadExits && juce::Thread::currentThreadShouldExit()))
                return entry;
            std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
        }
    }

    bool NamedLock::enter() const
    {
        return waitToEnter (false) == Entry::held;
    }

    NamedLock::Entry NamedLock::enterUnlessThreadExits() const
    {
        return waitToEnter (true);
    }

    NamedLock::Entry NamedLock::tryEnter() const
    {
        return enterOnce();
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
