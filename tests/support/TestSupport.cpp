/*
 * Implements the shared test helpers: message-loop waits built on platform::runMessageLoopFor,
 * which deliverPostedMessages, pumpMessages and endsWithoutWaitingOnFifos all go through; a
 * fork-based child runner, with dropCapabilities, becomeUser and capAddressSpace meant for that
 * child; temporary folders; a list of shutdown hooks that main runs once before JUCE shuts down;
 * and runners for outside commands. State shared across the run (the private home path, the hook
 * list) lives in function-local statics, so it exists on first use whatever the order of
 * initialisation.
 */
#include "support/TestSupport.h"

#include "platform/FolderListing.h"
#include "platform/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace juce::detail
{
    // JUCE's own one-message step of its dispatch loop (defined in its Linux messaging code).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vzdtest
{
    std::string& privateHome()
    {
        // Empty until main stores the folder made by makePrivateHome.
        static std::string home;
        return home;
    }

    juce::File artifactDir()
    {
        juce::File dir (VAZIDODU_ARTIFACT_DIR);
        // Created on every call if absent, so a caller can write into the result at once.
        dir.createDirectory();
        return dir;
    }

    bool runMessageLoopUntil (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        // The deadline is checked only after one 5 ms run, so a thread that gets here after the
        // time is already up still runs the loop once; with timeoutMs 0: pred false, run 5 ms,
        // time is past, return pred().
        bool ran = false;
        while (! pred())
        {
            if (ran && juce::Time::getMillisecondCounterHiRes() > end)
                return pred();
            platform::runMessageLoopFor (5);
            ran = true;
        }
        return true;
    }

    bool deliverPostedMessages (int timeoutMs)
    {
        // The message queue is first in, first out: once this one arrives, all before it have.
        auto arrived = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([arrived] { *arrived = true; });
        return runMessageLoopUntil ([arrived] { return arrived->load(); }, timeoutMs);
    }

    namespace
    {
        void openFifosForWriting (const juce::StringArray& fifos)
        {
            for (const auto& fifo : fifos)
            {
                // O_NONBLOCK makes the open fail at once when no reader is waiting, so the opener
                // never blocks itself; when a reader waits, its open returns and the close gives
                // it the end of the pipe.
                const int fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);   // fails while no reader waits
                if (fd >= 0)
                    ::close (fd);
            }
        }
    }

    bool endsWithoutWaitingOnFifos (const std::function<void()>& work, const juce::StringArray& fifos, int timeoutMs,
                                    bool messageLoopRuns)
    {
        auto ended = std::make_shared<std::atomic<bool>> (false);
        if (! messageLoopRuns)
        {
            // The work runs here, on the message thread, as the program runs it; a watcher opens
            // the FIFOs once the time is up, until the work has ended.
            std::atomic<bool> late { false };
            // fifos and late are taken by reference: the thread is joined before this function
            // returns. It sleeps until the time is up or the work ends, then opens the FIFOs every
            // 20 ms, marking late, until the work ends.
            std::thread watcher ([&fifos, ended, &late, timeoutMs]
            {
                const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
                while (! ended->load() && juce::Time::getMillisecondCounter() < until)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                while (! ended->load())
                {
                    late = true;
                    openFifosForWriting (fifos);
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                }
            });
            work();
            *ended = true;
            watcher.join();
            // True only when the watcher never had to open a FIFO.
            return ! late.load();
        }

        std::thread worker ([work, ended]
        {
            work();
            *ended = true;
        });
        // inTime is fixed here; the loop below only frees work that is still stuck.
        const bool inTime = runMessageLoopUntil ([ended] { return ended->load(); }, timeoutMs);
        while (! ended->load())
        {
            openFifosForWriting (fifos);
            // The message loop keeps running between openings, so work that waits on the message
            // thread can still end.
            runMessageLoopUntil ([ended] { return ended->load(); }, 20);
        }
        worker.join();
        return inTime;
    }

    void pumpMessages (int ms)
    {
        runMessageLoopUntil ([] { return false; }, ms);
    }

    namespace
    {
        // (a file of /proc has no size to read by: read to its end)
        long voluntarySwitches (pid_t thread)
        {
            const auto path = "/proc/self/task/" + std::to_string ((int) thread) + "/status";
            const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return -1;
            std::string text;
            char buffer[4096];
            for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
                text.append (buffer, (size_t) n);
            ::close (fd);
            // 25 is the length of "\nvoluntary_ctxt_switches:"; strtol skips the tab after it. -1
            // when the file or the field is missing.
            const auto at = text.find ("\nvoluntary_ctxt_switches:");
            return at == std::string::npos ? -1 : std::strtol (text.c_str() + at + 25, nullptr, 10);
        }
    }

    int wakesWhileWaiting (int ms)
    {
        // The kernel id of the calling thread, by which the counter thread finds its status file.
        const auto self = (pid_t) ::syscall (SYS_gettid);
        std::atomic<bool> over { false };
        long before = 0, after = 0;
        std::thread counter ([&]
        {
            before = voluntarySwitches (self);
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
            after = voluntarySwitches (self);
            over = true;
            // Posted after over is set, so the blocking dispatch below returns and sees over.
            juce::MessageManager::callAsync ([] {});   // ends the last wait
        });
        while (! over.load())
            juce::detail::dispatchNextMessageOnSystemQueue (false);   // waits as the program's loop does
        counter.join();
        return before < 0 || after < 0 ? -1 : (int) (after - before);
    }

    juce::File newTemporaryFolder (const char* prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (juce::String (prefix) + "XXXXXX").getFullPathName().toStdString();
        // mkdtemp replaces the XXXXXX in place; on failure the run is aborted rather than a test
        // going on without its folder.
        if (mkdtemp (pattern.data()) == nullptr)
        {
            fprintf (stderr, "could not create a temporary folder for a test\n");
            std::abort();
        }
        return juce::File (pattern);
    }

    TempDir::TempDir() : dir (newTemporaryFolder ("vzd-")) {}

    // byte-safe: a test may leave names in it that are not UTF-8
    TempDir::~TempDir() { platform::deleteRecursively (dir); }

    namespace
    {
        std::vector<std::function<void()>>& hooks()
        {
            static std::vector<std::function<void()>> h;
            return h;
        }
    }

    void addShutdownHook (std::function<void()> fn) { hooks().push_back (std::move (fn)); }

    void shutdownHooks()
    {
        // Run in the order added; clearing makes a second call do nothing.
        for (auto& h : hooks())
            h();
        hooks().clear();
    }

    bool dropCapabilities()
    {
        // Pid 0 is the calling thread; version 3 takes two data entries for 64 capability bits,
        // and all zeros empty the effective, permitted and inheritable sets.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        return ::syscall (SYS_capset, &header, data) == 0;
    }

    juce::String inChildProcess (const std::function<juce::String()>& body)
    {
        int fds[2];
        // O_CLOEXEC keeps the write end out of programs the child may start, since the parent
        // reads until every write end is closed.
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return "no child process";
        // Flushed first so output still buffered is not written a second time by the child.
        std::fflush (nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::close (fds[0]);
            // A message queue of its own: the one it was forked with is shared with this process.
            juce::MessageManager::deleteInstance();
            const auto text = body();
            const auto* p = text.toRawUTF8();
            for (size_t left = text.getNumBytesAsUTF8(); left > 0;)
            {
                // write may take part of the text: loop until it is all sent or a write fails.
                const auto n = ::write (fds[1], p, left);
                if (n <= 0)
                    break;
                p += n;
                left -= (size_t) n;
            }
            ::write (fds[1], "\n", 1);   // the end of the answer: an empty one still has it
            // _Exit runs no atexit handlers or static destructors, which hold the state copied
            // from this process.
            std::_Exit (0);
        }
        ::close (fds[1]);
        if (child < 0)
        {
            ::close (fds[0]);
            return "no child process";
        }
        juce::MemoryOutputStream text;
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (fds[0], buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the child's write end is closed.
            if (n <= 0)
                break;
            text.write (buffer, (size_t) n);
        }
        ::close (fds[0]);
        int status = 0;
        // Reaped so that no zombie is left, retrying on signals.
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        const auto answer = text.toString();
        // The trailing newline marks a finished answer: body "ok" arrives as "ok\n" and gives
        // "ok"; an empty body gives "\n" and so ""; a child that dies in body sends none.
        if (! answer.endsWith ("\n"))
            return "the child process ended without an answer";
        return answer.dropLastCharacters (1);
    }

    bool becomeUser (uid_t user, gid_t group, mode_t umaskBits)
    {
        ::umask (umaskBits);
        // setgroups and setgid need privilege, so they come before setuid gives it up; the umask
        // is set even when these fail.
        return ::setgroups (1, &group) == 0 && ::setgid (group) == 0 && ::setuid (user) == 0;
    }

    void capAddressSpace (size_t extraBytes)
    {
        // The first field of statm is the total size in pages; left 0 when unread, which caps at
        // extraBytes alone.
        long pages = 0;
        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose (f);
        }
        // 50000 pages of 4096 bytes with extraBytes 1 MiB caps at 204800000 + 1048576 bytes, as
        // both soft and hard limit.
        const auto cap = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + (rlim_t) extraBytes;
        rlimit limit { cap, cap };
        setrlimit (RLIMIT_AS, &limit);
    }

    bool encodeMp3 (const juce::File& wav, const juce::File& mp3, const juce::StringArray& options)
    {
        juce::StringArray command { "lame", "--quiet" };
        command.addArray (options);
        command.add (wav.getFullPathName());
        command.add (mp3.getFullPathName());
        juce::ChildProcess lame;
        // A run that exits 0 but leaves an empty file still counts as failure.
        return lame.start (command) && lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0
            && mp3.getSize() > 0;
    }

    juce::String run (const juce::StringArray& args, int timeoutMs)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        std::atomic<bool> finished { false };
        // Kills the process at the deadline, which closes its output so that readAllProcessOutput
        // below returns.
        std::thread watchdog ([&]
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
            while (! finished && juce::Time::getMillisecondCounterHiRes() < end)
                juce::Thread::sleep (10);
            if (! finished)
                p.kill();
        });
        auto out = p.readAllProcessOutput();
        finished = true;
        watchdog.join();
        // Reaps the process whether it ended on its own or was killed.
        p.waitForProcessToFinish (timeoutMs);
        return out.trim();
    }
}
