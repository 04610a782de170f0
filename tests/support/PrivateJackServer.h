#pragma once
// A JACK dummy server named for this test process alone (started and stopped with the test
// environment's script), so that a test may kill it and start it again without touching the
// server the other tests share. The process's JACK_DEFAULT_SERVER is pointed at it. Its name
// holds the process id and a random part: a server left running by an earlier test process with
// the same id (in another build folder) does not stand in its way. The script is told the owning
// process, and stops the server at its next start once this process has gone without doing so.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

namespace vzdtest
{
    struct PrivateJackServer
    {
        juce::String name;
        bool running = false;

        explicit PrivateJackServer (const juce::String& prefix = "vzd-lost")
            : name (prefix + "-" + juce::String ((int) getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
        {
        }

        ~PrivateJackServer()
        {
            if (paused)
                resume();
            if (running)
                stop();
        }

        bool run (const juce::String& command)
        {
            juce::ChildProcess p;
            const juce::String script = VAZIDODU_SOURCE_DIR "/tests/env/testenv";
            const char* rundir = std::getenv ("VAZIDODU_TEST_RUNDIR");
            if (! p.start (juce::StringArray { script, command, name, rundir != nullptr ? rundir : "/tmp", juce::String ((int) getpid()) }))
                return false;
            const auto output = p.readAllProcessOutput();
            p.waitForProcessToFinish (30000);
            if (p.getExitCode() != 0)
                ADD_FAILURE() << command << ": " << output;
            return p.getExitCode() == 0;
        }

        // Starts the server and makes it this process's default one.
        bool start()
        {
            running = run ("start-jack");
            ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            return running;
        }

        void stop()
        {
            if (paused)
                resume();
            run ("stop-jack");
            running = false;
        }

        // The server stopped where it stands (SIGSTOP), as a server that takes long to answer:
        // every client that asks it anything (one opening included) waits until resume. False when
        // its process is not known.
        bool pause()
        {
            const auto pid = processId();
            paused = pid > 0 && ::kill (pid, SIGSTOP) == 0;
            return paused;
        }

        void resume()
        {
            if (const auto pid = processId(); pid > 0)
                ::kill (pid, SIGCONT);
            paused = false;
        }

        // The server's process, as the environment's script noted it; 0 when not known.
        pid_t processId() const
        {
            const char* rundir = std::getenv ("VAZIDODU_TEST_RUNDIR");
            const juce::File pidFile (juce::String (rundir != nullptr ? rundir : "/tmp") + "/jack-" + name + ".pid");
            const auto text = pidFile.loadFileAsString().trim();
            return running && text.containsOnly ("0123456789") && text.isNotEmpty() ? (pid_t) text.getIntValue() : 0;
        }

        bool paused = false;
    };
}
