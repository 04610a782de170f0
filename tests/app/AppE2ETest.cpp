// The real program as a musician uses it: started with a private home folder against the test
// JACK server and display, a tone fed into its inputs, track 1 armed with a click, R, two seconds
// of tape, Space, Ctrl+S; a second start exits at once; closing the window quits cleanly.
#include <gtest/gtest.h>

#include "ProgramDriver.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace vzdtest;

TEST (ProgramE2E, RecordStopSaveSecondStartAndClose)
{
    TempDir home;
    WindowManagerStandIn windowManager;
    ASSERT_TRUE (windowManager.open()) << "no display";
    JackPeer tone;
    ASSERT_TRUE (tone.open()) << "no JACK server";

    Program program;
    ASSERT_TRUE (program.start (home.dir));

    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindow(); return window.isNotEmpty(); }, 30000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return tone.connectToProgramInputs() > 0; }, 15000)) << "the program opened no JACK inputs";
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
    clickAt (arm);
    juce::Thread::sleep (300);

    pressKey (window, "r");
    juce::Thread::sleep (2000);
    pressKey (window, "space");
    juce::Thread::sleep (300);
    pressKey (window, "ctrl+s");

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

    EXPECT_TRUE (screenshot ("root", "deck-e2e.png"));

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
        TempDir home;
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
    TempDir ann, bob;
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

