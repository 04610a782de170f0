// A whole session with the real program on the private display and JACK server, driven only
// through its window: a tone recorded onto track 1 and saved; NEW, answering its question; the
// saved tape opened from the OPEN menu and played back, the tone read at the program's JACK
// outputs; then a longer tape opened and its mix split from the SPLIT menu, once stopped with
// Escape half-way (no stems), once to the end (four stems, shown through "xdg-open").
#include <gtest/gtest.h>

#include "ProgramDriver.h"
#include "support/DesktopStub.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

using namespace vzdtest;

namespace
{
    // Design points of the deck's keys (the canvas is 1796 x 744).
    const juce::Point<float> armTrack1 = deckPoints::armTrack1;
    const juce::Point<float> newKey { 122.0f, 591.0f };
    const juce::Point<float> openKey { 200.0f, 591.0f };
    const juce::Point<float> splitChip { 1690.0f, 534.0f };

    // A saved tape of four minutes written beside the program's own: one track of a bass
    // line with a click on every beat, as a 16-bit WAV, and its "project.json".
    void writeLongTape (const juce::File& folder)
    {
        ASSERT_TRUE (folder.createDirectory());
        const double rate = 48000.0;
        juce::AudioBuffer<float> take (1, (int) (rate * 240.0));
        for (int i = 0; i < take.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double beat = std::fmod (t, 0.5);
            const float click = beat < 0.02 ? (float) (0.4 * (1.0 - beat / 0.02) * std::sin (2.0 * juce::MathConstants<double>::pi * 1800.0 * t)) : 0.0f;
            take.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 82.4 * t) + click);
        }
        juce::WavAudioFormat wav;
        auto stream = folder.getChildFile ("track1_raw.wav").createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()));
        writer.reset();

        const auto json = folder.getChildFile ("project.json");
        json.replaceWithText (R"({"app": "VAZI DODU", "version": 1, "name": "LONG TAPE", "sampleRate": 48000, "tapeMinutes": 10,
 "quality": 2, "bounceOnSave": false, "autoSplit": false, "saved": "2024-05-01T10:00:00.000+00:00",
 "tracks": [{"name": "BASS", "input": 0, "level": 0.8, "pan": 0, "mute": false, "chain": "", "raw": "track1_raw.wav", "fx": ""}],
 "master": {"level": 0.8, "chain": ""}})");
        json.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    }

    // Upward zero crossings per second and the peak of a stretch of audio.
    double crossingsPerSecond (const std::vector<float>& x, double rate)
    {
        int upward = 0;
        for (size_t i = 1; i < x.size(); ++i)
            upward += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
        return x.size() > 1 ? upward / ((double) x.size() / rate) : 0.0;
    }

    float peak (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (auto v : x)
            p = juce::jmax (p, std::abs (v));
        return p;
    }

    bool anyTemporaryStem (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*_temp*"))
            if (entry.getFile().existsAsFile())
                return true;
        return false;
    }
}

