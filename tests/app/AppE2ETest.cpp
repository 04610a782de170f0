// The real program as a musician uses it: started with a private home folder against the test
// JACK server and display, a tone fed into its inputs, track 1 armed with a click, R, two seconds
// of tape, Space, Ctrl+S; a second start exits at once; closing the window quits cleanly. Each
// step waits for what the deck shows (its ARM chip and REC lamp read off the screen) or for
// what the program writes, the recording for two seconds of the JACK server's clock.
#include <gtest/gtest.h>

#include "ProgramDriver.h"
#include "platform/Session.h"
#include "support/PrivateJackServer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <sys/stat.h>

using namespace vzdtest;

namespace
{
    // Track 1 armed with a click, half a second of the tone recorded with R, stopped with Space:
    // a take the tape holds and no save has kept.
    ::testing::AssertionResult recordATake (const juce::String& window, JackPeer& tone)
    {
        if (! waitFor ([&] { return tone.connectToProgramInputs() > 0; }, 120000))
            return ::testing::AssertionFailure() << "the program opened no JACK inputs";
        clickAt (designToScreen (windowGeometry (window), deckPoints::armTrack1));
        if (! waitForPixel (window, deckPoints::armTrack1Face, lit))
            return ::testing::AssertionFailure() << "ARM did not light";
        if (! pressRecUntilLit (window))
            return ::testing::AssertionFailure() << "the REC lamp did not light";
        if (! tone.waitForFrames ((juce::int64) (tone.rate / 2)))
            return ::testing::AssertionFailure() << "the tone stopped";
        pressKey (window, "space");
        if (! waitForPixel (window, deckPoints::recLamp, [] (juce::Colour c) { return ! lit (c); }))
            return ::testing::AssertionFailure() << "the REC lamp stayed lit";
        return ::testing::AssertionSuccess();
    }

    // Whether the kernel has the signal ignored in the process (its "SigIgn" mask).
    bool ignoredIn (pid_t pid, int signal)
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("SigIgn:"))
                return ((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0;
        return false;
    }
}

