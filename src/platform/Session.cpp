#include "platform/Session.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    InstanceLock::InstanceLock (const juce::File& folder, const juce::String& name)
    {
        folder.createDirectory();
        const auto path = folder.getChildFile (name + ".lock").getFullPathName();
        // Read access is enough for flock, so a lock file left read-only still serves. Without
        // waiting: a pipe at the name would otherwise hold start-up until a writer came. Only a
        // regular file serves as the lock; anything else leaves it unavailable, and start-up
        // goes on. A link serves only when it leads to a file: the lock is made only at its own
        // name (O_EXCL), never where a link to nowhere points.
        constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        for (int attempt = 0; attempt < 2 && fd < 0; ++attempt)
        {
            fd = ::open (path.toRawUTF8(), flags);
            if (fd < 0 && errno == ENOENT)
                fd = ::open (path.toRawUTF8(), flags | O_CREAT | O_EXCL, 0600);
            if (fd < 0 && errno != EEXIST)   // EEXIST: made by another start meanwhile, or a link
                break;
        }
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
        {
            ::close (fd);
            fd = -1;
            return;
        }

        while (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EINTR)
                continue;
            state = errno == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
            ::close (fd);
            fd = -1;
            return;
        }
        state = State::held;
    }

    InstanceLock::~InstanceLock()
    {
        if (fd >= 0)
            ::close (fd);   // lets the lock go
    }

    //==============================================================================
    namespace
    {
        // The session's requests to end the program: SIGTERM (a log-out), SIGHUP (the terminal
        // closing) and SIGINT (Ctrl+C in it).
        constexpr int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };

        int quitPipe[2] = { -1, -1 };
        std::function<void (int)> quitCallback;
        // Each signal's action before ours, given back when the handling stops; taken over only
        // where the signal was not ignored.
        struct sigaction earlierActions[std::size (quitSignals)] {};
        bool takenOver[std::size (quitSignals)] {};

        // Async-signal-safe: one byte into the pipe per signal, the signal's number (each is
        // below 64), read on the message thread.
        extern "C" void onQuitSignal (int signal)
        {
            const int saved = errno;
            const char byte = (char) signal;
            [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
            errno = saved;
        }
    }

    void handleQuitSignals (std::function<void (int)> onQuit)
    {
        jassert (juce::MessageManager::existsAndIsCurrentThread());
        quitCallback = std::move (onQuit);

        if (quitPipe[0] < 0)
        {
            if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
                return;

            juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [] (int fd)
            {
                // Each signal is one request: two that came while the message thread was busy
                // are two (the second ends the program where the first only asks).
                char bytes[16];
                for (;;)
                {
                    const auto n = ::read (fd, bytes, sizeof (bytes));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    for (ssize_t i = 0; i < n; ++i)
                        if (quitCallback)
                            quitCallback ((int) (unsigned char) bytes[i]);
                }
            });
        }

        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size (quitSignals); ++i)
        {
            if (takenOver[i])
                continue;
            struct sigaction earlier {};
            if (::sigaction (quitSignals[i], nullptr, &earlier) != 0)
                continue;
            // A signal the program was started with ignored (nohup, a job started in the
            // background) stays ignored.
            if ((earlier.sa_flags & SA_SIGINFO) == 0 && earlier.sa_handler == SIG_IGN)
                continue;
            if (::sigaction (quitSignals[i], &action, &earlierActions[i]) == 0)
                takenOver[i] = true;
        }
    }

    void stopHandlingQuitSignals()
    {
        for (size_t i = 0; i < std::size (quitSignals); ++i)
        {
            if (takenOver[i])
                ::sigaction (quitSignals[i], &earlierActions[i], nullptr);
            takenOver[i] = false;
        }

        if (quitPipe[0] >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
            ::close (quitPipe[0]);
            ::close (quitPipe[1]);
            quitPipe[0] = quitPipe[1] = -1;
        }
        quitCallback = nullptr;
    }

    juce::String signalName (int signal)
    {
        switch (signal)
        {
            case SIGTERM: return "SIGTERM";
            case SIGHUP:  return "SIGHUP";
            case SIGINT:  return "SIGINT";
            default:      return "signal " + juce::String (signal);
        }
    }

    //==============================================================================
    namespace
    {
        // Taking the signal is all it does: the write that raised it fails with EFBIG. Unlike an
        // ignored signal, a handled one goes back to its default action in every program this
        // process starts (exec resets it), so a program started from here runs as it would from
        // the session.
        extern "C" void onFileSizeSignal (int) {}
    }

    void ignoreFileSizeSignal()
    {
        struct sigaction action {};
        action.sa_handler = onFileSizeSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (SIGXFSZ, &action, nullptr);
    }

    bool fileSizeSignalEndsNothing()
    {
        struct sigaction current {};
        return ::sigaction (SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
            && (current.sa_handler == SIG_IGN || current.sa_handler == onFileSizeSignal);
    }
}
