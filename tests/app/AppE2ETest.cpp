// The real program as a musician uses it: started with a private home folder against the test
// JACK server and display, a tone fed into its inputs, track 1 armed with a click, R, two seconds
// of tape, Space, Ctrl+S; a second start exits at once; closing the window quits cleanly.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    const juce::String programPath = VAZIDODU_BINARY_DIR "/bin/vazidodu";

    // A child process started with HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a folder of the
    // test's own: one user of the machine.
    struct Program
    {
        pid_t pid = -1;
        int exitCode = -1;

        bool start (const juce::File& home)
        {
            const auto runtime = home.getChildFile ("run");
            runtime.createDirectory();
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
                setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
                execl (programPath.toRawUTF8(), programPath.toRawUTF8(), (char*) nullptr);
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

    juce::String run (const juce::StringArray& args, int timeoutMs = 10000)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (timeoutMs);
        return out.trim();
    }

    juce::StringArray findWindows()
    {
        juce::StringArray windows;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "search", "--name", "VAZI DODU" })))
            if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789"))
                windows.add (line.trim());
        return windows;
    }

    juce::String findWindow()
    {
        return findWindows()[0];
    }

    juce::Rectangle<int> windowGeometry (const juce::String& window)
    {
        juce::StringPairArray values;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", window })))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    // The screen point of a point on the deck's design canvas (1796 x 744, scaled and centred).
    juce::Point<int> designToScreen (juce::Rectangle<int> window, juce::Point<float> design)
    {
        const float s = juce::jlimit (0.55f, 1.6f, juce::jmin (window.getWidth() / 1796.0f, window.getHeight() / 744.0f));
        const float tx = juce::jmax (0.0f, (window.getWidth() - 1796.0f * s) * 0.5f);
        const float ty = juce::jmax (0.0f, (window.getHeight() - 744.0f * s) * 0.5f);
        return { window.getX() + juce::roundToInt (tx + design.x * s), window.getY() + juce::roundToInt (ty + design.y * s) };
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

    bool waitFor (const std::function<bool()>& pred, int timeoutMs)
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

TEST (ProgramE2E, RecordStopSaveSecondStartAndClose)
{
    vzdtest::TempDir home;
    WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.open()) << "no display";
    ToneFeeder tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    Program program;
    ASSERT_TRUE (program.start (home.dir));

    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindow(); return window.isNotEmpty(); }, 30000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return tone.connectToProgram() > 0; }, 15000)) << "the program opened no JACK inputs";
    juce::Thread::sleep (500);   // the deck's first ticks

    // A second start while the first runs exits at once and leaves the first running.
    {
        Program second;
        ASSERT_TRUE (second.start (home.dir));
        EXPECT_TRUE (second.waitForExit (15000));
        EXPECT_EQ (findWindow(), window);
    }

    const auto geometry = windowGeometry (window);
    ASSERT_GT (geometry.getWidth(), 0) << window;
    // Track 1's ARM chip: mixer at (396, 132), strip at +16, ARM centred at (56, 404) in the strip.
    const auto arm = designToScreen (geometry, { 396.0f + 16.0f + 56.0f, 132.0f + 16.0f + 404.0f });
    run ({ "xdotool", "mousemove", juce::String (arm.x), juce::String (arm.y), "click", "1" });
    juce::Thread::sleep (300);

    run ({ "xdotool", "key", "--window", window, "r" });
    juce::Thread::sleep (2000);
    run ({ "xdotool", "key", "--window", window, "space" });
    juce::Thread::sleep (300);
    run ({ "xdotool", "key", "--window", window, "ctrl+s" });

    // The tape is saved under its first name, with track 1's take holding the tone.
    const auto folder = home.dir.getChildFile ("Music/VAZI DODU/NEW RIRI");
    ASSERT_TRUE (waitFor ([&] { return folder.getChildFile ("project.json").existsAsFile(); }, 20000));
    juce::Thread::sleep (500);   // the save bar's line after the save
    EXPECT_TRUE (run ({ "xdotool", "search", "--name", "SAVE failed" }).isEmpty());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (folder.getChildFile ("track1_raw.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const double seconds = (double) reader->lengthInSamples / reader->sampleRate;
    EXPECT_GT (seconds, 1.0);
    EXPECT_LT (seconds, 4.0);
    juce::AudioBuffer<float> take (1, (int) reader->lengthInSamples);
    reader->read (&take, 0, take.getNumSamples(), 0, true, false);
    // Well inside the take: half-scale peaks and 440 zero crossings up per second.
    const int from = take.getNumSamples() / 4, count = take.getNumSamples() / 2;
    EXPECT_NEAR (take.getMagnitude (0, from, count), 0.5f, 0.05f);
    int upward = 0;
    for (int i = from + 1; i < from + count; ++i)
        upward += take.getSample (0, i - 1) < 0.0f && take.getSample (0, i) >= 0.0f ? 1 : 0;
    EXPECT_NEAR (upward / (count / reader->sampleRate), 440.0, 5.0);

    const auto shot = vzdtest::artifactDir().getChildFile ("deck-e2e.png");
    shot.deleteFile();
    run ({ "import", "-window", "root", shot.getFullPathName() }, 30000);
    EXPECT_TRUE (shot.existsAsFile());

    // Closing the window quits cleanly.
    ASSERT_TRUE (windowManager.close (window));
    ASSERT_TRUE (program.waitForExit (20000)) << "the program did not quit after its window was closed";
    EXPECT_EQ (program.exitCode, 0);
    EXPECT_TRUE (home.dir.getChildFile (".config/VAZI DODU").isDirectory());
}

// The session ending the program (SIGTERM at log-out, SIGINT from Ctrl+C in a terminal) ends it
// as closing its window does: through the program's own quit, with exit code 0.
TEST (ProgramE2E, SessionSignalsQuitLikeTheCloseButton)
{
    for (int signal : { SIGTERM, SIGINT })
    {
        vzdtest::TempDir home;
        Program program;
        ASSERT_TRUE (program.start (home.dir));
        ASSERT_TRUE (waitFor ([] { return findWindows().size() == 1; }, 30000)) << "the window never showed";
        juce::Thread::sleep (300);   // the deck's first ticks

        ASSERT_EQ (::kill (program.pid, signal), 0);
        ASSERT_TRUE (program.waitForExit (20000)) << "signal " << signal << " did not end the program";
        EXPECT_EQ (program.exitCode, 0) << "signal " << signal;
        EXPECT_TRUE (findWindows().isEmpty());
    }
}

// One running copy per user, not per machine: a second user's copy starts beside the first
// user's, while a second start by the same user still ends at once.
TEST (ProgramE2E, EachUserRunsTheirOwnCopy)
{
    vzdtest::TempDir ann, bob;
    Program annsCopy, bobsCopy;
    ASSERT_TRUE (annsCopy.start (ann.dir));
    ASSERT_TRUE (waitFor ([] { return findWindows().size() == 1; }, 30000)) << "the first window never showed";

    ASSERT_TRUE (bobsCopy.start (bob.dir));
    EXPECT_TRUE (waitFor ([] { return findWindows().size() == 2; }, 30000)) << "the second user's copy did not start";
    EXPECT_FALSE (bobsCopy.waitForExit (0)) << "the second user's copy ended";

    {
        Program annAgain;
        ASSERT_TRUE (annAgain.start (ann.dir));
        EXPECT_TRUE (annAgain.waitForExit (15000));
        EXPECT_EQ (annAgain.exitCode, 0);
    }

    for (auto* program : { &annsCopy, &bobsCopy })
    {
        if (program->pid > 0)
        {
            ::kill (program->pid, SIGTERM);
            EXPECT_TRUE (program->waitForExit (20000));
            EXPECT_EQ (program->exitCode, 0);
        }
    }
}

