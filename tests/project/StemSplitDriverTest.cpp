/*
 * Tests TapeProject's stem-split driver runStemSplit and the entry points splitTrack, splitMix and
 * save with autoSplit. runStemSplit keeps the message loop running while the split works, so
 * timers can fire during it. The tests check that it refuses a second split while splitRunning is
 * set, maps progress into the caller's range with a text, obeys cancelSplit, and ends cleanly when
 * the project is destroyed. SplitDriverFixture gives each test a temporary projects folder,
 * settings pointing at it, a TapeProject and the Demo tape folder. Ticker runs actions from the
 * message loop's timer while a split is under way, and SplitEntryFixture also checks the print and
 * bounce steps before the split and each refusal's text.
 */
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace
{
    // The exact text every entry point returns while a split is already running.
    const juce::String busyText = "A stem split is still running. Wait for it to finish or cancel it first.";
    const char* const stemNames[] = { "DRUMS", "BASS", "VOCALS", "INSTR" };

    // A mono 16-bit source of the given length: a tone with clicks, enough to give every stem audio.
    bool writeSource (const juce::File& file, double seconds, double rate = 48000.0)
    {
        // The length is truncated to whole samples. For example, 0.05 s at 48 kHz gives 2400
        // samples, too short for the split.
        const int n = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (1, n);
        for (int i = 0; i < n; ++i)
            audio.setSample (0, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)
                                       + (i % 12000 < 50 ? 0.5f : 0.0f));
        // Deleted first because a juce FileOutputStream writes after any existing content.
        file.deleteFile();
        auto out = std::make_unique<juce::FileOutputStream> (file);
        if (out->failedToOpen())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 16, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream from here on; its destructor finishes the file when the
        // function returns.
        out.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, n);
    }

    // Name -> content of every file in a folder.
    std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        // Unlike the snapshot in the separation tests, sub-folders get no marker here, so only
        // their names are compared.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            juce::MemoryBlock content;
            entry.getFile().loadFileAsData (content);
            files[entry.getFile().getFileName()] = content;
        }
        return files;
    }

    // One progress call: the fraction in the caller's range and the status text.
    struct Report { float fraction; juce::String text; };

    // Calls fn on each tick of the message loop's timer.
    struct Ticker : juce::Timer
    {
        // The timer starts at construction, every 5 ms by default. Callbacks come only while the
        // message loop runs, which means inside a split that is waiting.
        explicit Ticker (std::function<void (int tick)> f, int ms = 5) : fn (std::move (f)) { startTimer (ms); }
        // Stopped in the destructor, so fn never runs after the test's captured locals are gone.
        ~Ticker() override { stopTimer(); }
        // The tick count starts at 1 on the first callback.
        void timerCallback() override { fn (++ticks); }
        std::function<void (int)> fn;
        int ticks = 0;
    };

    struct SplitDriverFixture : ::testing::Test
    {
        vzdtest::TempDir projects;
        Settings settings;
        TapeEngine engine { nullptr };
        std::unique_ptr<TapeProject> project;
        std::vector<Report> reports;

        juce::File tape() const { return projects.dir.getChildFile ("Demo"); }
        juce::File stems() const { return tape().getChildFile ("SPLIT"); }

        // Points the project at the temporary folder and creates the Demo tape folder that the
        // driver tests split into.
        void SetUp() override
        {
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            project = std::make_unique<TapeProject> (engine, settings);
            tape().createDirectory();
        }

        // Records each report, then passes it to also, which lets a test cancel or count once a
        // given report arrives.
        ProgressCallback collect (std::function<void (const Report&)> also = {})
        {
            return [this, also] (float f, const juce::String& t)
            {
                reports.push_back ({ f, t });
                if (also)
                    also (reports.back());
            };
        }

        // Stems of an earlier split, each with its own content.
        void writeEarlierStems()
        {
            // Each file holds its own text, so a snapshot shows whether any stem was replaced.
            stems().createDirectory();
            for (auto* s : stemNames)
                stems().getChildFile (juce::String ("mix_") + s + ".wav").replaceWithText (juce::String ("earlier ") + s);
        }

        // A source long enough that a split cannot end on its own within the test's cancel.
        juce::File longSource()
        {
            auto f = tape().getChildFile ("mix.wav");
            // 120 seconds of audio.
            EXPECT_TRUE (writeSource (f, 120.0));
            return f;
        }
    };
}

