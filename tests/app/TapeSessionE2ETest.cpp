// A whole session with the real program on the private display and JACK server, driven only
// through its window: a tone recorded onto track 1 and saved; NEW, answering its question; the
// saved tape opened from the OPEN menu and played back, the tone read at the program's JACK
// outputs; then a longer tape opened and its mix split from the SPLIT menu, once stopped with
// Escape half-way (no stems), once to the end (four stems, shown through "xdg-open"). And saves
// under a file-size limit smaller than the take: they fail, the program goes on, the take with it.
// And SAVE & QUIT answered while a split runs: the program saves after it and ends.
#include <gtest/gtest.h>

#include "ProgramDriver.h"
#include "support/PrivateJackServer.h"
#include "platform/FileReplacement.h"
#include "support/DesktopStub.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <map>
#include <sys/resource.h>

using namespace vzdtest;

namespace
{
    // Design points of the deck's keys (the canvas is 1796 x 744).
    const juce::Point<float> armTrack1 = deckPoints::armTrack1;
    const juce::Point<float> newKey { 122.0f, 591.0f };
    const juce::Point<float> openKey { 200.0f, 591.0f };
    const juce::Point<float> splitChip { 1690.0f, 534.0f };

    // A take as the folder's "track1_raw.wav", 16-bit.
    void writeTrack1Take (const juce::File& folder, const juce::AudioBuffer<float>& take, double rate)
    {
        juce::WavAudioFormat wav;
        auto stream = folder.getChildFile ("track1_raw.wav").createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()));
    }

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
        writeTrack1Take (folder, take, rate);
        if (::testing::Test::HasFatalFailure())
            return;

        const auto json = folder.getChildFile ("project.json");
        json.replaceWithText (R"({"app": "VAZI DODU", "version": 1, "name": "LONG TAPE", "sampleRate": 48000, "tapeMinutes": 10,
 "quality": 2, "bounceOnSave": false, "autoSplit": false, "saved": "2024-05-01T10:00:00.000+00:00",
 "tracks": [{"name": "BASS", "input": 0, "level": 0.8, "pan": 0, "mute": false, "chain": "", "raw": "track1_raw.wav", "fx": ""}],
 "master": {"level": 0.8, "chain": ""}})");
        json.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    }

    // A saved tape of a quarter of a second on track 1 (a 16-bit WAV) and its "project.json",
    // whose takes are saved as 32-bit float.
    void writeShortTape (const juce::File& folder, int quality = 0)
    {
        ASSERT_TRUE (folder.createDirectory());
        const double rate = 48000.0;
        juce::AudioBuffer<float> take (1, (int) (rate / 4));
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (0, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
        writeTrack1Take (folder, take, rate);
        if (::testing::Test::HasFatalFailure())
            return;

        ASSERT_TRUE (folder.getChildFile ("project.json").replaceWithText (
            R"({"app": "VAZI DODU", "version": 1, "name": "SHORT TAPE", "sampleRate": 48000, "tapeMinutes": 10,
 "quality": )" + juce::String (quality) + R"(, "bounceOnSave": false, "autoSplit": false, "saved": "2024-05-01T10:00:00.000+00:00",
 "tracks": [{"name": "VOX", "input": 0, "level": 0.8, "pan": 0, "mute": false, "chain": "", "raw": "track1_raw.wav", "fx": ""}],
 "master": {"level": 0.8, "chain": ""}})"));
    }

    // Every entry of the folder, hidden ones included, with its bytes (a folder with none).
    std::map<juce::String, juce::MemoryBlock> folderContents (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> contents;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            juce::MemoryBlock bytes;
            if (! entry.isDirectory())
                entry.getFile().loadFileAsData (bytes);
            contents[entry.getFile().getFileName() + (entry.isDirectory() ? "/" : "")] = bytes;
        }
        return contents;
    }

    juce::String names (const std::map<juce::String, juce::MemoryBlock>& contents)
    {
        juce::StringArray list;
        for (const auto& [name, bytes] : contents)
            list.add (name + " (" + juce::String ((juce::int64) bytes.getSize()) + " bytes)");
        return list.joinIntoString (", ");
    }

    // The size of the header JUCE's WAV writer puts before the samples of a mono 32-bit file: what
    // an empty one holds (the header has one size whatever follows it).
    juce::int64 monoFloatWavHeaderBytes (double rate)
    {
        auto* bytes = new juce::MemoryOutputStream();
        juce::MemoryBlock written;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (bytes, rate, 1, 32, {}, 0));
            if (writer == nullptr)
            {
                delete bytes;
                return -1;
            }
            writer->flush();
            written = bytes->getMemoryBlock();
        }
        return (juce::int64) written.getSize();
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

    // OPENs the saved tape, the only one in the menu: true once track 1's chip shows its take.
    ::testing::AssertionResult openOnlySavedTape (const juce::String& window)
    {
        if (! openMenuAt (window, designToScreen (windowGeometry (window), openKey)))
            return ::testing::AssertionFailure() << "OPEN showed no menu";
        // (Return again while the menu still shows: a key the display lost must not end the test.)
        if (! walkMenu (window, { "Down" }))
            return ::testing::AssertionFailure() << "the menu did not take the Down key";
        for (int attempt = 0; attempt < 3 && ! showingMenus().isEmpty(); ++attempt)
        {
            focusWindow (window);
            typeKeys ({ "Return" });
            waitFor ([] { return showingMenus().isEmpty(); }, 10000);
        }
        if (waitForPixel (window, deckPoints::track1Chip, [] (juce::Colour col) { return col.getSaturation() < 0.2f && col.getBrightness() > 0.7f; }))
            return ::testing::AssertionSuccess();
        screenshot ("root", "e2e-file-size-limit-not-opened.png");
        return ::testing::AssertionFailure() << "the saved tape did not open (see e2e-file-size-limit-not-opened.png)";
    }

    // Records the tone onto the armed tracks from where the tape stands, for the given seconds of
    // the JACK server's clock, and stops.
    ::testing::AssertionResult recordFor (const juce::String& window, JackPeer& peer, double seconds)
    {
        focusWindow (window);
        if (! pressRecUntilLit (window))
            return ::testing::AssertionFailure() << "the REC lamp did not light";
        if (! peer.waitForFrames ((juce::int64) (peer.rate * seconds)))
            return ::testing::AssertionFailure() << "the JACK clock stood still";
        pressKey (window, "space");
        if (! waitForPixel (window, deckPoints::recLamp, [] (juce::Colour col) { return ! lit (col); }))
            return ::testing::AssertionFailure() << "the REC lamp stayed lit";
        return ::testing::AssertionSuccess();
    }

    // The program has a file open in the folder: the split writes its stems there (unnamed
    // until they are whole, they show only among the process's open files).
    bool writesInto (juce::int64 pid, const juce::File& folder)
    {
        const auto prefix = folder.getFullPathName() + "/";
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/fd"), false, "*"))
            if (entry.getFile().getLinkedTarget().getFullPathName().startsWith (prefix))
                return true;
        return false;
    }

    bool anyTemporaryStem (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*"))
            if (entry.getFile().existsAsFile()
                && platform::FileReplacement::isTemporaryName (entry.getFile().getFileName().toStdString()))
                return true;
        return false;
    }
}