TEST (ProgramE2E, RecordStopSaveSecondStartAndClose)
{
    // A server of its own: the window shows before the program's client is active, and the
    // tone would be connected to another test's program on a shared server.
    PrivateJackServer server ("vzd-e2e");
    ASSERT_TRUE (server.start());
    TempDir home;
    WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.open()) << "no display";
    JackPeer tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    Program program;
    ASSERT_TRUE (program.start (home.dir));

    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return tone.connectToProgramInputs() > 0; }, 120000)) << "the program opened no JACK inputs";
    ASSERT_TRUE (deckShown (window, program));

    // A second start while the first runs exits at once and leaves the first running.
    {
        Program second;
        ASSERT_TRUE (second.start (home.dir));
        EXPECT_TRUE (second.waitForExit (120000));
        EXPECT_EQ (findWindow(), window);
    }

    const auto geometry = windowGeometry (window);
    ASSERT_GT (geometry.getWidth(), 0) << window;
    // Track 1's ARM chip: mixer at (396, 132), strip at +16, ARM centred at (56, 404) in the strip.
    clickAt (designToScreen (geometry, deckPoints::armTrack1));
    ASSERT_TRUE (waitForPixel (window, deckPoints::armTrack1Face, lit)) << "ARM did not light";

    // R lights the REC lamp; two seconds of audio time later Space puts it out.
    const auto sent = tone.frames.load();
    const bool recording = pressRecUntilLit (window);
    if (! recording)
        screenshot ("root", "e2e-rec-not-lit.png");
    ASSERT_TRUE (recording) << "the REC lamp did not light (see e2e-rec-not-lit.png)";
    ASSERT_TRUE (tone.waitForFrames ((juce::int64) (tone.rate * 2.0)));
    pressKey (window, "space");
    ASSERT_TRUE (waitForPixel (window, deckPoints::recLamp, [] (juce::Colour c) { return ! lit (c); })) << "the REC lamp stayed lit";
    const double mostSeconds = (double) (tone.frames.load() - sent) / tone.rate;
    pressKey (window, "ctrl+s");

    // The tape is saved under its first name, with track 1's take holding the tone
    // ("project.json" is written last, after every take).
    const auto folder = home.dir.getChildFile ("Music/VAZI DODU/NEW RIRI");
    ASSERT_TRUE (waitFor ([&] { return folder.getChildFile ("project.json").existsAsFile(); }, 60000));
    EXPECT_TRUE (run ({ "xdotool", "search", "--name", "SAVE failed" }).isEmpty());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (folder.getChildFile ("track1_raw.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // At least the two seconds of audio time waited (less only by cycles the server lost on a
    // busy machine), at most the audio time from R to the lamp going out.
    const double seconds = (double) reader->lengthInSamples / reader->sampleRate;
    EXPECT_GT (seconds, 1.0);
    EXPECT_LE (seconds, mostSeconds + 0.05);
    juce::AudioBuffer<float> take (1, (int) reader->lengthInSamples);
    reader->read (&take, 0, take.getNumSamples(), 0, true, false);
    // Well inside the take: half-scale peaks and 440 zero crossings up per second.
    const int from = take.getNumSamples() / 4, count = take.getNumSamples() / 2;
    EXPECT_NEAR (take.getMagnitude (0, from, count), 0.5f, 0.05f);
    int upward = 0;
    for (int i = from + 1; i < from + count; ++i)
        upward += take.getSample (0, i - 1) < 0.0f && take.getSample (0, i) >= 0.0f ? 1 : 0;
    EXPECT_NEAR (upward / (count / reader->sampleRate), 440.0, 5.0);

    EXPECT_TRUE (screenshot ("root", "deck-e2e.png"));

    // Closing the window quits cleanly.
    ASSERT_TRUE (windowManager.close (window));
    ASSERT_TRUE (program.waitForExit (120000)) << "the program did not quit after its window was closed";
    EXPECT_EQ (program.exitCode, 0);
    EXPECT_TRUE (home.dir.getChildFile (".config/VAZI DODU").isDirectory());
}

// The lines of the program's error output that say the tape was not saved when it ended.
static juce::StringArray endedUnsavedLines (const juce::File& errorOutput)
{
    juce::StringArray lines;
    for (auto& line : juce::StringArray::fromLines (errorOutput.loadFileAsString()))
        if (line.contains ("was not saved") || line.contains ("were not saved") || line.contains ("lost"))
            lines.add (line);
    return lines;
}

// The session ending the program (SIGTERM at log-out, SIGHUP when its terminal closes, SIGINT
// from Ctrl+C in it) ends it as closing its window does, through the program's own quit: at once
// with nothing to lose (exit code 0, nothing said); with a take not saved it asks first and runs
// on while the question shows, and the same signal again (the second Ctrl+C) ends it without the
// take, with the signal's exit status (128 + its number, as the signal itself would give) and one
// line on the error output that says the tape was not saved, so that a script can tell.
TEST (ProgramE2E, SessionSignalsQuitLikeTheCloseButton)
{
    PrivateJackServer server ("vzd-e2e");   // see RecordStopSaveSecondStartAndClose
    ASSERT_TRUE (server.start());
    JackPeer tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    for (int signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (strsignal (signal));
        for (const bool take : { false, true })
        {
            SCOPED_TRACE (take ? "a take not saved" : "nothing recorded");
            TempDir home;
            Program program;
            program.errorOutput = home.dir.getChildFile ("errors.txt");
            ASSERT_TRUE (program.start (home.dir));
            juce::String window;
            ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
            ASSERT_TRUE (deckShown (window, program));

            if (take)
            {
                ASSERT_TRUE (recordATake (window, tone));

                ASSERT_EQ (::kill (program.pid, signal), 0);
                juce::String question;
                ASSERT_TRUE (waitFor ([&] { question = findWindowOf (program, "Quit VAZI DODU?"); return question.isNotEmpty() || program.waitForExit (0); }, 120000))
                    << "the signal asked nothing";
                ASSERT_TRUE (question.isNotEmpty()) << "the program ended without asking, exit code " << program.exitCode;
                EXPECT_FALSE (program.waitForExit (0)) << "the program ended, exit code " << program.exitCode;
                EXPECT_EQ (findWindowOf (program), window);
                if (signal == SIGINT)
                {
                    EXPECT_TRUE (screenshot ("root", "e2e-quit-question-after-a-signal.png"));
                }
            }

            ASSERT_EQ (::kill (program.pid, signal), 0);
            ASSERT_TRUE (program.waitForExit (120000)) << "the signal did not end the program";
            EXPECT_EQ (program.exitCode, take ? 128 + signal : 0);
            EXPECT_TRUE (findWindowOf (program).isEmpty());
            EXPECT_FALSE (home.dir.getChildFile ("Music/VAZI DODU/NEW RIRI/project.json").exists());
            const auto said = endedUnsavedLines (program.errorOutput);
            if (take)
            {
                ASSERT_EQ (said.size(), 1) << program.errorOutput.loadFileAsString();
                EXPECT_TRUE (said[0].contains ("\"NEW RIRI\"") && said[0].contains (platform::signalName (signal))) << said[0];
            }
            else
            {
                EXPECT_TRUE (said.isEmpty()) << said.joinIntoString ("\n");
            }
        }
    }
}

// A signal the program was started with ignored (a job started in the background from a shell
// ignores SIGINT, nohup SIGHUP) stays ignored: with a take not saved it neither asks nor ends the
// program, while the session's other signals ask as before.
TEST (ProgramE2E, ASignalStartedIgnoredStaysIgnored)
{
    PrivateJackServer server ("vzd-e2e");   // see RecordStopSaveSecondStartAndClose
    ASSERT_TRUE (server.start());
    JackPeer tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    struct Case { int ignored, handled; };
    for (const auto& c : { Case { SIGINT, SIGTERM }, Case { SIGHUP, SIGINT }, Case { SIGTERM, SIGHUP } })
    {
        SCOPED_TRACE ("ignored: " + juce::String (strsignal (c.ignored)));
        TempDir home;
        Program program;
        program.ignoredSignals.add (c.ignored);
        ASSERT_TRUE (program.start (home.dir));
        juce::String window;
        ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
        ASSERT_TRUE (deckShown (window, program));
        EXPECT_TRUE (ignoredIn (program.pid, c.ignored)) << "the program took the signal over";
        ASSERT_TRUE (recordATake (window, tone));

        // The ignored signal first: were it taken, it would ask and the handled one after it
        // would end the program.
        ASSERT_EQ (::kill (program.pid, c.ignored), 0);
        ASSERT_EQ (::kill (program.pid, c.handled), 0);
        juce::String question;
        ASSERT_TRUE (waitFor ([&] { question = findWindowOf (program, "Quit VAZI DODU?"); return question.isNotEmpty() || program.waitForExit (0); }, 120000))
            << "the signals asked nothing";
        ASSERT_TRUE (question.isNotEmpty()) << "the program ended, exit code " << program.exitCode;
        EXPECT_FALSE (program.waitForExit (0)) << "the program ended, exit code " << program.exitCode;

        ASSERT_EQ (::kill (program.pid, c.handled), 0);
        ASSERT_TRUE (program.waitForExit (120000)) << "the second signal did not end the program";
        EXPECT_EQ (program.exitCode, 128 + c.handled);
    }
}

// A pipe at the name of the program's instance lock (left by a tool, or planted) leaves start-up
// going on: the window shows, and no open waits on the pipe for a writer.
TEST (ProgramE2E, APipeAtTheInstanceLockHoldsNothingUp)
{
    TempDir home;
    const auto appData = home.dir.getChildFile (".config/VAZI DODU");
    ASSERT_TRUE (appData.createDirectory().wasOk());
    const auto lock = appData.getChildFile ("VAZI DODU.lock");
    ASSERT_EQ (::mkfifo (lock.getFullPathName().toRawUTF8(), 0600), 0);

    Program program;
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty() || program.waitForExit (0); }, 120000);
    ASSERT_TRUE (window.isNotEmpty()) << "start-up stopped at the pipe; the program "
                                      << (program.pid > 0 ? juce::String ("runs") : "ended with " + juce::String (program.exitCode));
    ASSERT_TRUE (deckShown (window, program));

    ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (120000));
    EXPECT_EQ (program.exitCode, 0);
}