TEST_F (SplitDriverFixture, SplitsWhileTheMessageLoopRunsAndRefusesASecondSplit)
{
    // long enough (a few hundred ms of work) that the 1 ms timer surely fires inside the split
    auto source = tape().getChildFile ("mix.wav");
    ASSERT_TRUE (writeSource (source, 20.0));

    juce::String second;
    bool runningSeen = false;
    // On the first tick, while the split runs, this records splitRunning and tries a second split,
    // which must return busyText at once.
    Ticker ticker ([&] (int tick)
    {
        if (tick == 1)
        {
            runningSeen = project->splitRunning;
            second = project->runStemSplit (source, stems(), {}, 0.0f, 1.0f);
        }
    }, 1);

    const auto result = project->runStemSplit (source, stems(), collect(), 0.0f, 1.0f);

    EXPECT_EQ (result, "");
    ASSERT_GE (ticker.ticks, 1) << "the timer never fired while the split ran";
    EXPECT_TRUE (runningSeen);
    EXPECT_EQ (second, busyText);
    EXPECT_FALSE (project->splitRunning);
    // Once the split returns, the job is released and the flag cleared.
    EXPECT_EQ (project->splitJob, nullptr);

    ASSERT_EQ (project->lastSplitFiles.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto f = stems().getChildFile (juce::String ("mix_") + stemNames[i] + ".wav");
        EXPECT_EQ (project->lastSplitFiles[i], f.getFullPathName());
        EXPECT_TRUE (f.existsAsFile());
    }
    EXPECT_EQ (snapshot (stems()).size(), 4u) << "nothing but the four stems in SPLIT";
}

TEST_F (SplitDriverFixture, ProgressMapsOntoTheCallersRangeInStepsOfAtLeastOnePercent)
{
    auto source = tape().getChildFile ("track3_FX.wav");
    ASSERT_TRUE (writeSource (source, 3.0));

    // Progress is mapped onto 0.2..1.0, so the split's start is reported as 0.2.
    ASSERT_EQ (project->runStemSplit (source, stems(), collect(), 0.2f, 1.0f), "");

    ASSERT_GE (reports.size(), 2u);
    EXPECT_FLOAT_EQ (reports.front().fraction, 0.2f);
    for (size_t i = 0; i < reports.size(); ++i)
    {
        EXPECT_EQ (reports[i].text, "Splitting track3_FX.wav into DRUMS / BASS / VOCALS / INSTR...");
        EXPECT_GE (reports[i].fraction, 0.2f);
        EXPECT_LE (reports[i].fraction, 1.0f);
        // after the opening report and the loop's first one (which always passes), each report
        // is at least 1 % of the split further on: 0.8 % of the caller's bar
        if (i >= 2)
        {
            // 1 % of the split is 0.008 of a 0.8-wide range. The 1e-5 allows for float rounding.
            EXPECT_GE (reports[i].fraction - reports[i - 1].fraction, 0.01f * 0.8f - 1e-5f) << i;
        }
    }
    EXPECT_EQ (project->lastSplitFiles[0], stems().getChildFile ("track3_FX_DRUMS.wav").getFullPathName());
}

TEST_F (SplitDriverFixture, SeparationErrorsComeBackUnchangedAndKeepTheLastSplit)
{
    // Preset so the test can show a failed split leaves the previous result in place.
    project->lastSplitFiles = { "earlier" };
    auto shortFile = tape().getChildFile ("short.wav");
    ASSERT_TRUE (writeSource (shortFile, 0.05));

    struct Case { juce::File source; const char* error; };
    for (auto c : { Case { tape().getChildFile ("missing.wav"), "Couldn't read that audio file" },
                    Case { shortFile, "Source too short to split" } })
    {
        EXPECT_EQ (project->runStemSplit (c.source, stems(), collect(), 0.0f, 1.0f), c.error);
        EXPECT_FALSE (project->splitRunning);
        EXPECT_EQ (project->splitJob, nullptr);
        EXPECT_EQ (project->lastSplitFiles, juce::StringArray { "earlier" });
    }
}