TEST (TapeSessionE2E, RecordSaveNewOpenPlayAndSplit)
{
    // A server of its own: the window shows before the program's client is active, and the
    // tone would be connected to another test's program on a shared server.
    PrivateJackServer server ("vzd-e2e");
    ASSERT_TRUE (server.start());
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
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return peer.connectToProgramInputs() > 0; }, 120000)) << "the program opened no JACK inputs";
    ASSERT_TRUE (deckShown (window, program));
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

    // A second take on track 1, not saved: NEW asks; a click on NEW RIRI clears the tape.
    const auto recordUnsaved = [&]
    {
        keys ({ "r" });
        ASSERT_TRUE (waitForPixel (window, deckPoints::recLamp, lit)) << "the REC lamp did not light";
        ASSERT_TRUE (peer.waitForFrames ((juce::int64) (peer.rate * 0.5)));
        keys ({ "space" });
    };
    recordUnsaved();
    click (newKey);
    juce::String question;
    ASSERT_TRUE (waitFor ([&] { question = findExactWindow ("New tape?"); return question.isNotEmpty(); }, 120000)) << "NEW asked nothing";
    ASSERT_TRUE (clickFirstOfTwoAnswers (question)) << "the question never mapped";
    ASSERT_TRUE (waitFor ([&] { return findExactWindow ("New tape?").isEmpty(); }, 120000));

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

    // OPEN the long tape (second in the menu); this time the tape holds a take that is not
    // saved, so it asks.
    click (armTrack1);
    ASSERT_TRUE (waitForPixel (window, deckPoints::armTrack1Face, lit)) << "ARM did not light";
    recordUnsaved();
    ASSERT_TRUE (openMenu (openKey)) << "OPEN showed no menu";
    keys ({ "Down", "Down", "Return" });
    ASSERT_TRUE (waitFor ([&] { question = findExactWindow ("Open LONG TAPE?"); return question.isNotEmpty(); }, 120000)) << "opening asked nothing";
    ASSERT_TRUE (clickFirstOfTwoAnswers (question)) << "the question never mapped";
    ASSERT_TRUE (waitFor ([&] { return findExactWindow ("Open LONG TAPE?").isEmpty(); }, 120000));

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
    ASSERT_TRUE (waitFor ([&] { return writesInto (program.pid, stems); }, 60000)) << "the split never started";
    keys ({ "Escape" });
    ASSERT_TRUE (waitFor ([&] { return ! writesInto (program.pid, stems); }, 60000));
    EXPECT_FALSE (anyTemporaryStem (stems));
    for (auto name : { "DRUMS", "BASS", "VOCALS", "INSTR" })
        EXPECT_FALSE (stems.getChildFile ("mix_" + juce::String (name) + ".wav").exists()) << name;
    EXPECT_TRUE (desktop.calls().empty());

    // Again, to the end: four stems, and the file manager is asked to show them.
    ASSERT_TRUE (startSplit()) << "SPLIT showed no menu";
    ASSERT_TRUE (waitFor ([&] { return writesInto (program.pid, stems); }, 60000)) << "the second split never started";
    ASSERT_TRUE (waitFor ([&]
    {
        for (auto name : { "DRUMS", "BASS", "VOCALS", "INSTR" })
            if (! stems.getChildFile ("mix_" + juce::String (name) + ".wav").existsAsFile())
                return false;
        return ! writesInto (program.pid, stems);
    }, 120000)) << "the stems were not written";
    EXPECT_FALSE (anyTemporaryStem (stems));
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    EXPECT_EQ (desktop.calls()[0].args, juce::StringArray (stems.getFullPathName()));
    EXPECT_EQ (desktop.calls()[0].stdOut, "/dev/null");
    // The program ignores the signal for a write past a file-size limit; what it starts gets every
    // signal's default action back (glibc's own thread signals, 32 and 33, aside).
    EXPECT_EQ (desktop.calls()[0].ignoredSignals & ~0x180000000ull, 0u)
        << juce::String::toHexString ((juce::int64) desktop.calls()[0].ignoredSignals);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> bass (wav.createReaderFor (stems.getChildFile ("mix_BASS.wav").createInputStream().release(), true));
    ASSERT_NE (bass, nullptr);
    EXPECT_NEAR ((double) bass->lengthInSamples / bass->sampleRate, 240.0, 0.5);

    screenshot ("root", "deck-session-e2e.png");

    // The window goes with a SIGTERM as with any program; what matters here is done.
    kill (program.pid, SIGTERM);
    EXPECT_TRUE (program.waitForExit (20000));
}

