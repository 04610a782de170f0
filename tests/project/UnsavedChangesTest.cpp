// What the program asks about before it drops the tape (quit, restart, NEW, OPEN): whatever SAVE
// would write differently from what was last saved, opened or started anew, on a tape with a take
// or with a folder of its own. A save, an open and a new tape leave nothing unsaved; the device's
// rate converting the takes changes nothing that would be saved differently.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "engine/FakeDevice.h"
#include "engine/TapeEngine.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "platform/FolderListing.h"
#include "project/AudioFiles.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>

namespace
{
    struct UnsavedFixture : ::testing::Test
    {
        vzdtest::TempDir projects;
        Settings settings;
        TapeEngine engine { nullptr };
        std::unique_ptr<TapeProject> project;

        void SetUp() override
        {
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            engine.setTrackCount (3);
            project = std::make_unique<TapeProject> (engine, settings);
            project->markSaved();
        }

        void writeTake (int track, int samples = 4800)
        {
            juce::AudioBuffer<float> take (1, samples);
            for (int i = 0; i < samples; ++i)
                take.setSample (0, i, 0.3f * std::sin ((float) i * 0.05f));
            engine.writeTrack (track, take);
        }

        juce::String save()
        {
            return project->save ({});
        }
    };
}

TEST_F (UnsavedFixture, EveryChangeSaveWouldWriteCountsAndNothingElse)
{
    // Without a take nothing is saved (SAVE refuses), so nothing is lost.
    engine.tracks[0]->level = 0.2f;
    EXPECT_FALSE (project->hasUnsavedChanges());
    engine.tracks[0]->level = 0.8f;

    writeTake (0);
    EXPECT_TRUE (project->hasUnsavedChanges());
    ASSERT_EQ (save(), "");
    EXPECT_FALSE (project->hasUnsavedChanges());

    auto& t = *engine.tracks[1];
    struct Change { const char* name; std::function<void()> make, takeBack; };
    const Change changes[] = {
        { "fader", [&] { t.level = 0.5f; }, [&] { t.level = 0.8f; } },
        { "pan", [&] { t.pan = 0.25f; }, [&] { t.pan = 0.0f; } },
        { "mute", [&] { t.muted = true; }, [&] { t.muted = false; } },
        { "input", [&] { t.input = t.input.load() + 1; }, [&, was = t.input.load()] { t.input = was; } },
        { "label", [&] { t.name = "BASS"; }, [&, was = t.name] { t.name = was; } },
        { "master", [&] { engine.masterLevel = 0.1f; }, [&, was = engine.masterLevel.load()] { engine.masterLevel = was; } },
        { "tape name", [&] { project->name = "other"; }, [&, was = project->name] { project->name = was; } },
        { "bounce on save", [&] { project->bounceOnSave = true; }, [&] { project->bounceOnSave = false; } },
        { "a second take", [&] { writeTake (2); }, [&] { engine.eraseTrack (2); } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        c.make();
        EXPECT_TRUE (project->hasUnsavedChanges());
        c.takeBack();
        EXPECT_FALSE (project->hasUnsavedChanges());
    }

    // The saved take recorded over, or erased.
    writeTake (0, 2400);
    EXPECT_TRUE (project->hasUnsavedChanges());
    ASSERT_EQ (save(), "");
    engine.eraseTrack (0);
    writeTake (1);
    EXPECT_TRUE (project->hasUnsavedChanges());

    // A recording under way always counts.
    ASSERT_EQ (save(), "");
    engine.transport = TapeEngine::recording;
    EXPECT_TRUE (project->hasUnsavedChanges());
    engine.transport = TapeEngine::stopped;

    // Opened, the tape is the one on disk; a new tape holds nothing to lose.
    const auto folder = project->getProjectFolder();
    engine.tracks[1]->muted = true;
    ASSERT_EQ (project->open (folder), "");
    EXPECT_FALSE (project->hasUnsavedChanges());
    EXPECT_FALSE (engine.tracks[1]->muted.load());
    engine.tracks[1]->muted = true;
    project->newTape();
    EXPECT_FALSE (project->hasUnsavedChanges());
}

// The device's new rate converts every take: the same takes, nothing to save.
TEST_F (UnsavedFixture, ARateChangeIsNoChange)
{
    writeTake (0);
    writeTake (1);
    ASSERT_EQ (save(), "");
    ASSERT_FALSE (project->hasUnsavedChanges());

    vzdtest::FakeDevice device;
    ASSERT_EQ (device.open (juce::BigInteger (3), juce::BigInteger (3), 44100.0, 256), "");
    ASSERT_EQ (device.getCurrentSampleRate(), 44100.0);
    engine.audioDeviceAboutToStart (&device);
    ASSERT_EQ (engine.sampleRate, 44100.0);
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 4410);
    EXPECT_FALSE (project->hasUnsavedChanges());

    // A new take after it is a change still.
    writeTake (0);
    EXPECT_TRUE (project->hasUnsavedChanges());
    device.close();
}