// A write of the files the program keeps in its settings folder that was cut short (the program
// killed, the power cut) leaves its temporary file beside the file. The next start removes them,
// and nothing else of the folder (names a person gives, the program's old form of such names); a
// second start while the first copy runs (and may be writing them) touches none of them.
TEST (ProgramE2E, TheNextStartRemovesWhatKilledWritesOfItsFilesLeft)
{
    TempDir home;
    const auto appData = home.dir.getChildFile (".config/VAZI DODU");
    const juce::StringArray leftovers { ".VAZI DODU.settings.vazidodu-97b8bec80a1b2c3d.tmp", ".plugins.xml.vazidodu-0a1b2c3d4e5f6a7b.tmp",
                                        ".plugins-crashed.txt.vazidodu-1234abcd1234abcd.tmp", ".scan.log.vazidodu-8765432187654321.tmp",
                                        ".audio-device.xml.vazidodu-abcdef01abcdef01.tmp" };
    const juce::StringArray others { "notes_temp12345678.txt", "plugins_temp0a1b2c3d.xml", "VAZI DODU_temp97b8bec8.settings",
                                     ".plugins.xml.vazidodu-0a1b2c3d.tmp", ".notes.txt.vazidodu-0a1b2c3d4e5f6a7b.tmp",
                                     "plugins.xml.damaged" };
    const auto plant = [&] (const juce::StringArray& names)
    {
        for (const auto& name : names)
            ASSERT_TRUE (appData.getChildFile (name).create().wasOk() && appData.getChildFile (name).replaceWithText ("half"));
    };
    plant (leftovers);
    plant (others);

    // The clean-up takes only what was last changed an hour before it at least: the program is
    // started two hours after the leftovers were made, as its clock tells (libfaketime moves the
    // clock of the program's own reading; the files keep the times the system gave them, and the
    // program reads them as they are).
    const juce::File fakeTime ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (! fakeTime.existsAsFile())
        GTEST_SKIP() << "libfaketime is not installed (scripts/setup installs it)";
    juce::StringPairArray twoHoursLater;
    twoHoursLater.set ("LD_PRELOAD", fakeTime.getFullPathName());
    twoHoursLater.set ("FAKETIME", "+2h");
    twoHoursLater.set ("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    twoHoursLater.set ("NO_FAKE_STAT", "1");

    Program program;
    ASSERT_TRUE (program.start (home.dir, twoHoursLater));
    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    ASSERT_TRUE (deckShown (window, program));
    for (const auto& name : leftovers)
        EXPECT_FALSE (appData.getChildFile (name).exists()) << name;
    for (const auto& name : others)
        EXPECT_TRUE (appData.getChildFile (name).existsAsFile()) << name;

    plant (leftovers);
    {
        Program second;
        ASSERT_TRUE (second.start (home.dir, twoHoursLater));
        EXPECT_TRUE (second.waitForExit (120000));
    }
    for (const auto& name : leftovers)
        EXPECT_TRUE (appData.getChildFile (name).existsAsFile()) << name;

    ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (120000));
    EXPECT_EQ (program.exitCode, 0);
}