TEST_F (SplitDriverFixture, CancelLeavesEarlierStemsAndNoTemporaryFiles)
{
    auto source = longSource();
    writeEarlierStems();
    const auto before = snapshot (stems());
    project->lastSplitFiles = { "earlier" };

    // Esc on the deck: cancel through the project once the split has made some progress
    const auto result = project->runStemSplit (source, stems(), collect ([&] (const Report& r)
    {
        // Cancels as soon as a report beyond the start arrives.
        if (r.fraction > 0.0f)
            project->cancelSplit();
    }), 0.0f, 1.0f);

    EXPECT_EQ (result, "Cancelled");
    // The earlier stems are byte-for-byte unchanged and no temporary file remains.
    EXPECT_EQ (snapshot (stems()), before);
    EXPECT_EQ (project->lastSplitFiles, juce::StringArray { "earlier" });
    EXPECT_FALSE (project->splitRunning);
    EXPECT_EQ (project->splitJob, nullptr);

    // the next split runs normally
    auto shortSource = tape().getChildFile ("take.wav");
    ASSERT_TRUE (writeSource (shortSource, 1.0));
    EXPECT_EQ (project->runStemSplit (shortSource, stems(), {}, 0.0f, 1.0f), "");
}

TEST_F (SplitDriverFixture, CancelFromATimerWhileTheSplitWaitsInTheMessageLoop)
{
    auto source = longSource();
    writeEarlierStems();
    const auto before = snapshot (stems());

    // Cancels on every 5 ms tick. This works only because runStemSplit keeps the message loop
    // running while it waits.
    Ticker esc ([&] (int) { project->cancelSplit(); });
    EXPECT_EQ (project->runStemSplit (source, stems(), {}, 0.0f, 1.0f), "Cancelled");
    EXPECT_EQ (snapshot (stems()), before);
}

TEST_F (SplitDriverFixture, CancelWithoutASplitDoesNothing)
{
    // With no split running, the flag and job must stay as they were.
    project->cancelSplit();
    EXPECT_FALSE (project->splitRunning);
    EXPECT_EQ (project->splitJob, nullptr);
}

TEST_F (SplitDriverFixture, ProjectDeletedWhileTheSplitWaitsEndsTheSplitAndTouchesNothing)
{
    auto source = longSource();
    writeEarlierStems();
    const auto before = snapshot (stems());

    // shutdown: the project goes while its split waits in the message loop
    Ticker shutdown ([&] (int) { project.reset(); });
    // The pointer is taken before the call because the timer resets project while runStemSplit is
    // still running.
    auto* p = project.get();
    const auto result = p->runStemSplit (source, stems(), {}, 0.0f, 1.0f);

    EXPECT_EQ (result, "Cancelled");
    EXPECT_EQ (project, nullptr);
    EXPECT_EQ (snapshot (stems()), before) << "the split thread ended and left no temporary file";
}

TEST_F (SplitDriverFixture, OffTheMessageThreadTheDriverPollsAndPostsProgress)
{
    auto source = tape().getChildFile ("mix.wav");
    ASSERT_TRUE (writeSource (source, 1.0));

    std::atomic<bool> finished { false };
    juce::String result;
    // runStemSplit is called from a worker thread here, while the main thread runs the message
    // loop until it returns.
    std::thread worker ([&]
    {
        result = project->runStemSplit (source, stems(), collect(), 0.0f, 1.0f);
        finished = true;
    });
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return finished.load(); }, 60000));
    worker.join();
    // the reports were posted to the message thread
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! reports.empty(); }, 60000));

    EXPECT_EQ (result, "");
    EXPECT_EQ (project->lastSplitFiles.size(), 4);
    ASSERT_FALSE (reports.empty());
    // The first posted report is the start of the 0..1 range.
    EXPECT_FLOAT_EQ (reports.front().fraction, 0.0f);
}

