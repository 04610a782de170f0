#pragma once
// Driving the real program through a whole session from outside, as a person at the machine would: the program started
// with a home folder of the test's own, JACK clients that feed its inputs and listen to its
// outputs, and xdotool for the mouse and the keys on the private display.
#include "support/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace driver
{
    inline const juce::String programPath = VAZIDODU_BINARY_DIR "/bin/vazidodu";

    // The program as a child process with HOME and XDG_CONFIG_HOME in the given folder and,
    // when given, a folder put first on its PATH.
    struct Program
    {
        pid_t pid = -1;
        int exitCode = -1;

        bool start (const juce::File& home, const juce::File& firstOnPath = {})
        {
            const auto path = firstOnPath.getFullPathName() + ":" + juce::String (std::getenv ("PATH"));
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
                if (firstOnPath != juce::File())
                    setenv ("PATH", path.toRawUTF8(), 1);
                execl (programPath.toRawUTF8(), programPath.toRawUTF8(), (char*) nullptr);
                _exit (127);
            }
            return pid > 0;
        }

        bool waitForExit (int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
            while (pid > 0)
            {
                int status = 0;
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                    pid = -1;
                    return true;
                }
                if (juce::Time::getMillisecondCounterHiRes() > end)
                    return false;
                juce::Thread::sleep (20);
            }
            return true;
        }

        ~Program()
        {
            if (pid > 0)
            {
                kill (pid, SIGKILL);
                waitForExit (5000);
            }
        }
    };

    // A JACK client of the test: one output port playing a 440 Hz tone at half scale, one input
    // port whose samples are kept while capturing.
    struct JackPeer
    {
        jack_client_t* client = nullptr;
        jack_port_t* out = nullptr;
        jack_port_t* in = nullptr;
        double phase = 0.0, step = 0.0;
        std::atomic<bool> playing { true }, capturing { false };
        std::vector<float> captured;
        std::atomic<size_t> capturedCount { 0 };
        double rate = 48000.0;

        bool open()
        {
            jack_status_t status;
            client = jack_client_open ("vzd-peer", JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            out = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            in = jack_port_register (client, "listen", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            rate = jack_get_sample_rate (client);
            step = 2.0 * juce::MathConstants<double>::pi * 440.0 / rate;
            captured.assign ((size_t) (rate * 4), 0.0f);
            jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<JackPeer*> (self)->process (n); }, this);
            return jack_activate (client) == 0;
        }

        int process (jack_nframes_t n)
        {
            auto* o = static_cast<float*> (jack_port_get_buffer (out, n));
            for (jack_nframes_t k = 0; k < n; ++k)
            {
                o[k] = playing ? (float) (0.5 * std::sin (phase)) : 0.0f;
                phase = std::fmod (phase + step, 2.0 * juce::MathConstants<double>::pi);
            }
            if (capturing)
            {
                const auto* i = static_cast<const float*> (jack_port_get_buffer (in, n));
                auto count = capturedCount.load();
                for (jack_nframes_t k = 0; k < n && count < captured.size(); ++k)
                    captured[count++] = i[k];
                capturedCount = count;
            }
            return 0;
        }

        // Connects the tone to every input port of the program (or the program's outputs to
        // the listening port); the number of connections made.
        int connect (bool toProgramInputs)
        {
            int connected = 0;
            const auto self = juce::String (jack_get_client_name (client));
            const auto flags = toProgramInputs ? JackPortIsInput : JackPortIsOutput;
            if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
            {
                for (int i = 0; ports[i] != nullptr; ++i)
                {
                    const juce::String name (ports[i]);
                    if (name.startsWith ("system:") || name.startsWith (self + ":"))
                        continue;
                    const int r = toProgramInputs ? jack_connect (client, (self + ":tone").toRawUTF8(), ports[i])
                                                  : jack_connect (client, ports[i], (self + ":listen").toRawUTF8());
                    connected += r == 0 || r == EEXIST ? 1 : 0;
                }
                jack_free (ports);
            }
            return connected;
        }

        // Keeps the next seconds of what the program plays (its outputs summed), then returns it.
        std::vector<float> listen (double seconds)
        {
            capturedCount = 0;
            capturing = true;
            const auto wanted = juce::jmin (captured.size(), (size_t) (rate * seconds));
            const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0 + 5000.0;
            while (capturedCount.load() < wanted && juce::Time::getMillisecondCounterHiRes() < end)
                juce::Thread::sleep (20);
            capturing = false;
            return std::vector<float> (captured.begin(), captured.begin() + (long) capturedCount.load());
        }

        ~JackPeer()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    // Upward zero crossings per second and the peak of a stretch of audio.
    inline double crossingsPerSecond (const std::vector<float>& x, double rate)
    {
        int upward = 0;
        for (size_t i = 1; i < x.size(); ++i)
            upward += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
        return x.size() > 1 ? upward / ((double) x.size() / rate) : 0.0;
    }

    inline float peak (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (auto v : x)
            p = juce::jmax (p, std::abs (v));
        return p;
    }

    inline juce::String run (const juce::StringArray& args, int timeoutMs = 10000)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (timeoutMs);
        return out.trim();
    }

    // The first window whose name is exactly name, or empty.
    inline juce::String findWindow (const juce::String& name)
    {
        const auto first = run ({ "xdotool", "search", "--name", "^" + juce::String (name).replace ("?", "\\?") + "$" })
                               .upToFirstOccurrenceOf ("\n", false, false).trim();
        return first.containsOnly ("0123456789") ? first : juce::String();
    }

    inline juce::Rectangle<int> windowGeometry (const juce::String& window)
    {
        juce::StringPairArray values;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", window })))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    // The screen point of a point on the deck's design canvas (1796 x 744, scaled and centred).
    inline juce::Point<int> designToScreen (juce::Rectangle<int> window, juce::Point<float> design)
    {
        const float s = juce::jlimit (0.55f, 1.6f, juce::jmin (window.getWidth() / 1796.0f, window.getHeight() / 744.0f));
        const float tx = juce::jmax (0.0f, (window.getWidth() - 1796.0f * s) * 0.5f);
        const float ty = juce::jmax (0.0f, (window.getHeight() - 744.0f * s) * 0.5f);
        return { window.getX() + juce::roundToInt (tx + design.x * s), window.getY() + juce::roundToInt (ty + design.y * s) };
    }

    inline bool waitFor (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! pred())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::Thread::sleep (20);
        }
        return true;
    }
}
