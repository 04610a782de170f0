#pragma once
// Driving the real program from a test: started as a child process with a home folder of the
// test's own, found and clicked on the test display with xdotool, closed the way a window
// manager's close button would.
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <jack/jack.h>
// Xlib's event names would shadow JUCE's key class in what follows.
#undef KeyPress
#undef KeyRelease

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vzdtest
{
    inline const juce::String programPath = VAZIDODU_BINARY_DIR "/bin/vazidodu";

    // The program as a child process with HOME and XDG_CONFIG_HOME in the test's folder, and
    // any further environment variables given.
    struct Program
    {
        pid_t pid = -1;
        int exitCode = -1;
        juce::String executable = programPath;   // or a copy of it elsewhere

        bool start (const juce::File& home, const juce::StringPairArray& environment = {})
        {
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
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

    // A JACK client that plays a 440 Hz tone at half scale on one output port.
    struct ToneFeeder
    {
        jack_client_t* client = nullptr;
        jack_port_t* out = nullptr;
        double phase = 0.0, step = 0.0;

        bool open()
        {
            jack_status_t status;
            client = jack_client_open ("vzd-tone", JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            out = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            step = 2.0 * juce::MathConstants<double>::pi * 440.0 / jack_get_sample_rate (client);
            jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<ToneFeeder*> (self)->process (n); }, this);
            return jack_activate (client) == 0;
        }

        int process (jack_nframes_t n)
        {
            auto* buffer = static_cast<float*> (jack_port_get_buffer (out, n));
            for (jack_nframes_t k = 0; k < n; ++k)
            {
                buffer[k] = (float) (0.5 * std::sin (phase));
                phase = std::fmod (phase + step, 2.0 * juce::MathConstants<double>::pi);
            }
            return 0;
        }

        // Connects the tone to every input port of other clients except the system's.
        int connectToProgram()
        {
            int connected = 0;
            const auto self = juce::String (jack_get_client_name (client));
            if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
            {
                for (int i = 0; ports[i] != nullptr; ++i)
                {
                    const juce::String name (ports[i]);
                    if (name.startsWith ("system:") || name.startsWith (self + ":"))
                        continue;
                    if (jack_connect (client, (self + ":tone").toRawUTF8(), ports[i]) == 0)
                        ++connected;
                }
                jack_free (ports);
            }
            return connected;
        }

        ~ToneFeeder()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    inline juce::String run (const juce::StringArray& args, int timeoutMs = 10000)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (timeoutMs);
        return out.trim();
    }

    inline juce::String findWindow (const juce::String& name = "VAZI DODU")
    {
        const auto first = run ({ "xdotool", "search", "--name", name }).upToFirstOccurrenceOf ("\n", false, false).trim();
        return first.containsOnly ("0123456789") ? first : juce::String();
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

    inline bool waitFor (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! pred())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    }
}