TEST (TapeSessionE2E, RecordSaveNewOpenPlayAndSplit)
{
    TempDir home;
    DesktopStub desktop;
    const auto projects = home.dir.getChildFile ("Music/VAZI DODU");
    writeLongTape (projects.getChildFile ("LONG TAPE"));

    JackPeer peer;
    ASSERT_TRUE (peer.open()) << "no JACK server";
    Program program;
    juce::StringPairArray environment;
    environment.set ("PATH", desktop.folder().getFullPathName() + ":" + juce::String (std::getenv ("PATH")));
    ASSERT_TRUE (program.start (home.dir, environment));

    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findExactWindow ("VAZI DODU"); return window.isNotEmpty(); }, 30000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return peer.connectToProgramInputs() > 0; }, 30000)) << "the program opened no JACK inputs";
    ASSERT_TRUE (waitForDeckShown (window)) << "the deck never painted";
    const auto geometry = windowGeometry (window);
    ASSERT_GT (geometry.getWidth(), 0);
    // The window is the focused one, as after a person clicked on it (menus stay open then).
    focusWindow (window);

    // Each click goes to the focused main window: with no window manager nobody gives the
    // focus back to it after one of its message boxes has gone, and a menu of a program whose
    // windows have no focus closes by itself.
    const auto click = [&] (juce::Point<float> design)
    {
        focusWindow (window);
        clickAt (designToScreen (geometry, design));
    };
    const auto openMenu = [&] (juce::Point<float> design) { return openMenuAt (window, designToScreen (geometry, design)); };
    // Keys go where the display's focus is, as typed keys do.
    const auto keys = [&] (const juce::StringArray& names)
    {
        juce::StringArray args { "xdotool", "key", "--delay", "120" };
        args.addArray (names);
        run (args);
    };

    // Record two seconds (of the server's clock) of the tone on track 1 and save.
    click (armTrack1);
    ASSERT_TRUE (waitForPixel (window, deckPoints::armTrack1Face, lit)) << "ARM did not light";
    keys ({ "r" });
    ASSERT_TRUE (waitForPixel (window, deckPoints::recLamp, lit)) << "the REC lamp did not light";
    ASSERT_TRUE (peer.waitForFrames ((juce::int64) (peer.rate * 2.0)));
    keys ({ "space", "ctrl+s" });
    const auto saved = projects.getChildFile ("NEW RIRI");
    ASSERT_TRUE (waitFor ([&] { return saved.getChildFile ("project.json").existsAsFile(); }, 60000));

    // NEW asks, since track 1 holds a take; Return answers with its first button.
    click (newKey);
    ASSERT_TRUE (waitFor ([&] { return findExactWindow ("New tape?").isNotEmpty(); }, 30000)) << "NEW asked nothing";
    keys ({ "Return" });
    ASSERT_TRUE (waitFor ([&] { return findExactWindow ("New tape?").isEmpty(); }, 30000));

    // OPEN: the newest tape is the first in the menu. The cleared tape holds no take, so it
    // opens without a question, and the header's chip for track 1 turns from armed (orange) to
    // holding a take (light grey).
    peer.playing = false;
    ASSERT_TRUE (openMenu (openKey)) << "OPEN showed no menu";
    keys ({ "Down", "Return" });
    ASSERT_TRUE (waitForPixel (window, deckPoints::track1Chip, [] (juce::Colour c) { return c.getSaturation() < 0.2f && c.getBrightness() > 0.7f; }))
        << "the saved tape did not open";
    EXPECT_TRUE (findExactWindow ("Open NEW RIRI?").isEmpty()) << "NEW left a take behind";

    // PLAY: the tone comes back out of the program's outputs.
    ASSERT_GT (peer.connectProgramOutputs(), 0) << "the program has no JACK outputs";
    keys ({ "space" });
    const auto heard = peer.listen (1.0);
    keys ({ "space" });
    ASSERT_GT (heard.size(), (size_t) (peer.rate * 0.9));
    // Track 1 at 0 dB, panned centre: half scale times cos(pi/4) on each output, both summed here.
    EXPECT_NEAR (peak (heard), 0.5f * std::sqrt (2.0f), 0.08f);
    EXPECT_NEAR (crossingsPerSecond (heard, peer.rate), 440.0, 6.0);

    // OPEN the long tape (second in the menu); this time the tape holds a take, so it asks.
    ASSERT_TRUE (openMenu (openKey)) << "OPEN showed no menu";
    keys ({ "Down", "Down", "Return" });
    ASSERT_TRUE (waitFor ([&] { return findExactWindow ("Open LONG TAPE?").isNotEmpty(); }, 30000)) << "opening asked nothing";
    keys ({ "Return" });
    ASSERT_TRUE (waitFor ([&] { return findExactWindow ("Open LONG TAPE?").isEmpty(); }, 30000));

    // SPLIT the mix and press Escape while the stems are being written: none is left. (The
    // program opens the tape before it handles the click that shows the menu.)
    const auto stems = projects.getChildFile ("LONG TAPE/SPLIT");
    const auto startSplit = [&]
    {
        if (! openMenu (splitChip))
            return false;
        keys ({ "Down", "Return" });
        return true;
    };
    ASSERT_TRUE (startSplit()) << "SPLIT showed no menu";
    ASSERT_TRUE (waitFor ([&] { return anyTemporaryStem (stems); }, 60000)) << "the split never started";
    keys ({ "Escape" });
    ASSERT_TRUE (waitFor ([&] { return ! anyTemporaryStem (stems); }, 60000));
    for (auto name : { "DRUMS", "BASS", "VOCALS", "INSTR" })
        EXPECT_FALSE (stems.getChildFile ("mix_" + juce::String (name) + ".wav").exists()) << name;
    EXPECT_TRUE (desktop.calls().empty());

    // Again, to the end: four stems, and the file manager is asked to show them.
    ASSERT_TRUE (startSplit()) << "SPLIT showed no menu";
    ASSERT_TRUE (waitFor ([&] { return anyTemporaryStem (stems); }, 60000)) << "the second split never started";
    ASSERT_TRUE (waitFor ([&]
    {
        for (auto name : { "DRUMS", "BASS", "VOCALS", "INSTR" })
            if (! stems.getChildFile ("mix_" + juce::String (name) + ".wav").existsAsFile())
                return false;
        return ! anyTemporaryStem (stems);
    }, 120000)) << "the stems were not written";
    ASSERT_TRUE (desktop.waitForCalls (1, 30000));
    EXPECT_EQ (desktop.calls()[0].args, juce::StringArray (stems.getFullPathName()));
    EXPECT_EQ (desktop.calls()[0].stdOut, "/dev/null");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> bass (wav.createReaderFor (stems.getChildFile ("mix_BASS.wav").createInputStream().release(), true));
    ASSERT_NE (bass, nullptr);
    EXPECT_NEAR ((double) bass->lengthInSamples / bass->sampleRate, 240.0, 0.5);

    screenshot ("root", "deck-session-e2e.png");

    // The window goes with a SIGTERM as with any program; what matters here is done.
    kill (program.pid, SIGTERM);
    EXPECT_TRUE (program.waitForExit (20000));
}