// A file-size limit (a session's "ulimit -f", a container's, a quota tool's) smaller than a take:
// SAVE cannot write the take. The program does not end: it shows why in its warning box, the tape
// saved earlier in that folder stays as it was with nothing half-written beside it, and the take
// is still there to save once the limit allows it. The system cuts short a write that crosses the
// limit and answers one that starts at it (or past it) with its signal, whose default action ends
// the process: both are met here, a limit a block of the take's samples (65536 of them, after the
// header) ends on exactly, and one inside a block.
TEST (TapeSessionE2E, ASaveBeyondTheFileSizeLimitFailsAndTheTakeLivesOn)
{
    PrivateJackServer server ("vzd-e2e");   // see RecordSaveNewOpenPlayAndSplit
    ASSERT_TRUE (server.start());
    JackPeer peer;
    ASSERT_TRUE (peer.open()) << "no JACK server";
    const auto header = monoFloatWavHeaderBytes (peer.rate);
    ASSERT_GT (header, 0);

    // Above 1 MiB, so that whatever the libraries the program uses write (JACK's shared
    // metadata store included, a few hundred KiB) still fits; below ten seconds of a 32-bit take.
    constexpr juce::int64 blockBytes = 65536 * 4;
    struct Case { const char* what; juce::int64 limit; };
    const Case cases[] = {
        { "a limit the fourth block ends on", header + 4 * blockBytes },
        { "a limit inside the fifth block", header + 4 * blockBytes + blockBytes / 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempDir home;
        const auto folder = home.dir.getChildFile ("Music/VAZI DODU/SHORT TAPE");
        writeShortTape (folder);
        const auto saved = folderContents (folder);
        ASSERT_EQ (saved.size(), 2u) << names (saved);

        Program program;
        ASSERT_TRUE (program.start (home.dir, {}, c.limit));
        juce::String window;
        ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
        ASSERT_TRUE (waitFor ([&] { return peer.connectToProgramInputs() > 0; }, 120000)) << "the program opened no JACK inputs";
        ASSERT_TRUE (deckShown (window, program));
        const auto geometry = windowGeometry (window);
        ASSERT_GT (geometry.getWidth(), 0);
        focusWindow (window);

        ASSERT_TRUE (openOnlySavedTape (window));

        // Ten seconds of the tone over track 1's take.
        focusWindow (window);
        clickAt (designToScreen (geometry, armTrack1));
        ASSERT_TRUE (waitForPixel (window, deckPoints::armTrack1Face, lit)) << "ARM did not light";
        ASSERT_TRUE (recordFor (window, peer, 10.0));

        // Ctrl+S: the take does not fit under the limit. The keys are let go only once the box
        // holds the focus, as a person's often are (and as a loaded machine leaves those of a
        // test): their release goes to the box.
        ASSERT_TRUE (holdKey (window, "ctrl+s")) << "the deck never had the focus";
        juce::String box;
        const bool boxOrEnd = waitFor ([&] { box = findExactWindow ("SAVE failed"); return box.isNotEmpty() || program.waitForExit (0); }, 60000);
        if (box.isNotEmpty())
        {
            EXPECT_TRUE (waitFor ([&] { return hasDisplayFocus (box); }, 120000)) << "the box never had the focus";
        }
        releaseKey ("ctrl+s");
        ASSERT_TRUE (boxOrEnd) << "the save neither failed nor ended the program";
        ASSERT_TRUE (box.isNotEmpty()) << "the program ended, exit code " << program.exitCode;
        // (its picture once it shows and has painted its dark face)
        EXPECT_TRUE (waitFor ([&]
        {
            const auto g = windowGeometry (box);
            const auto face = pixelAt (box, { g.getWidth() - 12, g.getHeight() / 2 });
            return run ({ "xprop", "-id", box, "WM_STATE" }).contains ("Normal") && face.isOpaque() && face.getBrightness() < 0.4f;
        }, 120000));
        EXPECT_TRUE (screenshot ("root", "e2e-save-beyond-file-size-limit-" + juce::String (1 + (int) (&c - cases)) + ".png"));
        EXPECT_FALSE (program.waitForExit (0)) << "the program ended, exit code " << program.exitCode;
        const auto afterFailure = folderContents (folder);
        EXPECT_TRUE (afterFailure == saved) << "the saved tape changed: " << names (afterFailure);

        // The box answered with Escape, the limit lifted: once the box has gone and the deck has
        // the keyboard back (the window manager gives it, as to a person who closed the box),
        // Ctrl+S saves the same take, the tone in it.
        ASSERT_TRUE (pressKey (box, "Escape")) << "the box never had the focus";
        ASSERT_TRUE (waitFor ([] { return findExactWindow ("SAVE failed").isEmpty(); }, 120000)) << "the box stayed";
        ASSERT_TRUE (waitFor ([&] { return hasDisplayFocus (window); }, 120000))
            << "the deck did not get the keyboard back; the focus is on " << run ({ "xdotool", "getwindowfocus" });
        struct rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
        ASSERT_EQ (::prlimit (program.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
        ASSERT_TRUE (pressKey (window, "ctrl+s"));
        const auto json = folder.getChildFile ("project.json");
        ASSERT_TRUE (waitFor ([&] { return json.loadFileAsString() != saved.at ("project.json").toString(); }, 60000))
            << "the second save wrote no project.json";
        EXPECT_TRUE (findExactWindow ("SAVE failed").isEmpty());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (folder.getChildFile ("track1_raw.wav").createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_GT (folder.getChildFile ("track1_raw.wav").getSize(), c.limit);
        juce::AudioBuffer<float> take (1, (int) reader->lengthInSamples);
        reader->read (&take, 0, take.getNumSamples(), 0, true, false);
        EXPECT_NEAR (take.getMagnitude (0, take.getNumSamples() / 4, take.getNumSamples() / 2), 0.5f, 0.05f);

        ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
        ASSERT_TRUE (program.waitForExit (20000));
        EXPECT_EQ (program.exitCode, 0);
        // its window gone from the display before the next case looks for one
        ASSERT_TRUE (waitFor ([] { return findWindows().isEmpty(); }, 120000));
    }
}

// The limit falls in the last bytes of the take's file, which a buffered file stream writes out
// only as it closes, where a short write was once missed (a 24-bit take goes out in small pieces,
// so its last ones are always in the buffer then): the take's file cut short replaced the saved
// one, SAVE said "Saved", and the take was lost at the next OPEN. Now the whole SAVE fails,
// the takes and project.json saved before stay byte for byte, and the take recorded since is
// still unsaved: closing the window asks about it.
TEST (TapeSessionE2E, ASaveWhoseTakeEndsBeyondTheFileSizeLimitFailsAndClosingStillAsks)
{
    PrivateJackServer server ("vzd-e2e");   // see RecordSaveNewOpenPlayAndSplit
    ASSERT_TRUE (server.start());
    JackPeer peer;
    ASSERT_TRUE (peer.open()) << "no JACK server";
    TempDir home;
    const auto folder = home.dir.getChildFile ("Music/VAZI DODU/SHORT TAPE");
    writeShortTape (folder, 1);

    Program program;
    ASSERT_TRUE (program.start (home.dir));
    juce::String window;
    ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
    ASSERT_TRUE (waitFor ([&] { return peer.connectToProgramInputs() > 0; }, 120000)) << "the program opened no JACK inputs";
    ASSERT_TRUE (deckShown (window, program));
    focusWindow (window);
    ASSERT_TRUE (openOnlySavedTape (window));

    // Ten seconds of the tone on track 1, saved without a limit.
    focusWindow (window);
    clickAt (designToScreen (windowGeometry (window), armTrack1));
    ASSERT_TRUE (waitForPixel (window, deckPoints::armTrack1Face, lit)) << "ARM did not light";
    ASSERT_TRUE (recordFor (window, peer, 10.0));
    const auto json = folder.getChildFile ("project.json");
    const auto firstJson = json.loadFileAsString();
    pressKey (window, "ctrl+s");
    // The save is over once project.json (its last file) is new and its journal gone: between the
    // two the folder is synced, which may take a while on a busy machine, and the journal stands.
    const auto journal = folder.getChildFile (".changes_pending");
    ASSERT_TRUE (waitFor ([&] { return json.loadFileAsString() != firstJson && ! journal.exists(); }, 60000))
        << "the first save did not finish";
    const auto saved = folderContents (folder);
    const auto takeBytes = folder.getChildFile ("track1_raw.wav").getSize();
    ASSERT_GT (takeBytes, (juce::int64) (peer.rate * 3 * 9));

    // Two seconds more over the start of the take: its length stays, its first seconds change.
    focusWindow (window);
    pressKey (window, "Return");
    ASSERT_TRUE (recordFor (window, peer, 2.0));

    // The limit in the last kilobyte of the take's file.
    struct rlimit limit { (rlim_t) (takeBytes - 1000), RLIM_INFINITY };
    ASSERT_EQ (::prlimit (program.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    pressKey (window, "ctrl+s");
    juce::String box;
    ASSERT_TRUE (waitFor ([&] { box = findExactWindow ("SAVE failed"); return box.isNotEmpty() || program.waitForExit (0); }, 60000))
        << "the save did not fail (project.json " << (json.loadFileAsString() == saved.at ("project.json").toString() ? "as it was" : "rewritten")
        << ", track1_raw.wav " << folder.getChildFile ("track1_raw.wav").getSize() << " of " << takeBytes << " bytes)";
    ASSERT_TRUE (box.isNotEmpty()) << "the program ended, exit code " << program.exitCode;
    EXPECT_TRUE (waitFor ([&] { return run ({ "xprop", "-id", box, "WM_STATE" }).contains ("Normal"); }, 120000));
    EXPECT_TRUE (screenshot ("root", "e2e-save-take-tail-beyond-file-size-limit.png"));
    const auto afterFailure = folderContents (folder);
    EXPECT_TRUE (afterFailure == saved) << "the saved tape changed: " << names (afterFailure);
    pressKey (box, "Escape");
    ASSERT_TRUE (waitFor ([] { return findExactWindow ("SAVE failed").isEmpty(); }, 120000)) << "the box stayed";

    // The take recorded since the save is still unsaved: closing asks first.
    run ({ "wmctrl", "-i", "-c", window });
    juce::String question;
    ASSERT_TRUE (waitFor ([&] { question = findExactWindow ("Quit VAZI DODU?"); return question.isNotEmpty(); }, 120000))
        << "closing asked nothing";
    EXPECT_FALSE (program.waitForExit (0)) << "the program ended, exit code " << program.exitCode;
    EXPECT_TRUE (folderContents (folder) == saved);

    ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (20000));
    ASSERT_TRUE (waitFor ([] { return findWindows().isEmpty(); }, 120000));
}

// SAVE & QUIT chosen while a stem split runs (the question brought by the session's SIGTERM, or
// by the close button): the split goes on to its end, then the tape is saved and the program
// ends by itself. The quit used to be lost in some runs: the answer came from inside the split's
// own message loop, and the program then sat idle with the tape saved, never ending.
TEST (TapeSessionE2E, SaveAndQuitAskedDuringASplitSavesAfterItAndEnds)
{
    PrivateJackServer server ("vzd-e2e");   // see RecordSaveNewOpenPlayAndSplit
    ASSERT_TRUE (server.start());
    JackPeer peer;
    ASSERT_TRUE (peer.open()) << "no JACK server";

    struct Case
    {
        const char* name;
        std::function<void (Program&, const juce::String& window)> ask;
    };
    const Case cases[] = {
        { "SIGTERM", [] (Program& p, const juce::String&) { ::kill (p.pid, SIGTERM); } },
        { "close button", [] (Program&, const juce::String& window) { run ({ "wmctrl", "-i", "-c", window }); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir home;
        const auto projects = home.dir.getChildFile ("Music/VAZI DODU");
        writeLongTape (projects.getChildFile ("LONG TAPE"));
        const auto json = projects.getChildFile ("LONG TAPE/project.json");
        const auto before = json.loadFileAsString();

        Program program;
        ASSERT_TRUE (program.start (home.dir));
        juce::String window;
        ASSERT_TRUE (waitFor ([&] { window = findWindowOf (program); return window.isNotEmpty(); }, 120000)) << "the window never showed";
        ASSERT_TRUE (waitFor ([&] { return peer.connectToProgramInputs() > 0; }, 120000)) << "the program opened no JACK inputs";
        ASSERT_TRUE (deckShown (window, program));
        focusWindow (window);
        const auto geometry = windowGeometry (window);

        // The long tape opened, and a take of the tone on track 2 that is not saved.
        ASSERT_TRUE (openMenuAt (window, designToScreen (geometry, openKey))) << "OPEN showed no menu";
        typeKeys ({ "Down", "Return" });
        ASSERT_TRUE (waitForPixel (window, deckPoints::track1Chip, [] (juce::Colour col) { return col.getSaturation() < 0.2f && col.getBrightness() > 0.7f; }))
            << "the long tape did not open";
        focusWindow (window);
        const juce::Point<float> armTrack2 { armTrack1.x + 120.0f, armTrack1.y };
        clickAt (designToScreen (geometry, armTrack2));
        ASSERT_TRUE (waitForPixel (window, { deckPoints::armTrack1Face.x + 120.0f, deckPoints::armTrack1Face.y }, lit)) << "ARM did not light";
        ASSERT_TRUE (recordFor (window, peer, 0.5));

        // SPLIT the mix; the quit is asked while the stems are being written.
        const auto stems = projects.getChildFile ("LONG TAPE/SPLIT");
        ASSERT_TRUE (openMenuAt (window, designToScreen (geometry, splitChip))) << "SPLIT showed no menu";
        typeKeys ({ "Down", "Return" });
        ASSERT_TRUE (waitFor ([&] { return writesInto (program.pid, stems); }, 60000)) << "the split never started";
        c.ask (program, window);
        juce::String question;
        ASSERT_TRUE (waitFor ([&] { question = findExactWindow ("Quit VAZI DODU?"); return question.isNotEmpty() || program.waitForExit (0); }, 120000));
        ASSERT_TRUE (question.isNotEmpty()) << "the program ended without asking, exit code " << program.exitCode;
        ASSERT_TRUE (pressKey (question, "Return"));   // SAVE & QUIT, the first button
        ASSERT_TRUE (waitFor ([] { return findExactWindow ("Quit VAZI DODU?").isEmpty(); }, 120000)) << "the question stayed";
        // (The answer came while the split still ran: the save and the quit wait for it.)
        EXPECT_TRUE (writesInto (program.pid, stems)) << "the split ended before the answer; the case proves nothing";

        ASSERT_TRUE (waitFor ([&]
        {
            for (auto name : { "DRUMS", "BASS", "VOCALS", "INSTR" })
                if (! stems.getChildFile ("mix_" + juce::String (name) + ".wav").existsAsFile())
                    return false;
            return ! writesInto (program.pid, stems) || program.waitForExit (0);
        }, 300000)) << "the stems were not written";
        const bool ended = program.waitForExit (60000);
        if (! ended)
            screenshot ("root", "e2e-save-and-quit-during-split-stays.png");
        ASSERT_TRUE (ended) << "the program never ended after SAVE & QUIT";
        EXPECT_EQ (program.exitCode, 0);
        EXPECT_NE (json.loadFileAsString(), before) << "the tape was not saved";
        EXPECT_TRUE (projects.getChildFile ("LONG TAPE/track2_raw.wav").existsAsFile());
        for (auto name : { "DRUMS", "BASS", "VOCALS", "INSTR" })
            EXPECT_TRUE (stems.getChildFile ("mix_" + juce::String (name) + ".wav").existsAsFile()) << name;
        EXPECT_FALSE (anyTemporaryStem (stems));
    }
}