//==============================================================================
namespace
{
    // The separator the refusal and error messages below are built with.
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    juce::AudioBuffer<float> takeAudio (double seconds)
    {
        // Mono at 48 kHz, a sine advancing 0.03 rad per sample, with clicks like writeSource's.
        const int n = (int) (seconds * 48000.0);
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 0.3f * std::sin ((float) i * 0.03f) + (i % 12000 < 50 ? 0.5f : 0.0f));
        return b;
    }

    // Returns an empty buffer if the file cannot be read.
    juce::AudioBuffer<float> readAll (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
        juce::AudioBuffer<float> b;
        if (r != nullptr)
        {
            b.setSize ((int) r->numChannels, (int) r->lengthInSamples);
            r->read (&b, 0, b.getNumSamples(), 0, true, true);
        }
        return b;
    }

    // A 10-track tape named Demo in an empty projects folder.
    // Unlike the driver fixture, the tape's folder does not exist yet: the entry points make it.
    struct SplitEntryFixture : SplitDriverFixture
    {
        void SetUp() override
        {
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            // Ten tracks, so only indices 0..9 are valid for splitTrack.
            engine.setTrackCount (10);
            project = std::make_unique<TapeProject> (engine, settings);
            project->name = "Demo";
        }

        // Returns the first report whose text starts with prefix, or null if none does.
        const Report* firstStartingWith (const juce::String& prefix) const
        {
            for (auto& r : reports)
                if (r.text.startsWith (prefix))
                    return &r;
            return nullptr;
        }
    };
}