// One running copy per user, not per machine: a second user's copy starts beside the first
// user's, while a second start by the same user still ends at once.
TEST (ProgramE2E, EachUserRunsTheirOwnCopy)
{
    TempDir ann, bob;
    Program annsCopy, bobsCopy;
    ASSERT_TRUE (annsCopy.start (ann.dir));
    ASSERT_TRUE (waitFor ([] { return findWindows().size() == 1; }, 120000)) << "the first window never showed";

    ASSERT_TRUE (bobsCopy.start (bob.dir));
    EXPECT_TRUE (waitFor ([] { return findWindows().size() == 2; }, 120000)) << "the second user's copy did not start";
    EXPECT_FALSE (bobsCopy.waitForExit (0)) << "the second user's copy ended";

    // The same user again, from the same session or from one that names another runtime folder
    // (or an unusable one): the lock is in the user's settings folder, not in the runtime folder.
    TempDir otherRuntime;
    for (const auto& runtime : { juce::String(), otherRuntime.dir.getFullPathName(), juce::String ("relative/run") })
    {
        SCOPED_TRACE (runtime.toStdString());
        juce::StringPairArray environment;
        if (runtime.isNotEmpty())
            environment.set ("XDG_RUNTIME_DIR", runtime);
        Program annAgain;
        ASSERT_TRUE (annAgain.start (ann.dir, environment));
        EXPECT_TRUE (annAgain.waitForExit (120000));
        EXPECT_EQ (annAgain.exitCode, 0);
    }

    for (auto* program : { &annsCopy, &bobsCopy })
    {
        if (program->pid > 0)
        {
            ::kill (program->pid, SIGTERM);
            EXPECT_TRUE (program->waitForExit (120000));
            EXPECT_EQ (program->exitCode, 0);
        }
    }
}

