#include "platform/DesktopOpen.h"

#include "platform/FolderListing.h"
#include "platform/Spawn.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform
{
    namespace
    {
        // The executable the name stands for: itself when it holds a '/', else the first
        // executable regular file of that name in a PATH folder. Empty PATH entries (the current
        // folder) are skipped.
        std::string findExecutable (const juce::String& program)
        {
            const auto isExecutable = [] (const std::string& path)
            {
                struct stat st {};
                return ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && ::access (path.c_str(), X_OK) == 0;
            };

            if (program.containsChar ('/'))
                return isExecutable (program.toStdString()) ? program.toStdString() : std::string();

            // PATH as its bytes: a folder's name need not be UTF-8, and is never made text
            const char* pathVariable = ::getenv ("PATH");
            const std::string folders = pathVariable != nullptr ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
            const auto name = program.toStdString();
            for (size_t start = 0; start <= folders.size();)
            {
                auto end = folders.find (':', start);
                if (end == std::string::npos)
                    end = folders.size();
                auto folder = folders.substr (start, end - start);
                start = end + 1;

                if (folder.empty() || folder[0] != '/')
                    continue;
                while (folder.size() > 1 && folder.back() == '/')
                    folder.pop_back();
                const auto candidate = (folder == "/" ? folder : folder + "/") + name;
                if (isExecutable (candidate))
                    return candidate;
            }
            return {};
        }

        // A copy of fd at 10 or above, closed on exec; the original is closed. -1 on failure.
        int moveHigh (int fd)
        {
            if (fd < 0)
                return -1;
            const int high = ::fcntl (fd, F_DUPFD_CLOEXEC, 10);
            ::close (fd);
            return high;
        }

        const char* const defaultHandler = "xdg-open";

        // "xdg-open"'s exit statuses when it opened nothing.
        constexpr int syntaxError = 1;         // it did not accept its command line
        constexpr int noSuchFile = 2;          // a file it was given does not exist
        constexpr int noMethodAvailable = 3;   // no way to open it: no browser, no file manager
        constexpr int actionFailed = 4;        // the program it started for the text failed

        // The handlers started and not yet collected, looked at from the message thread: often
        // at first (a handler that finds no program ends at once), then less often (one that
        // started a browser may run as long as the browser does).
        class HandlerWatch : private juce::Timer,
                             private juce::DeletedAtShutdown
        {
        public:
            static HandlerWatch& get()
            {
                if (instance == nullptr)
                    instance = new HandlerWatch();
                return *instance;
            }

            ~HandlerWatch() override
            {
                // at shutdown: handlers still running are left to run on
                stopTimer();
                instance = nullptr;
            }

            void add (pid_t pid, NothingOpenedCallback onNothingOpened)
            {
                running.push_back ({ pid, std::move (onNothingOpened) });
                period = firstLookMs;
                startTimer (period);
            }

        private:
            struct Handler
            {
                pid_t pid;
                NothingOpenedCallback onNothingOpened;
            };

            static constexpr int firstLookMs = 20, slowestLookMs = 1000;

            void timerCallback() override
            {
                // Collected first and told afterwards: a caller told may start another handler.
                std::vector<std::function<void()>> toTell;
                bool anyEnded = false;
                for (auto it = running.begin(); it != running.end();)
                {
                    int status = 0;
                    const auto result = ::waitpid (it->pid, &status, WNOHANG);
                    if (result == 0 || (result < 0 && errno == EINTR))
                    {
                        ++it;
                        continue;
                    }
                    anyEnded = true;
                    if (result == it->pid && WIFEXITED (status) && WEXITSTATUS (status) != 0 && it->onNothingOpened)
                        toTell.push_back ([tell = std::move (it->onNothingOpened), exitStatus = WEXITSTATUS (status)]
                                          { tell (exitStatus); });
                    it = running.erase (it);   // ended (or, ECHILD, no longer ours to collect)
                }

                if (running.empty())
                    stopTimer();
                else if (! anyEnded && period < slowestLookMs)
                    startTimer (period = juce::jmin (slowestLookMs, period * 2));

                for (auto& tell : toTell)
                    tell();
            }

            std::vector<Handler> running;
            int period = firstLookMs;
            static inline HandlerWatch* instance = nullptr;
        };

        bool hasScheme (const juce::String& text)
        {
            const int colon = text.indexOfChar (':');
            if (colon < 2)   // a scheme has at least two characters ("C:" is no address)
                return false;
            const auto scheme = text.substring (0, colon);
            return juce::CharacterFunctions::isLetter (scheme[0])
                && scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
        }
    }

    bool startDetached (const juce::String& program, const juce::StringArray& arguments)
    {
        const auto executable = findExecutable (program);
        if (executable.empty())
            return false;

        // Not spawnProgram: a program started that way stays our child until it ends, and this
        // one must be nobody's to wait for. So a middle process forks it and leaves at once.
        // Everything the children use is made here: after fork they call only functions that
        // are safe in a copy of a process with many threads.
        juce::StringArray vector (program);
        vector.addArray (arguments);
        const ArgumentVector argv (vector);

        struct rlimit limit {};
        const int maxFd = ::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? (int) juce::jmin ((rlim_t) 65536, limit.rlim_cur) : 4096;

        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);
        sigset_t noSignalsBlocked;
        sigemptyset (&noSignalsBlocked);

        // The exec reports its failure through this pipe; a successful exec closes it silently.
        int report[2] = { -1, -1 };
        if (::pipe2 (report, O_CLOEXEC) != 0)
            return false;
        const int readEnd = moveHigh (report[0]);
        const int writeEnd = moveHigh (report[1]);
        const int devNull = moveHigh (::open ("/dev/null", O_RDWR | O_CLOEXEC));
        const auto closeAll = [&]
        {
            for (int fd : { readEnd, writeEnd, devNull })
                if (fd >= 0)
                    ::close (fd);
        };
        if (readEnd < 0 || writeEnd < 0 || devNull < 0)
        {
            closeAll();
            return false;
        }

        const pid_t child = ::fork();
        if (child < 0)
        {
            closeAll();
            return false;
        }

        if (child == 0)
        {
            // The middle process: a new session, the program's own process, then gone, so that
            // the program is adopted by init and never becomes our zombie.
            ::setsid();
            const pid_t grandchild = ::fork();
            if (grandchild != 0)
                ::_exit (grandchild < 0 ? 1 : 0);

            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
            ::dup2 (writeEnd, 3);
            ::fcntl (3, F_SETFD, FD_CLOEXEC);
           #ifdef SYS_close_range
            if (::syscall (SYS_close_range, 4u, ~0u, 0u) != 0)
           #endif
                for (int fd = 4; fd < maxFd; ++fd)
                    ::close (fd);

            for (int s = 1; s < NSIG; ++s)
                ::sigaction (s, &defaultAction, nullptr);
            ::sigprocmask (SIG_SETMASK, &noSignalsBlocked, nullptr);

            ::execve (executable.c_str(), argv.get(), environ);
            const int error = errno;
            [[maybe_unused]] auto written = ::write (3, &error, sizeof (error));
            ::_exit (127);
        }

        ::close (writeEnd);
        ::close (devNull);

        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        const bool forked = WIFEXITED (status) && WEXITSTATUS (status) == 0;

        int execError = 0;
        ssize_t got = 0;
        do
            got = ::read (readEnd, &execError, sizeof (execError));
        while (got < 0 && errno == EINTR);
        ::close (readEnd);

        return forked && got == 0;
    }

    bool openWithDefaultHandler (const juce::String& fileOrUrl, NothingOpenedCallback onNothingOpened)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (! (fileOrUrl.startsWithChar ('/') || hasScheme (fileOrUrl)))
            return false;
        const auto executable = findExecutable (defaultHandler);
        if (executable.empty())
            return false;

        // Our child, in a session of its own: it outlives a terminal we were started from, and
        // its exit status comes back to us.
        SpawnOptions options;
        options.newSession = true;
        const auto pid = (pid_t) spawnProgram (nameFromBytes (executable.data(), executable.size()),
                                               { defaultHandler, fileOrUrl }, options);
        if (pid <= 0)
            return false;
        HandlerWatch::get().add (pid, std::move (onNothingOpened));
        return true;
    }

    juce::String openFailureText (const juce::String& what, int handlerExitStatus)
    {
        const auto start = "Could not open " + what + juce::String::fromUTF8 (" \xe2\x80\x94 ");
        const auto noProgram = start + "no program to open it is installed (xdg-open).";
        switch (handlerExitStatus)
        {
            case handlerNotStarted:  return defaultHandlerInstalled() ? start + "xdg-open would not start." : noProgram;
            case noMethodAvailable:  return noProgram;
            case noSuchFile:         return start + "there is no such file or folder (xdg-open).";
            case actionFailed:       return start + "the program that opens it failed (xdg-open).";
            case syntaxError:        return start + "xdg-open did not accept it.";
            default:                 return start + "xdg-open ended with error " + juce::String (handlerExitStatus) + ".";
        }
    }

    bool defaultHandlerInstalled()
    {
        return ! findExecutable (defaultHandler).empty();
    }

    bool revealInFileManager (const juce::File& file, NothingOpenedCallback onNothingOpened)
    {
        if (file == juce::File())
            return false;
        // the path may name a folder that is not UTF-8 (it reaches the handler as its bytes)
        const auto folder = entryKind (file) == EntryKind::folder ? file : file.getParentDirectory();
        return openWithDefaultHandler (folder.getFullPathName(), std::move (onNothingOpened));
    }
}