TEST_F (SplitEntryFixture, SplitTrackPrintsTheTakeIntoSplitAndSplitsIt)
{
    const auto audio = takeAudio (2.0);
    // Track index 2, which messages and file names call track 3.
    engine.writeTrack (2, audio);

    ASSERT_EQ (project->splitTrack (2, collect()), "");

    const auto printed = stems().getChildFile ("track3_FX.wav");
    const auto printedAudio = readAll (printed);
    ASSERT_EQ (printedAudio.getNumSamples(), audio.getNumSamples());
    // Every 997th sample must match exactly, because with an empty chain the printed file is the
    // take itself.
    for (int i = 0; i < audio.getNumSamples(); i += 997)
        ASSERT_EQ (printedAudio.getSample (0, i), audio.getSample (0, i)) << "an empty chain prints the take as it is";

    ASSERT_EQ (project->lastSplitFiles.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (project->lastSplitFiles[i],
                   stems().getChildFile (juce::String ("track3_FX_") + stemNames[i] + ".wav").getFullPathName());

    ASSERT_GE (reports.size(), 4u);
    // Printing takes 0..0.1, writing the print 0.1..0.2, and the split starts at 0.2.
    EXPECT_EQ (reports[0].fraction, 0.0f);
    EXPECT_EQ (reports[0].text, "Printing track 3 FX...");
    EXPECT_FLOAT_EQ (reports[1].fraction, 0.1f);
    EXPECT_EQ (reports[1].text, "Writing SPLIT/track3_FX.wav...");
    EXPECT_FLOAT_EQ (reports[2].fraction, 0.2f);
    EXPECT_EQ (reports[2].text, "Splitting track3_FX.wav into DRUMS / BASS / VOCALS / INSTR...");
    EXPECT_EQ (reports.back().fraction, 1.0f);
    EXPECT_EQ (reports.back().text, "Split track 3 into 4 stems in " + stems().getFullPathName());
    // The split makes the tape's folder the project's folder in use.
    EXPECT_EQ (project->folderInUse, tape());
}

TEST_F (SplitEntryFixture, SplitTrackRefusals)
{
    engine.writeTrack (0, takeAudio (0.5));

    // Indices 10 and -1 are outside 0..9. Index 1 exists but holds no take.
    EXPECT_EQ (project->splitTrack (10, {}), "No such track.");
    EXPECT_EQ (project->splitTrack (-1, {}), "No such track.");
    EXPECT_EQ (project->splitTrack (1, {}), "Track 2 is empty" + dash + "record a take first.");

    // Setting the flag directly makes both entry points refuse with busyText.
    project->splitRunning = true;
    EXPECT_EQ (project->splitTrack (0, {}), busyText);
    EXPECT_EQ (project->splitMix ({}), busyText);
    project->splitRunning = false;

    // A rate of 0 makes splitTrack refuse with the no-device message.
    engine.sampleRate = 0.0;
    EXPECT_EQ (project->splitTrack (0, {}), "No audio device" + dash + "open SETUP and pick a device first.");
    engine.sampleRate = 48000.0;
    // None of the refusals above may create the tape folder.
    EXPECT_FALSE (tape().exists()) << "nothing written by a refused split";

    // "SPLIT" in the tape's own folder taken by a plain file
    juce::String notice;
    // Creates the tape folder so a plain file can take SPLIT's place inside it.
    ASSERT_EQ (project->prepareSaveFolder (notice), tape());
    stems().replaceWithText ("not a folder");
    EXPECT_EQ (project->splitTrack (0, {}), "Couldn't create the stem folder:\n" + stems().getFullPathName());
}

// Something at the name of the split's journal in SPLIT (an empty folder will do) stops the split
// and a SAVE that would split, each naming it, with SPLIT as it was; once it is gone both run.
TEST_F (SplitEntryFixture, WhatStandsAtTheSplitsJournalStopsItAndIsNamed)
{
    engine.writeTrack (0, takeAudio (2.0));
    ASSERT_EQ (project->splitMix ({}), "");
    // The journal's name inside SPLIT. An empty folder there is enough to block a split.
    const auto journal = stems().getChildFile (".changes_pending");
    ASSERT_TRUE (journal.createDirectory());
    const auto before = snapshot (stems());

    EXPECT_EQ (project->splitMix ({}), "Couldn't split" + dash + "the last stem split into\n" + stems().getFullPathName()
                                          + "\ndid not finish, and this program cannot finish it: .changes_pending is a folder, not a file.");
    EXPECT_EQ (snapshot (stems()), before);
    EXPECT_FALSE (project->splitRunning);

    // With autoSplit set, save runs a split too, and the same obstacle makes it fail and leave
    // SPLIT unchanged.
    project->autoSplit = true;
    EXPECT_EQ (project->save ({}), "Couldn't save \"Demo\"" + dash + "the last stem split into this tape's SPLIT folder did not "
                                   "finish, and this program cannot finish it: .changes_pending is a folder, not a file.\n"
                                   + tape().getFullPathName() + "\nNothing in the folder was changed.");
    EXPECT_EQ (snapshot (stems()), before);

    // Once the obstacle is gone, the save and its split both succeed.
    ASSERT_TRUE (journal.deleteRecursively());
    EXPECT_EQ (project->save ({}), "");
    EXPECT_EQ (project->lastSplitFiles.size(), 4);
}

TEST_F (SplitEntryFixture, SplitMixBouncesInTheFirstFifthThenSplits)
{
    // With no take recorded there is nothing to bounce, so the split is refused.
    EXPECT_EQ (project->splitMix ({}), "Nothing to bounce yet" + dash + "record a take first.");

    engine.writeTrack (0, takeAudio (2.0));
    reports.clear();
    ASSERT_EQ (project->splitMix (collect()), "");

    EXPECT_TRUE (tape().getChildFile ("mix.wav").existsAsFile());
    EXPECT_EQ (project->lastSplitFiles[3], stems().getChildFile ("mix_INSTR.wav").getFullPathName());

    ASSERT_NE (firstStartingWith ("Bouncing..."), nullptr);
    EXPECT_EQ (firstStartingWith ("Bouncing...")->fraction, 0.0f);
    ASSERT_NE (firstStartingWith ("Writing mix.wav..."), nullptr);
    EXPECT_FLOAT_EQ (firstStartingWith ("Writing mix.wav...")->fraction, 0.18f);
    ASSERT_NE (firstStartingWith ("Bounced \"Demo\""), nullptr);
    EXPECT_FLOAT_EQ (firstStartingWith ("Bounced \"Demo\"")->fraction, 0.2f);
    ASSERT_NE (firstStartingWith ("Splitting mix.wav"), nullptr);
    EXPECT_FLOAT_EQ (firstStartingWith ("Splitting mix.wav")->fraction, 0.2f);

    // Every report before the first "Splitting" one must stay within the bounce's 0..0.2 share.
    bool splitting = false;
    for (auto& r : reports)
    {
        splitting = splitting || r.text.startsWith ("Splitting");
        if (! splitting)
        {
            EXPECT_LE (r.fraction, 0.2f) << r.text;
        }
    }
    EXPECT_EQ (reports.back().fraction, 1.0f);
    EXPECT_EQ (reports.back().text, "Split mix.wav into 4 stems in " + stems().getFullPathName());
}

TEST_F (SplitEntryFixture, SaveWithAutoSplitSplitsTheNewMix)
{
    project->autoSplit = true;
    engine.writeTrack (0, takeAudio (2.0));
    ASSERT_EQ (project->save (collect()), "");

    const auto saved = "Saved \"Demo\" to " + tape().getFullPathName();
    EXPECT_EQ (reports.back().fraction, 1.0f);
    EXPECT_EQ (reports.back().text, saved + " + 4 stems in SPLIT/");
    // 1 track: 2 prints + mixdown + mix.wav + project.json = 5 of 6 steps before the split
    ASSERT_NE (firstStartingWith ("Splitting mix.wav"), nullptr);
    // 5 / 6 is about 0.833.
    EXPECT_FLOAT_EQ (firstStartingWith ("Splitting mix.wav")->fraction, 5.0f / 6.0f);
    EXPECT_EQ (project->lastSplitFiles[0], stems().getChildFile ("mix_DRUMS.wav").getFullPathName());
    EXPECT_TRUE (tape().getChildFile ("project.json").existsAsFile());
}

TEST_F (SplitEntryFixture, SaveWithAutoSplitCancelledOrFailedStillSaves)
{
    project->autoSplit = true;
    engine.writeTrack (0, takeAudio (2.0));
    const auto saved = "Saved \"Demo\" to " + tape().getFullPathName();

    // cancelled: the save succeeds and says so
    int splitReports = 0;
    ASSERT_EQ (project->save (collect ([&] (const Report& r)
    {
        // Cancels on the second report of the split phase, after the save's own steps are done.
        if (r.text.startsWith ("Splitting") && ++splitReports == 2)
            project->cancelSplit();
    })), "");
    EXPECT_EQ (reports.back().text, saved + " (stem split cancelled)");
    EXPECT_TRUE (project->lastSplitFiles.isEmpty());
    EXPECT_TRUE (tape().getChildFile ("project.json").existsAsFile());
    // The cancelled split left nothing in SPLIT, and no earlier stems existed there.
    EXPECT_EQ (snapshot (stems()).size(), 0u) << "a cancelled split leaves nothing in SPLIT";

    // failed: the save's message, then the split's
    stems().deleteRecursively();
    // A plain file named SPLIT keeps the stem folder from being created, so the split fails after
    // the save succeeds.
    stems().replaceWithText ("not a folder");
    EXPECT_EQ (project->save ({}), saved + "\nbut the stem split failed:\nCouldn't create the stem folder:\n"
                                       + stems().getFullPathName());
    EXPECT_FALSE (project->splitRunning);
}

TEST_F (SplitEntryFixture, ProjectDeletedDuringTheSplitOfASave)
{
    project->autoSplit = true;
    engine.writeTrack (0, takeAudio (20.0));

    // the timer fires only once the save waits in the message loop, that is during its split
    Ticker shutdown ([&] (int) { project.reset(); }, 1);
    // Taken before the call, since the timer resets project while save is still running.
    auto* p = project.get();
    // The save itself finished before the split, so it reports success even though its split was
    // ended.
    EXPECT_EQ (p->save ({}), "");
    EXPECT_EQ (project, nullptr);
    EXPECT_TRUE (tape().getChildFile ("project.json").existsAsFile());
    // Any entry left in SPLIT, stem or temporary file, fails the test.
    for (auto& entry : juce::RangedDirectoryIterator (stems(), false, "*", juce::File::findFilesAndDirectories))
        ADD_FAILURE() << "left in SPLIT: " << entry.getFile().getFileName();
}