// A window manager started after the program (a session that brings its desktop up late) still
// finds the close request on the program's windows: its close button closes a window and leaves
// the program running, and on the main window quits it cleanly. On a display of the test's own,
// which no window manager has touched before the program starts.
TEST (ProgramE2E, AWindowManagerStartedAfterTheProgramClosesItsWindows)
{
    int number = 600 + (int) (getpid() % 300);
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
        ++number;
    const auto name = ":" + juce::String (number);
    juce::ChildProcess server, manager;
    ASSERT_TRUE (server.start (juce::StringArray { "Xvfb", name, "-screen", "0", "1920x1200x24", "-nolisten", "tcp" }, 0));
    const juce::String outerDisplay (getenv ("DISPLAY"));
    setenv ("DISPLAY", name.toRawUTF8(), 1);
    struct Restore
    {
        juce::String display;
        juce::ChildProcess& server;
        juce::ChildProcess& manager;
        ~Restore()
        {
            manager.kill();
            server.kill();
            setenv ("DISPLAY", display.toRawUTF8(), 1);
        }
    } restore { outerDisplay, server, manager };
    ASSERT_TRUE (waitFor ([&] { return server.isRunning() && run ({ "xdpyinfo" }).isNotEmpty(); }, 120000)) << "the display did not start";
    ASSERT_TRUE (server.isRunning()) << "the display " << name << " is someone else's";

    TempDir home;
    Program program;
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    EXPECT_TRUE (run ({ "xprop", "-id", window, "WM_PROTOCOLS" }).contains ("WM_DELETE_WINDOW"));

    ASSERT_TRUE (manager.start (juce::StringArray { "openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml" }, 0));
    ASSERT_TRUE (waitFor ([&] { return run ({ "xprop", "-id", window, "WM_STATE" }).contains ("Normal"); }, 120000))
        << "the window manager did not take the window";
    ASSERT_TRUE (deckShown (window, program));

    // About, closed with the window manager's close button.
    juce::String about;
    for (int attempt = 0; attempt < 3 && about.isEmpty(); ++attempt)
    {
        pressKey (window, "ctrl+i");
        waitFor ([&] { about = findExactWindow ("ABOUT VAZI DODU"); return about.isNotEmpty(); }, 10000);
    }
    ASSERT_TRUE (about.isNotEmpty()) << "About did not open";
    ASSERT_TRUE (waitFor ([&] { return run ({ "xprop", "-id", about, "WM_STATE" }).contains ("Normal"); }, 120000));
    run ({ "wmctrl", "-i", "-c", about });
    EXPECT_TRUE (waitFor ([] { return findExactWindow ("ABOUT VAZI DODU").isEmpty(); }, 120000)) << "About stayed open";
    EXPECT_FALSE (program.waitForExit (0)) << "the program ended, exit code " << program.exitCode;

    // The main window's close button quits.
    run ({ "wmctrl", "-i", "-c", window });
    ASSERT_TRUE (program.waitForExit (120000)) << "the program did not quit after its window was closed";
    EXPECT_EQ (program.exitCode, 0);
}

// Closed by the window manager while a take records, the program asks before the take is lost
// and keeps running while the question shows; the session ending it (SIGTERM) while the question
// shows ends it at once, with SIGTERM's exit status and a word that the tape was not saved.
TEST (ProgramE2E, ClosingWithAnUnsavedTakeAsksFirstASignalThenEndsIt)
{
    PrivateJackServer server ("vzd-e2e");   // see RecordStopSaveSecondStartAndClose
    ASSERT_TRUE (server.start());
    TempDir home;
    JackPeer tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    Program program;
    program.errorOutput = home.dir.getChildFile ("errors.txt");
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return tone.connectToProgramInputs() > 0; }, 120000)) << "the program opened no JACK inputs";
    ASSERT_TRUE (deckShown (window, program));

    clickAt (designToScreen (windowGeometry (window), deckPoints::armTrack1));
    ASSERT_TRUE (waitForPixel (window, deckPoints::armTrack1Face, lit)) << "ARM did not light";
    ASSERT_TRUE (pressRecUntilLit (window)) << "the REC lamp did not light";
    ASSERT_TRUE (tone.waitForFrames ((juce::int64) tone.rate));

    run ({ "wmctrl", "-i", "-c", window });
    juce::String question;
    ASSERT_TRUE (waitFor ([&] { question = findExactWindow ("Quit VAZI DODU?"); return question.isNotEmpty(); }, 120000))
        << "closing asked nothing";
    ASSERT_TRUE (waitFor ([&] { return run ({ "xprop", "-id", question, "WM_STATE" }).contains ("Normal"); }, 120000));
    EXPECT_TRUE (screenshot ("root", "e2e-quit-question.png"));
    EXPECT_FALSE (program.waitForExit (0)) << "the program ended, exit code " << program.exitCode;
    EXPECT_EQ (findWindowOf (program), window);

    ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (120000)) << "SIGTERM did not end the program while it asked";
    EXPECT_EQ (program.exitCode, 128 + SIGTERM);
    EXPECT_EQ (endedUnsavedLines (program.errorOutput).size(), 1) << program.errorOutput.loadFileAsString();
    EXPECT_FALSE (home.dir.getChildFile ("Music/VAZI DODU/NEW RIRI/project.json").exists());
}

