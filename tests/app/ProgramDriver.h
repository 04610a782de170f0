#pragma once
// Driving the real program from a test, as a person at the machine would: started as a child
// process with a home folder of the test's own, a JACK client that feeds its inputs and listens
// to its outputs, xdotool for the mouse and the keys on the test display, screenshots with
// ImageMagick's import, and the close request a window manager's close button would send.
#include "support/TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <jack/jack.h>
// Xlib's event names would shadow JUCE's key class in what follows.
#undef KeyPress
#undef KeyRelease

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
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
        // Signals the program is started with ignored, as a job started in the background or
        // nohup starts it; the session's other signals start at their default actions.
        juce::Array<int> ignoredSignals;
        // Where the program's error output goes (a file made anew), or where the test's goes when
        // not set.
        juce::File errorOutput;

        // A file-size limit in bytes (as "ulimit -f" or a quota tool sets one) given to the
        // program, or none when negative. With a limit the program starts as from a plain
        // session: the signal for a write past the limit at its default action (ending the
        // process), whatever this test process does with it.
        bool start (const juce::File& home, const juce::StringPairArray& environment = {}, juce::int64 fileSizeLimit = -1)
        {
            const auto runtime = home.getChildFile ("run");
            runtime.createDirectory();
            const std::string errorPath = errorOutput.getFullPathName().toStdString();
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
                for (auto& key : environment.getAllKeys())
                    setenv (key.toRawUTF8(), environment[key].toRawUTF8(), 1);
                // The session's signals at their default actions, as a desktop or a terminal
                // starts a program, whatever this test process does with them.
                for (int signal : { SIGTERM, SIGHUP, SIGINT })
                    ::signal (signal, SIG_DFL);
                for (int signal : ignoredSignals)
                    ::signal (signal, SIG_IGN);
                if (fileSizeLimit >= 0)
                {
                    struct rlimit limit {};
                    if (getrlimit (RLIMIT_FSIZE, &limit) != 0)
                        _exit (126);
                    limit.rlim_cur = (rlim_t) fileSizeLimit;
                    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
                        _exit (126);
                    if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
                        _exit (126);
                    signal (SIGXFSZ, SIG_DFL);
                }
                if (! errorPath.empty())
                {
                    const int fd = ::open (errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0 || ::dup2 (fd, 2) < 0)
                        _exit (126);
                }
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
        std::atomic<bool> playing { true }, capturing { false }, waitingForSound { false };
        std::vector<float> captured;
        std::atomic<size_t> capturedCount { 0 };
        std::atomic<juce::int64> frames { 0 };   // frames this client has run: the server's clock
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
                {
                    if (waitingForSound && std::abs (i[k]) < 0.01f)
                        continue;
                    waitingForSound = false;
                    captured[count++] = i[k];
                }
                capturedCount = count;
            }
            frames += n;
            return 0;
        }

        // Waits until the server has run this client for the given number of frames more: a
        // stretch of audio time, however long the machine takes for it.
        bool waitForFrames (juce::int64 count, int timeoutMs = 60000)
        {
            const auto until = frames.load() + count;
            const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
            while (frames.load() < until)
            {
                if (juce::Time::getMillisecondCounterHiRes() > end)
                    return false;
                juce::Thread::sleep (20);
            }
            return true;
        }

        // Connects the tone to every input port of the program (every client's but the
        // system's and this one's); the number of connections in place once every one of them
        // is, else 0. (JACK refuses a connection to a client that is not active yet, and the
        // program's client may become active halfway through the ports: a few connected would
        // leave track 1's input without the tone.)
        int connectToProgramInputs() { return connect (true); }

        // Connects every output port of the program to the listening port; as above.
        int connectProgramOutputs() { return connect (false); }

        // Keeps the given seconds of what the program plays (its outputs summed) from the first
        // sound on, then returns it (shorter when nothing or too little came within a minute).
        std::vector<float> listen (double seconds)
        {
            capturedCount = 0;
            waitingForSound = true;
            capturing = true;
            const auto wanted = juce::jmin (captured.size(), (size_t) (rate * seconds));
            const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0 + 60000.0;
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
            int connected = 0, wanted = 0;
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
                    ++wanted;
                }
                jack_free (ports);
            }
            return connected == wanted ? connected : 0;
        }
    };

    // The windows an "xdotool search" with these conditions finds, oldest first.
    inline juce::StringArray searchWindows (const juce::StringArray& conditions)
    {
        juce::StringArray command { "xdotool", "search" }, windows;
        command.addArray (conditions);
        for (auto line : juce::StringArray::fromLines (run (command)))
            if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789"))
                windows.add (line.trim());
        return windows;
    }

    // The windows whose names hold the text (an extended regular expression), oldest first.
    inline juce::StringArray findWindows (const juce::String& pattern = "VAZI DODU")
    {
        return searchWindows ({ "--name", pattern });
    }

    // The first window whose name holds the text, or empty.
    inline juce::String findWindow (const juce::String& pattern = "VAZI DODU")
    {
        return findWindows (pattern)[0];
    }

    // An extended regular expression that matches the name and nothing else.
    inline juce::String exactNamePattern (const juce::String& name)
    {
        juce::String pattern ("^");
        for (auto c : name)
        {
            if (juce::String ("\\.^$|()[]{}*+?").containsChar (c))
                pattern << "\\";
            pattern << juce::String::charToString (c);
        }
        return pattern + "$";
    }

    // The first window whose name is exactly the name, or empty.
    inline juce::String findExactWindow (const juce::String& name)
    {
        return findWindow (exactNamePattern (name));
    }

    // The shown window named exactly so that the given process owns (by the process id its
    // toolkit puts on it), or empty: never a window of the same name that another program on the
    // shared display shows, nor one the program made while setting its window up and never
    // showed (JUCE makes the main window's X window anew as its title bar and borders are set, and
    // the first of them can be caught before it goes).
    inline juce::String findWindowOf (const Program& program, const juce::String& name = "VAZI DODU")
    {
        if (program.pid <= 0)
            return {};
        return searchWindows ({ "--all", "--onlyvisible", "--pid", juce::String (program.pid), "--name", exactNamePattern (name) })[0];
    }

    // What xwininfo tells of the window, by its labels ("Width", "Map State", ...).
    inline juce::StringPairArray windowInfo (const juce::String& window)
    {
        juce::StringPairArray values;
        for (auto line : juce::StringArray::fromLines (run ({ "xwininfo", "-id", window })))
            values.set (line.upToFirstOccurrenceOf (":", false, false).trim(), line.fromFirstOccurrenceOf (":", false, false).trim());
        return values;
    }

    // The window's area on the screen (its own, inside any frame the window manager put around
    // it: xdotool's geometry counts the frame's offset twice).
    inline juce::Rectangle<int> windowGeometry (const juce::String& window)
    {
        const auto values = windowInfo (window);
        return { values["Absolute upper-left X"].getIntValue(), values["Absolute upper-left Y"].getIntValue(),
                 values["Width"].getIntValue(), values["Height"].getIntValue() };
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

    // A design point in the window's own coordinates.
    inline juce::Point<int> designToWindow (juce::Rectangle<int> window, juce::Point<float> design, float designHeight = 744.0f)
    {
        return designToScreen (window, design, designHeight) - window.getPosition();
    }

    // One pixel of the window (in its own coordinates) as the display shows it; transparent
    // black when it cannot be read.
    inline juce::Colour pixelAt (const juce::String& window, juce::Point<int> p)
    {
        // "# ImageMagick pixel enumeration: ...\n0,0: (69,63,57)  #453F39  srgb(69,63,57)"
        const auto text = run ({ "import", "-window", window, "-crop", "1x1+" + juce::String (p.x) + "+" + juce::String (p.y),
                                 "-depth", "8", "txt:-" }, 120000);
        const auto hex = text.fromLastOccurrenceOf ("#", false, false).substring (0, 6);
        if (hex.length() != 6 || ! hex.containsOnly ("0123456789ABCDEFabcdef"))
            return {};
        return juce::Colour (0xff000000u | (juce::uint32) hex.getHexValue32());
    }

    // Lit, on the deck: the warm red or orange of a lit lamp or chip, against the dark faces of
    // unlit ones.
    inline bool lit (juce::Colour c)
    {
        return c.getRed() >= 0xc0 && c.getRed() - c.getBlue() >= 0x80;
    }

    // Points of the deck's design canvas where its state shows (1796 x 744 with the drawer closed).
    namespace deckPoints
    {
        // Track 1's ARM chip: its centre (to click) and a point of its face beside the word.
        inline const juce::Point<float> armTrack1 { 468.0f, 552.0f };
        inline const juce::Point<float> armTrack1Face { 428.0f, 552.0f };
        // The REC lamp beside the tape counter.
        inline const juce::Point<float> recLamp { 1008.0f, 50.0f };
        // The header's chip for track 1: dark while the track is empty, light with a take.
        inline const juce::Point<float> track1Chip { 876.0f, 98.0f };
    }

    // Waits until the pixel at a design point of the main window passes the test.
    inline bool waitForPixel (const juce::String& window, juce::Point<float> design, const std::function<bool (juce::Colour)>& test,
                              int timeoutMs = 120000, float designHeight = 744.0f)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        for (;;)
        {
            const auto at = designToWindow (windowGeometry (window), design, designHeight);
            if (test (pixelAt (window, at)))
                return true;
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::Thread::sleep (20);
        }
    }

    // The deck has painted itself: track 1's ARM chip shows its dark face where the bare window
    // was light.
    inline bool waitForDeckShown (const juce::String& window, int timeoutMs = 120000)
    {
        return waitForPixel (window, deckPoints::armTrack1Face, [] (juce::Colour c) { return c.isOpaque() && c.getBrightness() < 0.4f; }, timeoutMs);
    }

    // Every window on the display whose name holds "VAZI DODU": its id, owner, name, area and
    // map state, one per line (what a failure reports of the display).
    inline juce::String describeProgramWindows()
    {
        juce::String text;
        for (auto& w : findWindows())
        {
            const auto values = windowInfo (w);
            text << "  window " << w << " pid " << run ({ "xdotool", "getwindowpid", w }) << " \"" << run ({ "xdotool", "getwindowname", w })
                 << "\" at " << values["Absolute upper-left X"] << "," << values["Absolute upper-left Y"] << " size "
                 << values["Width"] << "x" << values["Height"] << ", " << values["Map State"] << "\n";
        }
        return text.isEmpty() ? juce::String ("  no window named VAZI DODU\n") : text;
    }

    inline void clickAt (juce::Point<int> p)
    {
        run ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" });
    }

    // Polls the condition until it holds or the time is up; a bound, never a measurement.
    inline bool waitFor (const std::function<bool()>& pred, int timeoutMs);

    // Clicks the first of a box's two answers (ERASE, NEW RIRI, OPEN: answers no key gives),
    // once the box is mapped. Its buttons sit side by side, centred, 16 px apart, their bottoms at
    // 95 % of its height and 40 px high: a point just left of the middle is on the first.
    inline bool clickFirstOfTwoAnswers (const juce::String& box)
    {
        if (! waitFor ([&] { return run ({ "xprop", "-id", box, "WM_STATE" }).contains ("Normal"); }, 120000))
            return false;
        const auto g = windowGeometry (box);
        clickAt ({ g.getX() + g.getWidth() / 2 - 24, g.getY() + juce::roundToInt (g.getHeight() * 0.95f) - 20 });
        return true;
    }

    // True when the window has the display's keyboard focus now.
    inline bool hasDisplayFocus (const juce::String& window)
    {
        return run ({ "xdotool", "getwindowfocus" }, 10000) == window;
    }

    // Gives the window the keyboard focus (what a person's click gives with a window manager; a
    // bare display leaves the focus wherever it was, e.g. on a box that has gone) and waits until
    // the display reports it there, asking again while something else takes it; false when it
    // never got there. The display tells the window's program of the focus before any key typed
    // after this, so the program counts itself in front by the time such a key reaches it.
    inline bool focusWindow (const juce::String& window, int timeoutMs = 120000)
    {
        return waitFor ([&window]
        {
            if (hasDisplayFocus (window))
                return true;
            run ({ "xdotool", "windowfocus", "--sync", window }, 10000);
            return hasDisplayFocus (window);
        }, timeoutMs);
    }

    // Types keys (X key names such as "r", "space" or "ctrl+s") on the display's keyboard: each
    // goes where the focus is, its press and its release alike, as a typed key does. A modifier
    // that the display still holds down (from a command ended in the middle of its keys) is let
    // go first, so that "r" does not arrive as Ctrl+R.
    // (Never with xdotool's "--window": that chooses for each press and each release on its own
    // between the keyboard and an event sent to that window alone, by where the focus is at that
    // moment. A key whose press makes the program show or close a window, and whose release comes
    // once the focus has moved, was released only in an event sent to the window, never on the
    // keyboard: the display went on holding the key down, and ignored its next press.)
    inline void typeKeys (const juce::StringArray& keys)
    {
        juce::StringArray args { "xdotool", "key", "--clearmodifiers" };
        args.addArray (keys);
        run (args);
    }

    // One key typed to the window once it holds the display's keyboard focus; false (nothing
    // typed) when it never got the focus.
    inline bool pressKey (const juce::String& window, const juce::String& key)
    {
        if (! focusWindow (window))
            return false;
        typeKeys ({ key });
        return true;
    }

    // A key pressed on the display's keyboard once the window holds the focus, and left held down
    // until releaseKey: the program answers the press while the key is still down, as it does
    // for a person who lets go a little later (or a test process the machine put aside between
    // the press and the release); false (nothing pressed) when the window never got the focus.
    inline bool holdKey (const juce::String& window, const juce::String& key)
    {
        if (! focusWindow (window))
            return false;
        run ({ "xdotool", "keydown", key });
        return true;
    }

    // Lets go of a key held with holdKey, wherever the focus is now.
    inline void releaseKey (const juce::String& key)
    {
        run ({ "xdotool", "keyup", key });
    }

    // A key (an X key name, as pressKey takes) typed at the window until what it brings about
    // shows: reached waits, within a bound of its own, for that state. The key is typed again only
    // when it provably never reached the window: the window did not have the display's focus just
    // before or just after the key (another program on the shared display took it), and each such
    // retry is reported. A key that reached the window and brought nothing about is a failure
    // (said on the error output with the window that had the focus), as is a state still missing
    // after three tries.
    inline bool pressKeyUntil (const juce::String& window, const juce::String& key, const std::function<bool()>& reached)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            focusWindow (window);
            const bool focusedBefore = hasDisplayFocus (window);
            typeKeys ({ key });
            const bool focusedAfter = hasDisplayFocus (window);
            if (reached())
                return true;
            if (focusedBefore && focusedAfter)
            {
                std::fprintf (stderr, "pressKeyUntil: %s reached window %s (it had the display's focus before and after) and "
                                      "brought nothing about\n", key.toRawUTF8(), window.toRawUTF8());
                return false;
            }
            std::fprintf (stderr, "pressKeyUntil: %s typed again: the window did not have the display's focus %s the key "
                                  "(the focus was on %s)\n",
                          key.toRawUTF8(), focusedBefore ? "after" : "before", run ({ "xdotool", "getwindowfocus" }, 10000).toRawUTF8());
        }
        return false;
    }

    // R, and the REC lamp lit (R while recording changes nothing, so it may be typed again).
    inline bool pressRecUntilLit (const juce::String& window)
    {
        return pressKeyUntil (window, "r", [&window] { return waitForPixel (window, deckPoints::recLamp, lit, 15000); });
    }

    // A picture of the window ("root" for the whole display) in the test artefacts folder;
    // true when it was written.
    inline bool screenshot (const juce::String& window, const juce::String& fileName)
    {
        const auto file = artifactDir().getChildFile (fileName);
        file.deleteFile();
        run ({ "import", "-window", window, file.getFullPathName() }, 120000);
        return file.existsAsFile();
    }

    // waitForDeckShown for the program's main window, saying on failure what the display and
    // the program were like: the pixel read last, the window's state, whether the program still
    // runs, every window of that name, and pictures of the window and the display.
    inline ::testing::AssertionResult deckShown (const juce::String& window, Program& program, int timeoutMs = 120000)
    {
        if (waitForDeckShown (window, timeoutMs))
            return ::testing::AssertionSuccess();
        const auto at = designToWindow (windowGeometry (window), deckPoints::armTrack1Face);
        const auto seen = pixelAt (window, at);
        const bool ended = program.waitForExit (0);
        screenshot (window, "e2e-deck-not-shown-window.png");
        screenshot ("root", "e2e-deck-not-shown-display.png");
        return ::testing::AssertionFailure()
            << "the deck never painted: at " << at.toString() << " of window " << window << " the pixel is #"
            << seen.toDisplayString (true) << "; the program " << (ended ? "ended with " + juce::String (program.exitCode) : juce::String ("runs"))
            << "; the window with the focus is " << run ({ "xdotool", "getwindowfocus" }) << "\n"
            << describeProgramWindows() << "pictures: e2e-deck-not-shown-window.png, e2e-deck-not-shown-display.png";
    }

    // A connection to the display that stands in for the window manager's close button: it sends
    // the close request that button sends.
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

    // The pop-up menus showing on the display (JUCE names their windows "menu"); a menu that
    // has been dismissed can show a little longer while it fades out.
    inline juce::StringArray showingMenus()
    {
        juce::StringArray ids;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--name", "^menu$" })))
            if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789"))
                ids.add (line.trim());
        return ids;
    }

    // Waits until a menu shows that is not among those given.
    inline bool waitForNewMenu (const juce::StringArray& before, int timeoutMs)
    {
        return waitFor ([&before]
        {
            for (auto& id : showingMenus())
                if (! before.contains (id))
                    return true;
            return false;
        }, timeoutMs);
    }

    // Gives the window the keyboard focus, clicks a point of it that opens a pop-up menu and
    // waits for the menu to show; false when none showed. (The focus is what a person's click
    // gives with a window manager: without it a menu closes by itself.) A click that opened
    // nothing (it came while the part under it was still sliding into place, or it was lost on
    // a loaded display) is made again, only while no new menu shows.
    inline bool openMenuAt (const juce::String& window, juce::Point<int> screenPoint, int timeoutMs = 120000)
    {
        const auto before = showingMenus();
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        for (;;)
        {
            focusWindow (window);
            clickAt (screenPoint);
            const auto left = (int) (end - juce::Time::getMillisecondCounterHiRes());
            if (waitForNewMenu (before, juce::jlimit (0, 8000, left)))
                return true;
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
        }
    }

    // Walks the showing menu with keys (xdotool names) typed while the window holds the focus (a
    // menu never takes it: its keys come through the window it belongs to): each Right that
    // opens a submenu is waited for before the keys meant for it. False when a submenu did not
    // show or the window lost the focus for good.
    inline bool walkMenu (const juce::String& window, const juce::StringArray& keyNames, int timeoutMs = 120000)
    {
        for (auto& k : keyNames)
        {
            const auto before = showingMenus();
            if (! focusWindow (window, timeoutMs))
                return false;
            typeKeys ({ k });
            if (k == "Right" && ! waitForNewMenu (before, timeoutMs))
                return false;
        }
        return true;
    }

    // Closes the showing menus with Escape, one key at a time, each sent only while a menu still
    // shows (an Escape that reached the deck would close its VST BOX drawer); false when they
    // would not close.
    inline bool closeMenus (const juce::String& window, int timeoutMs = 120000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! showingMenus().isEmpty())
        {
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
            focusWindow (window, 10000);
            typeKeys ({ "Escape" });
            waitFor ([] { return showingMenus().isEmpty(); }, 5000);
        }
        return true;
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