// A tape that has its folder (opened, or saved before) is saved without a take too: erasing its
// only take, or changing a label on a tape opened with every take left out, counted as nothing,
// SAVE refused it ("Nothing recorded yet"), and reopening brought the erased take back. Such a
// change counts now and SAVE writes it: "project.json", the erased takes deleted, the ones that
// could not be loaded kept. A new tape without a take still has nothing to save.
TEST_F (UnsavedFixture, ATapeWithItsFolderCountsItsChangesTakesOrNone)
{
    const auto json = [] (const juce::File& folder)
    {
        juce::var document;
        EXPECT_EQ (untrusted::readJsonFile (folder.getChildFile ("project.json"), document), "");
        return document;
    };

    engine.tracks[0]->name = "LABEL";
    EXPECT_FALSE (project->hasSomethingToSave());
    EXPECT_FALSE (project->hasUnsavedChanges());
    engine.tracks[0]->name = "IN 1";

    enum class Start { saved, opened, openedAllLeftOut };
    struct Case { const char* name; Start start; std::function<void()> change; bool takeFilesGo; };
    const Case cases[] {
        { "saved, its only take erased", Start::saved, [&] { engine.eraseTrack (0); }, true },
        { "opened, its only take erased", Start::opened, [&] { engine.eraseTrack (0); }, true },
        { "opened with every take left out, a label", Start::openedAllLeftOut, [&] { engine.tracks[1]->name = "GTR"; }, false },
        { "opened with every take left out, a fader", Start::openedAllLeftOut, [&] { engine.tracks[2]->level = 0.1f; }, false },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        project->newTape();
        project->name = "solo " + juce::String (++n);
        writeTake (0);
        ASSERT_EQ (save(), "");
        const auto folder = project->getProjectFolder();
        const auto raw = folder.getChildFile ("track1_raw.wav");
        if (c.start == Start::openedAllLeftOut)
        {
            // the take a link to a disk not mounted: left out and kept
            ASSERT_TRUE (raw.deleteFile());
            ASSERT_TRUE (folder.getChildFile ("elsewhere/take.wav").createSymbolicLink (raw, false));
        }
        if (c.start != Start::saved)
        {
            project->newTape();
            ASSERT_EQ (project->open (folder), "");
        }
        ASSERT_EQ (engine.tracks[0]->recordedLength.load() > 0, c.start != Start::openedAllLeftOut);
        EXPECT_TRUE (project->hasSomethingToSave());
        EXPECT_FALSE (project->hasUnsavedChanges());

        c.change();
        EXPECT_TRUE (project->hasUnsavedChanges());
        ASSERT_EQ (save(), "");
        EXPECT_FALSE (project->hasUnsavedChanges());
        EXPECT_EQ (platform::entryStands (raw), ! c.takeFilesGo);
        EXPECT_EQ (folder.getChildFile ("track1_FX.wav").exists(), ! c.takeFilesGo);
        EXPECT_EQ (json (folder)["tracks"][0]["raw"].toString(), c.takeFilesGo ? "" : "track1_raw.wav");

        // what SAVE wrote is what opens again
        const auto saved = project->captureContents();
        ASSERT_EQ (project->open (folder), "");
        EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 0);
        EXPECT_EQ (project->captureContents(), saved);
    }

    // a new tape has no folder: nothing to save again
    project->newTape();
    engine.tracks[1]->name = "BASS";
    EXPECT_FALSE (project->hasSomethingToSave());
    EXPECT_FALSE (project->hasUnsavedChanges());
}

// A built-in unit's parameter values reach its saved state only when the state is read (no timer
// copies them): every knob and switch of every unit, turned, counts as a change, and SAVE writes
// the value it was turned to.
TEST_F (UnsavedFixture, EveryBuiltinUnitsKnobCountsAndIsSaved)
{
    writeTake (0);
    auto& chain = *engine.tracks[0]->chain;
    const auto savedState = [this]
    {
        juce::var document;
        EXPECT_EQ (untrusted::readJsonFile (project->getProjectFolder().getChildFile ("project.json"), document), "");
        const auto xml = juce::parseXML (document["tracks"][0]["chain"].toString());
        juce::MemoryOutputStream state;
        if (xml != nullptr && xml->getChildByName ("slot") != nullptr && xml->getChildByName ("slot")->getChildByName ("state") != nullptr)
        {
            EXPECT_TRUE (juce::Base64::convertFromBase64 (state, xml->getChildByName ("slot")->getChildByName ("state")->getAllSubText()));
        }
        return state.getMemoryBlock();
    };

    for (const auto& entry : builtinFxRegistry)
    {
        SCOPED_TRACE (entry.name);
        chain.clear();
        ASSERT_EQ (chain.addInstance (createBuiltinInstance (entry.factory(), makeBuiltinDescription (entry)), -1), "");
        ASSERT_EQ (save(), "");
        const auto& parameters = chain.getInstance (0)->getParameters();
        ASSERT_FALSE (parameters.isEmpty());
        for (int k = 0; k < parameters.size(); ++k)
        {
            auto* parameter = parameters[k];
            SCOPED_TRACE (parameter->getName (64));
            parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
            EXPECT_TRUE (project->hasUnsavedChanges()) << "turned, and not counted";
            ASSERT_EQ (save(), "");
            EXPECT_FALSE (project->hasUnsavedChanges());

            // the state SAVE wrote gives a unit of its own the value turned to
            const auto state = savedState();
            auto unit = entry.factory();
            unit->setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_NEAR (unit->getParameters()[k]->getValue(), parameter->getValue(), 1.0e-4f) << "not saved";
        }
    }
}