// The main window as any other program sees it: the window manager is told its limits and may
// resize it, and a size asked for far below the minimum leaves it at the minimum, at the deck's
// aspect, with the whole deck shown.
TEST (ProgramE2E, TheMainWindowKeepsItsLimits)
{
    TempDir home;
    Program program;
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    ASSERT_TRUE (deckShown (window, program));

    const auto hints = run ({ "xprop", "-id", window, "WM_NORMAL_HINTS" });
    EXPECT_TRUE (hints.contains ("program specified minimum size:")) << hints;
    EXPECT_TRUE (hints.contains ("program specified maximum size:")) << hints;
    EXPECT_TRUE (run ({ "xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS" }).contains ("_NET_WM_ACTION_RESIZE"));

    // The window manager and then the program may each size the window in turn: the test
    // waits for where it must end, at the least height and the deck's aspect.
    const auto opened = windowGeometry (window);
    run ({ "xdotool", "windowsize", window, "500", "300" });
    const auto atTheMinimum = [&]
    {
        const auto g = windowGeometry (window);
        return g.getHeight() == 480 && std::abs (g.getWidth() / (double) g.getHeight() - 1796.0 / 744.0) <= 0.01;
    };
    EXPECT_TRUE (waitFor (atTheMinimum, 120000)) << "from " << opened.toString() << " to " << windowGeometry (window).toString();
    const auto small = windowGeometry (window);
    EXPECT_GE (small.getWidth(), 720) << small.toString();
    EXPECT_EQ (small.getHeight(), 480) << small.toString();
    EXPECT_NEAR (small.getWidth() / (double) small.getHeight(), 1796.0 / 744.0, 0.01) << small.toString();
    EXPECT_TRUE (screenshot (window, "e2e-main-window-at-its-minimum.png"));
    // The save bar's SAVE key, at the bottom right of the deck, shows in the window.
    EXPECT_TRUE (waitForPixel (window, { 1700.0f, 690.0f }, [] (juce::Colour c) { return lit (c); }))
        << "SAVE is cut off";

    ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (120000));
}

// A JACK server slow to answer (every client it takes, the program's own too, waits until it
// answers; here a server of the test's own, stopped as the program starts): the window shows and
// the deck paints while the device is being made, and once the server answers the device opens
// and a take records, without a restart.
TEST (ProgramE2E, TheWindowShowsWhileTheAudioDeviceIsBeingOpened)
{
    PrivateJackServer server ("vzd-slow-start");
    ASSERT_TRUE (server.start());   // the program, started from here, uses it
    ASSERT_TRUE (server.pause());

    TempDir home;
    Program program;
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty() || program.waitForExit (0); }, 120000))
        << "the window never showed while the server did not answer";
    ASSERT_TRUE (window.isNotEmpty()) << "the program ended with " << program.exitCode;
    ASSERT_TRUE (waitFor ([&] { return run ({ "xprop", "-id", window, "WM_STATE" }).contains ("Normal"); }, 120000))
        << "the window never mapped";
    ASSERT_TRUE (deckShown (window, program));
    EXPECT_TRUE (screenshot (window, "e2e-deck-while-the-device-opens.png"));

    server.resume();
    JackPeer tone;
    ASSERT_TRUE (tone.open()) << "the server did not answer again";
    ASSERT_TRUE (recordATake (window, tone));
}
