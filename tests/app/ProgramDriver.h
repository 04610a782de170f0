#pragma once
// Driving the real program from a test, as a person at the machine would: started as a child
// process with a home folder of the test's own, a JACK client that feeds its inputs and listens
// to its outputs, xdotool for the mouse and the keys on the test display, screenshots with
// ImageMagick's import, and the close request a window manager's close button would send.
#include "support/TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <jack/jack.h>
// Xlib's event names would shadow JUCE's key class in what follows.
#undef KeyPress
#undef KeyRelease

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vzdtest
{
    inline const juce::String programPath = VAZIDODU_BINARY_DIR "/bin/vazidodu";

    // The program as a child process of one user of the machine: HOME, XDG_CONFIG_HOME and
    // XDG_RUNTIME_DIR in the given folder, and any further environment variables given.
    struct Program
    {
        pid_t pid = -1;
        int exitCode = -1;
        juce::String executable = programPath;   // or a copy of it elsewhere

        bool start (const juce::File& home, const juce::StringPairArray& environment = {})
        {
            const auto runtime = home.getChildFile ("run");
            runtime.createDirectory();
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
                for (auto& key : environment.getAllKeys())
                    setenv (key.toRawUTF8(), environment[key].toRawUTF8(), 1);
                execl (executable.toRawUTF8(), executable.toRawUTF8(), (char*) nullptr);
                _exit (127);
            }
            return pid > 0;
        }

        // True once the process has ended within the time (its exit code is then kept).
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

    // A JACK client of the test: one output port playing a 440 Hz tone at half scale (while
    // playing), one input port whose samples are kept while listening.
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

        // Connects the tone to every input port of the program (every client's but the
        // system's and this one's); the number of connections in place.
        int connectToProgramInputs() { return connect (true); }

        // Connects every output port of the program to the listening port.
        int connectProgramOutputs() { return connect (false); }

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

    private:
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
    };

    // Runs a command to its end, or ends it once the time is up (a command that hangs must not
    // hang the test); what it wrote to its standard output, trimmed.
    inline juce::String run (const juce::StringArray& args, int timeoutMs = 10000)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        std::atomic<bool> finished { false };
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
        p.waitForProcessToFinish (timeoutMs);
        return out.trim();
    }

    // The windows whose names hold the text (an extended regular expression), oldest first.
    inline juce::StringArray findWindows (const juce::String& pattern = "VAZI DODU")
    {
        juce::StringArray windows;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "search", "--name", pattern })))
            if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789"))
                windows.add (line.trim());
        return windows;
    }

    // The first window whose name holds the text, or empty.
    inline juce::String findWindow (const juce::String& pattern = "VAZI DODU")
    {
        return findWindows (pattern)[0];
    }

    // The first window whose name is exactly the name, or empty.
    inline juce::String findExactWindow (const juce::String& name)
    {
        juce::String pattern ("^");
        for (auto c : name)
        {
            if (juce::String ("\\.^$|()[]{}*+?").containsChar (c))
                pattern << "\\";
            pattern << juce::String::charToString (c);
        }
        return findWindow (pattern + "$");
    }

    inline juce::Rectangle<int> windowGeometry (const juce::String& window)
    {
        juce::StringPairArray values;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", window })))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    // The screen point of a point on the deck's design canvas (1796 wide, designHeight high:
    // 744 with the VST BOX drawer closed), scaled and centred in the window.
    inline juce::Point<int> designToScreen (juce::Rectangle<int> window, juce::Point<float> design, float designHeight = 744.0f)
    {
        const float s = juce::jlimit (0.55f, 1.6f, juce::jmin (window.getWidth() / 1796.0f, window.getHeight() / designHeight));
        const float tx = juce::jmax (0.0f, (window.getWidth() - 1796.0f * s) * 0.5f);
        const float ty = juce::jmax (0.0f, (window.getHeight() - designHeight * s) * 0.5f);
        return { window.getX() + juce::roundToInt (tx + design.x * s), window.getY() + juce::roundToInt (ty + design.y * s) };
    }

    inline void clickAt (juce::Point<int> p)
    {
        run ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" });
    }

    // One key (an X key name such as "r", "space" or "ctrl+s") sent to the window.
    inline void pressKey (const juce::String& window, const juce::String& key)
    {
        run ({ "xdotool", "key", "--window", window, key });
    }

    // A picture of the window ("root" for the whole display) in the test artefacts folder;
    // true when it was written.
    inline bool screenshot (const juce::String& window, const juce::String& fileName)
    {
        const auto file = artifactDir().getChildFile (fileName);
        file.deleteFile();
        run ({ "import", "-window", window, file.getFullPathName() }, 30000);
        return file.existsAsFile();
    }

    // A connection to the display that stands in for the window manager: it makes the window
    // protocol atoms exist before the program starts (on a bare X server nobody else does, and
    // the program looks them up once) and sends the close request a close button would.
    struct WindowManagerStandIn
    {
        juce::DynamicLibrary x11;
        Display* display = nullptr;
        Atom protocols = 0, deleteWindow = 0;
        Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
        int (*flush) (Display*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;

        bool open()
        {
            if (! x11.open ("libX11.so.6"))
                return false;
            auto openDisplay = (Display* (*) (const char*)) x11.getFunction ("XOpenDisplay");
            auto internAtom = (Atom (*) (Display*, const char*, Bool)) x11.getFunction ("XInternAtom");
            sendEvent = (Status (*) (Display*, Window, Bool, long, XEvent*)) x11.getFunction ("XSendEvent");
            flush = (int (*) (Display*)) x11.getFunction ("XFlush");
            closeDisplay = (int (*) (Display*)) x11.getFunction ("XCloseDisplay");
            if (openDisplay == nullptr || internAtom == nullptr || sendEvent == nullptr || flush == nullptr || closeDisplay == nullptr)
                return false;
            display = openDisplay (nullptr);
            if (display == nullptr)
                return false;
            protocols = internAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = internAtom (display, "WM_DELETE_WINDOW", False);
            flush (display);
            return true;
        }

        bool close (const juce::String& window)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = (Window) window.getLargeIntValue();
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) deleteWindow;
            event.xclient.data.l[1] = CurrentTime;
            const bool sent = sendEvent (display, event.xclient.window, False, NoEventMask, &event) != 0;
            flush (display);
            return sent;
        }

        ~WindowManagerStandIn()
        {
            if (display != nullptr)
                closeDisplay (display);
        }
    };

    // Polls the condition until it holds or the time is up; a bound, never a measurement.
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
