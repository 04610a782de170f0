#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "app/services/UntrustedText.h"
#include "host/IdentifierBytes.h"
#include "host/KnownVst3.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "platform/ContentDigest.h"
#include "platform/ReplacementSet.h"
#include "platform/Session.h"
#include "project/AudioFiles.h"
#include "project/Mixdown.h"
#include "project/ProjectJson.h"
#include "project/StemSeparation.h"
#include "project/TapeProject.h"
#include "support/LaterRun.h"
#include "support/LockHolder.h"
#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    juce::File operator/ (const juce::File& f, const juce::String& child) { return f.getChildFile (child); }

    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    struct WavInfo
    {
        bool ok = false;
        int bits = 0, channels = 0;
        bool isFloat = false;
        double rate = 0;
        juce::int64 length = 0;
    };

    WavInfo wavInfo (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
        if (r == nullptr)
            return {};
        return { r->getFormatName() == "WAV file", (int) r->bitsPerSample, (int) r->numChannels,
                 r->usesFloatingPointData, r->sampleRate, r->lengthInSamples };
    }

    juce::AudioBuffer<float> tone (int channels, int n, float freq = 0.01f, float amp = 0.25f)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, amp * std::sin ((float) i * freq * (float) (c + 1)));
        return b;
    }

    struct Progress
    {
        std::vector<std::pair<float, juce::String>> seen;
        ProgressCallback callback() { return [this] (float f, const juce::String& t) { seen.push_back ({ f, t }); }; }
    };

    struct ProjectFiles : ::testing::Test
    {
        vzdtest::TempDir projects;
        Settings settings;
        PluginHost host;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;
        std::vector<juce::String> statusTexts;

        void SetUp() override
        {
            settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
            for (auto name : { "ZamEQ2", "ZamComp", "ZaMaximX2" })
                ASSERT_TRUE (vzdtest::addKnownVst3 (host, name).name.isNotEmpty()) << name;
            fresh (3);
        }

        void fresh (int tracks)
        {
            project.reset();
            engine = std::make_unique<TapeEngine> (&host);
            engine->setTrackCount (tracks);
            engine->onStatus = [this] (const juce::String& s) { statusTexts.push_back (s); };
            project = std::make_unique<TapeProject> (*engine, settings);
        }

        juce::PluginDescription known (const juce::String& name)
        {
            for (auto& d : host.getKnownPlugins().getTypes())
                if (d.name == name)
                    return d;
            return {};
        }

        void take (int track, int n, float freq = 0.01f)
        {
            engine->writeTrack (track, tone (1, n, freq));
        }

        juce::AudioBuffer<float> read (int track)
        {
            juce::AudioBuffer<float> b;
            engine->readTrack (track, b);
            return b;
        }

        juce::File folder() const { return project->getProjectFolder(); }

        void changeSavedTape();
    };

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

//==============================================================================
TEST_F (ProjectFiles, WavWritingQualitiesAndSafeReplacement)
{
    struct Case { int quality, bits; bool isFloat; };
    const auto samples = tone (2, 200000);
    for (auto c : { Case { 0, 32, true }, Case { 1, 24, false }, Case { 2, 16, false }, Case { 5, 16, false } })
    {
        const auto f = projects / ("new folder/q" + juce::String (c.quality) + ".wav");
        ASSERT_TRUE (writeWavFile (f, samples, 44100, c.quality));
        const auto info = wavInfo (f);
        EXPECT_TRUE (info.ok);
        EXPECT_EQ (info.bits, c.bits);
        EXPECT_EQ (info.isFloat, c.isFloat);
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.rate, 44100);
        EXPECT_EQ (info.length, 200000);
    }

    EXPECT_FALSE (writeWavFile (juce::File(), samples, 48000, 0));
    EXPECT_FALSE (writeWavFile (projects / "x.wav", juce::AudioBuffer<float>(), 48000, 0));

    // a folder standing where the file must go: refused, nothing left behind
    auto blocked = projects / "blocked.wav";
    blocked.createDirectory();
    blocked.getChildFile ("inside").replaceWithText ("keep");
    EXPECT_FALSE (writeWavFile (blocked, samples, 48000, 0));
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (projects.dir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "blocked*"), 0);
}

// A sample that is not a number is written as silence, at every quality, wherever it lies: the
// file is byte for byte the file of the same samples with 0 in its place.
TEST_F (ProjectFiles, WavWritingWritesSamplesThatAreNotNumbersAsSilence)
{
    const auto samples = tone (2, 140000);
    for (const int quality : { 0, 1, 2 })
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
            for (const int at : { 0, 70001 })
            {
                SCOPED_TRACE ("quality " + juce::String (quality) + ", " + juce::String (bad) + " at " + juce::String (at));
                auto spoilt = samples, sound = samples;
                spoilt.setSample (1, at, bad);
                sound.setSample (1, at, 0.0f);
                ASSERT_TRUE (writeWavFile (projects / "spoilt.wav", spoilt, 48000, quality));
                ASSERT_TRUE (writeWavFile (projects / "sound.wav", sound, 48000, quality));
                juce::MemoryBlock written, wanted;
                ASSERT_TRUE ((projects / "spoilt.wav").loadFileAsData (written));
                ASSERT_TRUE ((projects / "sound.wav").loadFileAsData (wanted));
                EXPECT_TRUE (written == wanted);
            }
}

TEST_F (ProjectFiles, AudioLoadingMixesResamplesAndRefusesBadFiles)
{
    // a signal and its inverse average to silence
    auto pair = tone (1, 1000);
    juce::AudioBuffer<float> stereo (2, 1000);
    stereo.copyFrom (0, 0, pair, 0, 0, 1000);
    stereo.copyFrom (1, 0, pair, 0, 0, 1000);
    stereo.applyGain (1, 0, 1000, -1.0f);
    ASSERT_TRUE (writeWavFile (projects / "inv.wav", stereo, 48000, 0));
    juce::AudioBuffer<float> out;
    juce::String error;
    ASSERT_TRUE (loadAudioFile (projects / "inv.wav", out, 48000, error));
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 1000);
    EXPECT_LT (out.getMagnitude (0, 0, 1000), 1e-7f);

    // 44.1 kHz at 48 kHz: ceil(length x 48000 / 44100); the same rate copies sample for sample
    ASSERT_TRUE (writeWavFile (projects / "cd.wav", pair, 44100, 0));
    ASSERT_TRUE (loadAudioFile (projects / "cd.wav", out, 48000, error));
    EXPECT_EQ (out.getNumSamples(), (int) std::ceil (1000.0 * 48000.0 / 44100.0));
    ASSERT_TRUE (loadAudioFile (projects / "cd.wav", out, 44100, error));
    EXPECT_EQ (std::memcmp (out.getReadPointer (0), pair.getReadPointer (0), 4000), 0);

    ASSERT_TRUE (writeWavFile (projects / "empty.wav", juce::AudioBuffer<float> (1, 0), 48000, 2));
    EXPECT_TRUE (loadAudioFile (projects / "empty.wav", out, 48000, error));
    EXPECT_EQ (out.getNumSamples(), 0);

    // cut short: the header promises more than the file holds
    ASSERT_TRUE (writeWavFile (projects / "cut.wav", tone (1, 48000), 48000, 1));
    {
        juce::MemoryBlock bytes;
        (projects / "cut.wav").loadFileAsData (bytes);
        bytes.setSize (bytes.getSize() / 2);
        (projects / "cut.wav").replaceWithData (bytes.getData(), bytes.getSize());
    }
    (projects / "text.wav").replaceWithText ("not audio at all");

    struct Case { juce::File file; juce::String message; };
    for (auto& c : { Case { projects / "text.wav", "Can't read text.wav" + dash + "not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3)." },
                     Case { projects / "gone.wav", "File not found: " + (projects / "gone.wav").getFullPathName() },
                     Case { projects.dir, projects.dir.getFileName() + " is a folder, not a file." },
                     Case { projects / "cut.wav", "cut.wav is cut short: the file ends before its audio does." } })
    {
        EXPECT_FALSE (loadAudioFile (c.file, out, 48000, error));
        EXPECT_EQ (error, c.message);
    }
}

//==============================================================================
TEST_F (ProjectFiles, MixdownFaderLawPanMuteAndProgress)
{
    fresh (10);
    take (1, 5000);
    take (4, 3000);
    take (8, 8000);
    engine->tracks[4]->pan = -1.0f;
    engine->tracks[8]->pan = 1.0f;
    engine->tracks[8]->muted = true;

    Progress progress;
    juce::AudioBuffer<float> mix;
    ASSERT_EQ (renderMixdown (*engine, mix, progress.callback(), 0.0f, 0.85f), "");
    ASSERT_EQ (mix.getNumChannels(), 2);
    EXPECT_EQ (mix.getNumSamples(), 8000);   // the longest take, muted or not

    const auto t1 = read (1), t4 = read (4);
    const float c = std::cos (0.7853982f);
    EXPECT_NEAR (mix.getSample (0, 100), t1.getSample (0, 100) * c + t4.getSample (0, 100), 1e-5f);
    EXPECT_NEAR (mix.getSample (1, 100), t1.getSample (0, 100) * c, 1e-5f);   // pan -1 adds nothing right
    EXPECT_NEAR (mix.getSample (1, 4000), t1.getSample (0, 4000) * c, 1e-5f);
    EXPECT_EQ (mix.getMagnitude (0, 5000, 3000), 0.0f);                    // the muted take is silent

    const std::vector<std::pair<float, juce::String>> expected {
        { 0.0f, "Mixing track 2..." }, { 0.17f, "Mixing track 5..." }, { 0.34f, "Mixing track 9..." },
        { 0.51f, "Rendering MASTER VST BOX..." }, { 0.85f, "Mixdown ready" } };
    ASSERT_EQ (progress.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (progress.seen[i].first, expected[i].first, 1e-5f);
        EXPECT_EQ (progress.seen[i].second, expected[i].second);
    }

    // pan 1 puts a track only right; a fader at 0 adds nothing
    const auto [l, r] = panToGains (1.0f);
    EXPECT_LE (l, 0.0f);
    EXPECT_NEAR (r, 1.0f, 1e-6f);
    engine->tracks[1]->level = 0.0f;
    engine->tracks[4]->level = 0.0f;
    ASSERT_EQ (renderMixdown (*engine, mix, {}, 0, 1), "");
    EXPECT_EQ (mix.getMagnitude (0, mix.getNumSamples()), 0.0f);

    fresh (2);
    engine->sampleRate = 0;
    EXPECT_EQ (renderMixdown (*engine, mix, {}, 0, 1), "Nothing to bounce yet" + dash + "record a take first.");
}

//==============================================================================
TEST_F (ProjectFiles, ProjectJsonLayoutAndReading)
{
    engine->tracks[0]->level = 0.8f;
    engine->tracks[0]->pan = -0.3333f;
    engine->tracks[1]->pan = 0.123456f;
    ASSERT_EQ (engine->tracks[0]->chain->load (known ("ZamComp")), "");
    take (0, 100);

    const auto folder = projects / "J";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (writeProjectJson (folder, toProjectJson (*project)));
    const auto text = (folder / "project.json").loadFileAsString();

    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\r\n"));
    int last = -1;
    for (auto key : { "\"app\"", "\"version\"", "\"name\"", "\"sampleRate\"", "\"tapeMinutes\"", "\"quality\"",
                      "\"bounceOnSave\"", "\"autoSplit\"", "\"saved\"", "\"tracks\"", "\"master\"" })
    {
        const int at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    auto root = juce::JSON::parse (text);
    auto t0 = root["tracks"][0];
    EXPECT_EQ (t0["level"].toString(), "0.8");
    EXPECT_EQ (t0["pan"].toString(), "-0.3333");
    EXPECT_EQ (root["tracks"][1]["pan"].toString(), "0.1235");
    EXPECT_EQ (t0["raw"].toString(), "track1_raw.wav");
    EXPECT_EQ (root["tracks"][1]["fx"].toString(), "");
    EXPECT_TRUE (t0["chain"].toString().startsWith ("<chain><slot bypassed=\"0\"><PLUGIN "));
    EXPECT_FALSE (t0["chain"].toString().containsAnyOf ("\r\n"));
    const auto saved = root["saved"].toString();   // e.g. 2024-05-01T12:34:56.789+02:00
    EXPECT_TRUE (saved[4] == '-' && saved[10] == 'T' && saved[19] == '.' && saved.length() > 23) << saved;

    // reading: clamps, conversions, wrong types, absurd numbers
    auto apply = [&] (const juce::String& json) { return applyProjectJson (*project, juce::JSON::parse (json)); };
    EXPECT_FALSE (apply ("[1, 2]"));
    ASSERT_TRUE (apply (R"({"name":"  Song  ","tapeMinutes":600,"quality":7,"bounceOnSave":"1",
        "tracks":[{"name":"","input":200,"level":1e300,"pan":"-5","mute":true},
                  {"name":"Bass","input":-7,"level":-1e300,"chain":"<not xml"}, 5, 6],
        "master":{"level":0.5}})"));
    EXPECT_EQ (project->name, "Song");
    EXPECT_EQ (engine->tapeMinutes.load(), 240);
    EXPECT_EQ (project->quality, 2);
    EXPECT_TRUE (project->bounceOnSave);
    EXPECT_FALSE (project->autoSplit);
    EXPECT_EQ (engine->tracks[0]->name, "IN 1");
    EXPECT_EQ (engine->tracks[0]->input.load(), 63);
    EXPECT_EQ (engine->tracks[0]->level.load(), 1.0f);
    EXPECT_EQ (engine->tracks[0]->pan.load(), -1.0f);
    EXPECT_TRUE (engine->tracks[0]->muted.load());
    EXPECT_EQ (engine->tracks[0]->chain->getNumSlots(), 0);   // no "chain": emptied
    EXPECT_EQ (engine->tracks[1]->name, "Bass");
    EXPECT_EQ (engine->tracks[1]->input.load(), -1);
    EXPECT_EQ (engine->tracks[1]->level.load(), 0.0f);
    EXPECT_EQ (engine->masterLevel.load(), 0.5f);

    ASSERT_TRUE (apply (R"({"name":"   ","tapeMinutes":-5,"quality":-1,"tracks":"no","master":[]})"));
    EXPECT_EQ (project->name, "Song");
    EXPECT_EQ (engine->tapeMinutes.load(), 0);
    EXPECT_EQ (project->quality, 0);
    ASSERT_TRUE (apply (R"({"tapeMinutes":1e300})"));
    EXPECT_EQ (engine->tapeMinutes.load(), 240);
    ASSERT_TRUE (apply ("{}"));
    EXPECT_EQ (engine->tapeMinutes.load(), 240);   // missing: unchanged
}

//==============================================================================
TEST_F (ProjectFiles, SaveThroughRealPluginsThenOpenInAFreshEngine)
{
    project->name = "Demo";
    project->bounceOnSave = true;
    const int n = 48000;
    // the takes of track 2 that an earlier save wrote go once the track is erased
    take (1, 1000);
    ASSERT_EQ (project->save ({}), "");
    engine->eraseTrack (1);
    // a quiet burst from 24000 on track 2 shows whether the maximizer's latency is removed
    juce::AudioBuffer<float> burst (1, n);
    burst.clear();
    for (int i = 24000; i < 26000; ++i)
        burst.setSample (0, i, 0.05f * std::sin ((float) i * 0.03f));
    take (0, n);
    engine->writeTrack (2, burst);
    ASSERT_EQ (engine->tracks[0]->chain->load (known ("ZamComp")), "");
    ASSERT_EQ (engine->tracks[0]->chain->load (known ("ZamEQ2")), "");
    engine->tracks[0]->chain->setBypassed (1, true);
    ASSERT_EQ (engine->tracks[2]->chain->load (known ("ZaMaximX2")), "");
    ASSERT_EQ (engine->masterChain->load (known ("ZamEQ2")), "");
    engine->tracks[2]->pan = 0.5f;

    Progress progress;
    ASSERT_EQ (project->save (progress.callback()), "");
    const auto dir = folder();
    EXPECT_EQ (dir, projects / "Demo");
    EXPECT_FALSE ((dir / "track2_raw.wav").exists());
    EXPECT_FALSE ((dir / "track2_FX.wav").exists());

    for (auto name : { "track1_raw.wav", "track1_FX.wav", "track3_raw.wav", "track3_FX.wav" })
    {
        const auto info = wavInfo (dir / name);
        EXPECT_TRUE (info.ok && info.isFloat && info.bits == 32 && info.channels == 1 && info.rate == 48000
                     && info.length == n) << name;
    }
    const auto mixInfo = wavInfo (dir / "mix.wav");
    EXPECT_TRUE (mixInfo.ok && mixInfo.channels == 2 && mixInfo.length == n && mixInfo.bits == 32);

    // the FX take lines up with the raw take
    juce::AudioBuffer<float> fx;
    juce::String error;
    ASSERT_TRUE (loadAudioFile (dir / "track3_FX.wav", fx, 48000, error));
    int onset = -1;
    for (int i = 0; i < n && onset < 0; ++i)
        if (std::abs (fx.getSample (0, i)) > 1e-4f)
            onset = i;
    EXPECT_NEAR (onset, 24000, 8);

    // 2 takes + mix: steps = 2 x 2 + 2 + 1 = 7
    std::vector<std::pair<float, juce::String>> want {
        { 0.0f / 7, "Printing track 1 raw..." }, { 1.0f / 7, "Printing track 1 FX..." },
        { 2.0f / 7, "Printing track 3 raw..." }, { 3.0f / 7, "Printing track 3 FX..." } };
    ASSERT_GE (progress.seen.size(), 8u);
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_NEAR (progress.seen[i].first, want[i].first, 1e-5f);
        EXPECT_EQ (progress.seen[i].second, want[i].second);
    }
    const auto end = progress.seen.size();
    EXPECT_EQ (progress.seen[end - 3].second, "Writing mix.wav...");
    EXPECT_NEAR (progress.seen[end - 2].first, 6.0f / 7, 1e-5f);
    EXPECT_EQ (progress.seen[end - 2].second, "Saving project.json...");
    EXPECT_EQ (progress.seen[end - 1].first, 1.0f);
    EXPECT_EQ (progress.seen[end - 1].second, "Saved \"Demo\" to " + dir.getFullPathName());

    // open in a fresh engine
    const auto raw0 = read (0), raw2 = read (2);
    const auto chain0 = chainToText (engine->tracks[0]->chain.get());
    fresh (3);
    ASSERT_EQ (project->open (dir / "project.json"), "");
    EXPECT_EQ (project->name, "Demo");
    EXPECT_EQ (project->folderInUse, dir);
    EXPECT_TRUE (project->bounceOnSave);
    EXPECT_TRUE (sameSamples (read (0), raw0));
    EXPECT_TRUE (sameSamples (read (2), raw2));
    EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 0);
    EXPECT_EQ (engine->tracks[2]->pan.load(), 0.5f);
    ASSERT_EQ (engine->tracks[0]->chain->getNumSlots(), 2);
    EXPECT_TRUE (engine->tracks[0]->chain->isBypassed (1));
    EXPECT_EQ (engine->tracks[2]->chain->getSlotName (0), "ZaMaximX2");
    EXPECT_EQ (engine->masterChain->getSlotName (0), "ZamEQ2");
    EXPECT_EQ (vzdtest::stateParameters (*engine->tracks[0]->chain->getInstance (0)).size(),
               vzdtest::stateParameters (*engine->tracks[0]->chain->getInstance (0)).size());
    EXPECT_TRUE (statusTexts.empty());

    // a project saved at 44.1 kHz opens resampled; a renamed folder opens under its new name
    ASSERT_TRUE (dir.moveFileTo (projects / "Demo old"));
    engine->sampleRate = 44100;
    ASSERT_EQ (project->open (projects / "Demo old"), "");
    EXPECT_EQ (project->name, "Demo old");
    EXPECT_EQ (engine->tracks[0]->recordedLength.load(), (juce::int64) std::ceil (n * 44100.0 / 48000.0));
}

TEST_F (ProjectFiles, ChainsOfPluginsInFoldersXmlCannotNameOpenAgain)
{
    // A real plug-in copied into a folder whose name XML cannot hold as it is (the noncharacter
    // U+FFFE; a control character), on a track and on the master, each set its own way. The
    // project saves, and opens in a fresh engine with both chains. (A folder named in bytes that
    // are not UTF-8 cannot be loaded from: see ChainStateFixture.)
    struct Case { const char* label; std::string folder; };
    for (const auto& c : { Case { "noncharacter", "Plug-ins \xef\xbf\xbe" "Alt" }, Case { "control character", "Tab\x01Stop" } })
    {
        SCOPED_TRACE (c.label);
        vzdtest::TempDir plugins;
        const auto gate = vzdtest::addKnownVst3Copy (host, "ZamGate", plugins.dir, c.folder);
        const auto bundle = bytesOf (plugins.dir.getFullPathName()) + "/" + c.folder + "/ZamGate.vst3";
        ASSERT_EQ (bytesOf (gate.fileOrIdentifier), bundle);

        fresh (2);
        project->name = juce::String ("Odd ") + c.label;
        take (0, 4800);
        auto& track = *engine->tracks[0]->chain;
        ASSERT_EQ (track.load (gate), "");
        ASSERT_EQ (track.load (known ("ZamEQ2")), "");
        ASSERT_EQ (engine->masterChain->load (gate), "");
        vzdtest::moveParameters (*track.getInstance (0), 0.37f);
        vzdtest::moveParameters (*track.getInstance (1), 0.61f);
        vzdtest::moveParameters (*engine->masterChain->getInstance (0), 0.83f);
        track.setBypassed (1, true);

        const auto library = bytesOf (track.slots[0]->description.fileOrIdentifier);
        ASSERT_EQ (library.rfind (bundle + "/", 0), 0u) << library;
        const auto trackSettings = vzdtest::stateParameters (*track.getInstance (0));
        const auto eqSettings = vzdtest::stateParameters (*track.getInstance (1));
        const auto masterSettings = vzdtest::stateParameters (*engine->masterChain->getInstance (0));
        ASSERT_FALSE (trackSettings.empty());
        ASSERT_NE (trackSettings, masterSettings);

        ASSERT_EQ (project->save ({}), "");
        const auto dir = folder();
        juce::String error;
        juce::var document;
        ASSERT_EQ (untrusted::readJsonFile (dir / "project.json", document), "");
        // each chain's text reads, and names the plug-in's file by its very bytes
        for (const auto& chainText : { document["tracks"][0]["chain"].toString(), document["master"]["chain"].toString() })
        {
            const auto xml = untrusted::parseXml (chainText, &error);
            ASSERT_NE (xml, nullptr) << error;
            juce::PluginDescription stored;
            ASSERT_NE (xml->getFirstChildElement(), nullptr);
            ASSERT_TRUE (PluginChain::readSlotDescription (*xml->getFirstChildElement(), stored));
            EXPECT_EQ (bytesOf (stored.fileOrIdentifier), library);
        }

        fresh (2);
        ASSERT_EQ (project->open (dir / "project.json"), "");
        const auto& openedTrack = *engine->tracks[0]->chain;
        ASSERT_EQ (openedTrack.getNumSlots(), 2);
        ASSERT_EQ (engine->masterChain->getNumSlots(), 1);
        EXPECT_EQ (bytesOf (openedTrack.slots[0]->description.fileOrIdentifier), library);
        EXPECT_EQ (bytesOf (engine->masterChain->slots[0]->description.fileOrIdentifier), library);
        EXPECT_EQ (openedTrack.getSlotName (1), "ZamEQ2");
        EXPECT_FALSE (openedTrack.isBypassed (0));
        EXPECT_TRUE (openedTrack.isBypassed (1));

        const auto expectNear = [] (const std::vector<float>& got, const std::vector<float>& want, const char* what)
        {
            ASSERT_EQ (got.size(), want.size()) << what;
            for (size_t p = 0; p < want.size(); ++p)
                EXPECT_NEAR (got[p], want[p], 1e-4f) << what << " parameter " << p;
        };
        expectNear (vzdtest::stateParameters (*openedTrack.getInstance (0)), trackSettings, "track");
        expectNear (vzdtest::stateParameters (*openedTrack.getInstance (1)), eqSettings, "ZamEQ2");
        expectNear (vzdtest::stateParameters (*engine->masterChain->getInstance (0)), masterSettings, "master");

        fresh (2);
        host.getKnownPlugins().removeType (gate);
    }
}

TEST_F (ProjectFiles, FailedWritesKeepEverythingSavedBefore)
{
    project->name = "Keep";
    take (0, 4000);
    take (1, 4000);
    ASSERT_EQ (project->save ({}), "");
    const auto dir = folder();
    const auto oldJson = (dir / "project.json").loadFileAsString();
    const auto oldRaw2 = (dir / "track2_raw.wav").getSize();

    // track 2's FX take cannot be written: a folder stands there
    (dir / "track2_FX.wav").deleteFile();
    (dir / "track2_FX.wav").createDirectory();
    (dir / "track2_FX.wav").getChildFile ("x").replaceWithText ("x");
    take (0, 6000);
    take (1, 6000);
    engine->tracks[0]->level = 0.3f;
    EXPECT_EQ (project->save ({}), "Couldn't write track2_FX.wav" + dash + "a folder stands at that name in\n"
                                     + dir.getFullPathName());
    // a save is one step: no take took its place before every file was written
    EXPECT_EQ (wavInfo (dir / "track1_raw.wav").length, 4000);
    EXPECT_EQ (wavInfo (dir / "track1_FX.wav").length, 4000);
    EXPECT_EQ ((dir / "track2_raw.wav").getSize(), oldRaw2);
    EXPECT_EQ ((dir / "project.json").loadFileAsString(), oldJson);

    // so is a folder at the name of the mix a BOUNCE writes
    ASSERT_TRUE ((dir / "mix.wav").createDirectory());
    juce::String error;
    EXPECT_EQ (project->bounce (error, {}), juce::File());
    EXPECT_EQ (error, "Couldn't write mix.wav" + dash + "a folder stands at that name in\n" + dir.getFullPathName());
    EXPECT_TRUE ((dir / "mix.wav").isDirectory());
    ASSERT_TRUE ((dir / "mix.wav").deleteRecursively());

    // "project.json" itself blocked: the takes stay as they were with it
    (dir / "track2_FX.wav").deleteRecursively();
    (dir / "project.json").deleteFile();
    (dir / "project.json").createDirectory();
    (dir / "project.json").getChildFile ("x").replaceWithText ("x");
    EXPECT_EQ (project->save ({}), "Couldn't write project.json in\n" + dir.getFullPathName());
    EXPECT_EQ (wavInfo (dir / "track1_raw.wav").length, 4000);
    EXPECT_FALSE ((dir / "track2_FX.wav").exists());
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*temp*"), 0);
}

// A saved tape with takes on tracks 1 and 2 and its mix is opened; track 1 is erased and a
// longer take recorded on track 2. A SAVE of it changes the folder as one step.
void ProjectFiles::changeSavedTape()
{
    project->name = "Step";
    project->bounceOnSave = true;
    take (0, 40000);
    take (1, 40000, 0.02f);
    ASSERT_EQ (project->save ({}), "");
    fresh (3);
    ASSERT_EQ (project->open (projects / "Step"), "");
    engine->eraseTrack (0);
    take (1, 60000, 0.03f);
}

namespace
{
    // What a save of changeSavedTape changes, as vzdtest::contentDifferences names it.
    const juce::String changesOfTheSave = "mix.wav (changed), project.json (changed), track1_FX.wav (gone), "
                                          "track1_raw.wav (gone), track2_FX.wav (changed), track2_raw.wav (changed)";

    bool isTemporary (const juce::String& path)
    {
        return platform::FileReplacement::isTemporaryName (path.fromLastOccurrenceOf ("/", false, false).toStdString());
    }

    // The folder's files without temporary ones and the journal of a change being made.
    std::map<juce::String, juce::MemoryBlock> tapeFiles (const juce::File& folder)
    {
        auto files = vzdtest::folderContents (folder);
        for (auto i = files.begin(); i != files.end();)
            i = isTemporary (i->first) || i->first == platform::ReplacementSet::journalName ? files.erase (i) : std::next (i);
        return files;
    }

    bool setFileSizeLimit (rlim_t bytes)
    {
        rlimit limit {};
        if (::getrlimit (RLIMIT_FSIZE, &limit) != 0)
            return false;
        limit.rlim_cur = bytes;
        return ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }
}

// The save fails at one of its steps before the renames: the folder stays byte for byte as it
// was (track 1's takes and the old "project.json" included), SAVE says what failed, and a save
// without the fault then writes the tape.
TEST_F (ProjectFiles, ASaveThatFailsBeforeItsRenamesLeavesTheFolderByteForByte)
{
    const auto dir = projects / "Step";
    const auto couldNotWrite = [&] (const juce::String& name)
    {
        return "Couldn't write " + name + dash + "check disk space and permissions for\n" + dir.getFullPathName();
    };
    const auto writeProtected = [&] (const juce::String& name)
    {
        return "Couldn't write " + name + dash + "the file is write-protected in\n" + dir.getFullPathName();
    };
    // the nth sync of a file fails (the new files are written and synced in the order track 2's
    // raw take, its FX take, the mix, project.json; unnamed while they are, they are told apart
    // by that order alone)
    const auto failingSyncOf = [] (int nth)
    {
        auto syncs = std::make_shared<int> (0);
        return [nth, syncs] (int, bool isFolder) { return ! isFolder && ++*syncs == nth ? EIO : 0; };
    };

    struct Fault
    {
        const char* what;
        juce::String message;
        std::function<void()> arrange, undo;
        vzdtest::SyncHook::Answer sync;
    };
    const auto nothing = [] {};
    // as the program does first thing: the signal for a write past the limit ends nothing
    const auto fsizeLimit = [] (rlim_t bytes)
    {
        return [bytes]
        {
            platform::ignoreFileSizeSignal();
            ASSERT_TRUE (setFileSizeLimit (bytes));
        };
    };
    const auto noLimit = [] { setFileSizeLimit (RLIM_INFINITY); };
    const auto setMode = [&] (const char* name, mode_t mode)
    {
        return [=] { ASSERT_EQ (::chmod ((dir / name).getFullPathName().toRawUTF8(), mode), 0); };
    };
    const Fault faults[] {
        { "track 2's raw take cannot be synced", couldNotWrite ("track2_raw.wav"), nothing, nothing, failingSyncOf (1) },
        { "track 2's FX take cannot be synced", couldNotWrite ("track2_FX.wav"), nothing, nothing, failingSyncOf (2) },
        { "the mix cannot be synced", couldNotWrite ("mix.wav"), nothing, nothing, failingSyncOf (3) },
        { "project.json cannot be synced", "Couldn't write project.json in\n" + dir.getFullPathName(), nothing, nothing,
          failingSyncOf (4) },
        { "a file-size limit of 200,000 bytes", couldNotWrite ("track2_raw.wav"), fsizeLimit (200000), noLimit, {} },
        { "a file-size limit in the first header", couldNotWrite ("track2_raw.wav"), fsizeLimit (20), noLimit, {} },
        { "a file-size limit the takes fit and the mix does not", couldNotWrite ("mix.wav"), fsizeLimit (300000), noLimit, {} },
        { "a folder at track 2's FX take", "Couldn't write track2_FX.wav" + dash + "a folder stands at that name in\n" + dir.getFullPathName(),
          [&] { ASSERT_TRUE ((dir / "track2_FX.wav").deleteFile() && (dir / "track2_FX.wav/x").create().wasOk()); },
          [&] { (dir / "track2_FX.wav").deleteRecursively(); }, {} },
        { "a write-protected raw take", writeProtected ("track2_raw.wav"), setMode ("track2_raw.wav", 0400),
          setMode ("track2_raw.wav", 0644), {} },
        { "a write-protected mix", writeProtected ("mix.wav"), setMode ("mix.wav", 0444), setMode ("mix.wav", 0644), {} },
        { "a write-protected project.json", writeProtected ("project.json"), setMode ("project.json", 0400),
          setMode ("project.json", 0644), {} },
        // the erased track's take is to go: a file that may not be written is not taken away either
        { "a write-protected take of the erased track", "Couldn't remove track1_FX.wav" + dash + "the file is write-protected in\n"
          + dir.getFullPathName(), setMode ("track1_FX.wav", 0400), setMode ("track1_FX.wav", 0644), {} },
        { "a folder at the journal's name", "Couldn't save \"Step\"" + dash + "the last SAVE into this folder did not finish, and "
          "this program cannot finish it: .changes_pending is a folder, not a file.\n" + dir.getFullPathName()
          + "\nNothing in the folder was changed.",
          [&] { ASSERT_TRUE ((dir / ".changes_pending").createDirectory()); }, [&] { (dir / ".changes_pending").deleteRecursively(); }, {} },
    };
    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.what);
        dir.deleteRecursively();
        fresh (3);
        changeSavedTape();
        if (HasFatalFailure())
            return;
        fault.arrange();
        const auto before = vzdtest::folderContents (dir);
        juce::String result;
        {
            std::unique_ptr<vzdtest::SyncHook> hook;
            if (fault.sync)
                hook = std::make_unique<vzdtest::SyncHook> (fault.sync);
            result = project->save ({});
        }
        const auto after = vzdtest::folderContents (dir);
        fault.undo();
        EXPECT_EQ (result, fault.message);
        EXPECT_EQ (vzdtest::contentDifferences (before, after), "");

        ASSERT_EQ (project->save ({}), "");
        EXPECT_FALSE ((dir / "track1_raw.wav").exists() || (dir / "track1_FX.wav").exists());
        EXPECT_EQ (wavInfo (dir / "track2_raw.wav").length, 60000);
        EXPECT_EQ (wavInfo (dir / "mix.wav").length, 60000);
        EXPECT_EQ (juce::JSON::parse (dir / "project.json")["tracks"][0]["raw"].toString(), "");
    }
}

// The first SAVE of a new tape makes its folder, and the projects folder when that is not there
// yet, and syncs the folder that holds each one made: the tape's entry stands after a power cut.
TEST_F (ProjectFiles, TheFirstSaveSyncsTheFolderThatHoldsEachFolderItMakes)
{
    const auto music = projects / "Music";
    settings.getUserSettings()->setValue ("projectsFolder", (music / "Tapes").getFullPathName());
    project->name = "First";
    take (0, 1000);
    juce::StringArray synced;
    {
        vzdtest::SyncHook hook ([&] (int descriptor, bool isFolder)
        {
            if (isFolder)
                synced.add (vzdtest::SyncHook::pathOf (descriptor).getFullPathName());
            return 0;
        });
        ASSERT_EQ (project->save ({}), "");
    }
    ASSERT_GE (synced.size(), 4) << synced.joinIntoString (", ");
    EXPECT_EQ (synced[0], projects.dir.getFullPathName());   // "Music" made in it
    EXPECT_EQ (synced[1], music.getFullPathName());
    EXPECT_EQ (synced[2], (music / "Tapes").getFullPathName());
    EXPECT_EQ (synced[synced.size() - 1], (music / "Tapes/First").getFullPathName());

    // a folder there already is not synced again
    synced.clear();
    {
        vzdtest::SyncHook hook ([&] (int descriptor, bool isFolder)
        {
            if (isFolder)
                synced.add (vzdtest::SyncHook::pathOf (descriptor).getFullPathName());
            return 0;
        });
        ASSERT_EQ (project->save ({}), "");
    }
    EXPECT_FALSE (synced.contains ((music / "Tapes").getFullPathName())) << synced.joinIntoString (", ");
}

// Nothing of the tape takes its place before every new file is written and synced: at each sync
// of a file the tape's files are as they were. Then the change's journal is synced with the
// folder, all take their places, the erased takes go, and the folder is synced after the last of
// that. The files keep their permissions.
TEST_F (ProjectFiles, ASaveTakesItsPlaceAsOneStepAndSyncsTheFolderAfterTheLastRename)
{
    changeSavedTape();
    const auto dir = projects / "Step";
    ASSERT_EQ (::chmod ((dir / "project.json").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::chmod ((dir / "track2_raw.wav").getFullPathName().toRawUTF8(), 0640), 0);
    const auto before = tapeFiles (dir);

    juce::StringArray early;
    juce::String atFolderSync;
    int fileSyncs = 0, folderSyncs = 0;
    bool lastWasFolder = false;
    {
        vzdtest::SyncHook hook ([&] (int, bool isFolder)
        {
            const auto changes = vzdtest::contentDifferences (before, tapeFiles (dir));
            if (isFolder)
            {
                ++folderSyncs;
                atFolderSync = changes;
            }
            else
            {
                ++fileSyncs;
                if (changes.isNotEmpty())
                    early.add ("sync " + juce::String (fileSyncs) + ": " + changes);
            }
            lastWasFolder = isFolder;
            return 0;
        });
        ASSERT_EQ (project->save ({}), "");
    }
    EXPECT_EQ (early.joinIntoString ("; "), "");
    EXPECT_EQ (fileSyncs, 5);   // track 2's two takes, the mix, project.json, the journal
    EXPECT_EQ (folderSyncs, 2);   // the journal's, and the folder's once all is in place
    EXPECT_TRUE (lastWasFolder);
    EXPECT_EQ (atFolderSync, changesOfTheSave);
    EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir)), changesOfTheSave);

    struct stat st {};
    ASSERT_EQ (::stat ((dir / "project.json").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0600u);
    ASSERT_EQ (::stat ((dir / "track2_raw.wav").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0640u);
}

namespace
{
    // A SAVE of the project in a child process that ends there as a kill would: at the nth sync
    // of a file (before that file is synced and named), or, with 0, once the save's journal
    // stands (at the folder's first sync). The folder then holds what such an end leaves, and
    // the answer is endedThere. asUser, when given, runs first in the child.
    const juce::String endedThere = "the child process ended without an answer";

    juce::String saveEndedAt (TapeProject& project, int nthFileSync, const std::function<bool()>& asUser = {})
    {
        return vzdtest::inChildProcess ([&]
        {
            if (asUser && ! asUser())
                return juce::String ("the child could not become another user");
            int files = 0;
            vzdtest::SyncHook hook ([&] (int, bool isFolder)
            {
                if (isFolder ? nthFileSync == 0 : ++files == nthFileSync)
                    std::_Exit (0);
                return 0;
            });
            return "the save ran to its end: " + project.save ({});
        });
    }

    std::string fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString().toStdString();
    }

    // Exactly these bytes (line feeds as they are).
    bool writeBytes (const juce::File& file, const std::string& bytes)
    {
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    // Lines of a journal, with the last line and its checksum (64-bit FNV-1a of the lines before it).
    std::string withChecksum (const std::string& lines)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : lines)
        {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        char end[32];
        std::snprintf (end, sizeof (end), "end\t%016llx\n", (unsigned long long) h);
        return lines + end;
    }

    // A journal line that removes the file at name in the folder as it is now.
    std::string removalLine (const juce::File& folder, const juce::String& name)
    {
        const auto bytes = fileBytes (folder.getChildFile (name));
        return "remove\t" + name.toStdString() + "\t" + std::to_string (bytes.size()) + "\t"
             + platform::ContentDigest::ofBytes (bytes.data(), bytes.size()).toText() + "\n";
    }

    // The temporary file in the folder of the target.
    juce::File temporaryOf (const juce::File& folder, const juce::String& target)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (platform::FileReplacement::isTemporaryNameOf (entry.getFile().getFileName().toStdString(), target))
                return entry.getFile();
        return {};
    }
}

// Names a person gives copies of a tape's files (or the program's old temporary names) stay,
// hidden or not, in SPLIT too; what a save killed part way left (its new files named beside their
// targets), and what a split left in SPLIT, goes at the next OPEN or SAVE of a later run, which
// names what it cleared away: OPEN on the status line, SAVE in its last words.
TEST_F (ProjectFiles, AUsersFilesOfLikeNamesStayAndOnlyWhatAKilledSaveLeftGoes)
{
    project->name = "Left";
    project->bounceOnSave = true;
    take (0, 1000);
    take (1, 1000);
    ASSERT_EQ (project->save ({}), "");
    const auto dir = folder();
    juce::MemoryBlock mix;
    ASSERT_TRUE ((dir / "mix.wav").loadFileAsData (mix));
    ASSERT_TRUE ((dir / "SPLIT").createDirectory());

    const juce::StringArray users { "mix_temp1.wav", "mix_tempfade.wav", "project_temp1.json", "SPLIT/mix_VOCALS_temp1.wav",
                                    "track1_raw_temp2024.wav", "track2_FX_tempbad.wav", "track1_FX_tempbed.wav", "mix_tempcafe.wav",
                                    ".mix_temp1.wav", ".mix_tempfade.wav", ".project_temp1.json", "SPLIT/.mix_VOCALS_temp1.wav",
                                    ".track1_raw_temp2024.wav", "SPLIT/mix_DRUMS_tempcafe.wav", "SPLIT/track1_FX_temp1.wav",
                                    "mix.wav.vazidodu-0123456789abcdef.tmp", ".notes.wav.vazidodu-0123456789abcdef.tmp" };
    for (const auto& name : users)
        ASSERT_TRUE (dir.getChildFile (name).replaceWithData (mix.getData(), mix.getSize())) << name;

    Progress progress;
    using Step = std::function<juce::String()>;
    const std::pair<const char*, Step> steps[] {
        { "open", [&] { fresh (3); return project->open (dir); } },
        { "save", [&] { return project->save (progress.callback()); } },
    };
    for (const auto& [what, step] : steps)
    {
        SCOPED_TRACE (what);
        // killed as it synced its third new file (the mix): the two takes of track 1 were named
        // beside theirs, the mix never was
        take (0, 2000);
        ASSERT_EQ (saveEndedAt (*project, 3), endedThere);
        juce::StringArray leftovers;
        for (const auto& [name, bytes] : vzdtest::folderContents (dir))
            if (isTemporary (name) && ! users.contains (name))
                leftovers.add (name);
        ASSERT_EQ (leftovers.size(), 2) << leftovers.joinIntoString (", ");
        {
            // and a split cut short, a stem of it in SPLIT
            platform::FileReplacement stem (dir / "SPLIT/mix_DRUMS.wav");
            ASSERT_TRUE (stem.writeAndFinish ("half a stem", 11));
            stem.keepTemporaryFile();
            leftovers.add ("SPLIT/" + stem.getTemporaryFile().getFileName());
        }

        statusTexts.clear();
        progress.seen.clear();
        {
            vzdtest::LaterRun later;
            ASSERT_EQ (step(), "");
        }
        for (const auto& name : users)
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (dir.getChildFile (name).loadFileAsData (bytes) && bytes == mix) << name;
        }
        for (const auto& name : leftovers)
            EXPECT_FALSE (dir.getChildFile (name).exists()) << name;

        auto cleared = project->clearedLeftovers;
        cleared.sort (false);
        leftovers.sort (false);
        EXPECT_EQ (cleared.joinIntoString (", "), leftovers.joinIntoString (", "));
        const auto said = "cleared away 3 temporary files a SAVE cut short had left: "
                        + project->clearedLeftovers.joinIntoString (", ") + ".";
        if (juce::String (what) == "open")
            EXPECT_EQ (statusTexts, std::vector<juce::String> { "Opened \"Left\"" + dash + said });
        else
            EXPECT_EQ (progress.seen.empty() ? juce::String() : progress.seen.back().second,
                       "Saved \"Left\" to " + dir.getFullPathName() + dash + said);
    }
}

// A save cut short once its journal stood is finished by the next OPEN or SAVE when the journal
// is the program's own for this tape and every step of it fits the folder. Any other journal
// (the old form, another save's, removals alone, a new take gone, a folder at its name) stops the
// OPEN and the SAVE with what stands in the way and changes nothing, and so does a journal
// another process holds: its save is under way.
TEST_F (ProjectFiles, ASaveCutShortIsFinishedOnlyByAJournalThatFitsTheTape)
{
    const auto dir = projects / "Step";
    const auto journal = dir / platform::ReplacementSet::journalName;
    const auto cutSave = [&]
    {
        dir.deleteRecursively();
        fresh (3);
        changeSavedTape();
        ASSERT_EQ (saveEndedAt (*project, 0), endedThere);
        ASSERT_TRUE (journal.existsAsFile());
    };

    // another save's journal, as a copy put back or another tape's brings it
    cutSave();
    if (HasFatalFailure())
        return;
    const auto anotherSaves = fileBytes (journal);

    const auto notWhole = ".changes_pending is not a whole record written by this program";
    const auto notHere = "the new track2_raw.wav that .changes_pending names is not in the folder";
    struct Case { const char* what; std::function<void()> arrange; juce::String why; bool held = false; };
    const Case cases[] {
        { "the old form removing project.json", [&] { writeBytes (journal, "replacements 1\nremove\tproject.json\nend\n"); }, notWhole },
        { "the old form removing track 2's takes",
          [&] { writeBytes (journal, "replacements 1\nremove\ttrack2_raw.wav\nremove\ttrack2_FX.wav\nend\n"); }, notWhole },
        { "the old form putting a user's file in a take's place",
          [&] { writeBytes (dir / "track2_raw_temp1.wav", "a user's");
                writeBytes (journal, "replacements 1\nrename\ttrack2_raw_temp1.wav\ttrack2_raw.wav\nend\n"); }, notWhole },
        { "another save's", [&] { writeBytes (journal, anotherSaves); }, notHere },
        { "removals only", [&] { writeBytes (journal, withChecksum ("vazidodu changes 3\n" + removalLine (dir, "track2_raw.wav")
                                                                    + removalLine (dir, "track2_FX.wav"))); },
          ".changes_pending names no new project.json, so it is no save of this folder" },
        { "the earlier version's", [&] { writeBytes (journal, withChecksum ("vazidodu changes 2\nremove\ttrack2_raw.wav\n")); }, notWhole },
        { "a new take gone", [&] { temporaryOf (dir, "track2_raw.wav").deleteFile(); }, notHere },
        { "an empty folder at its name", [&] { journal.deleteFile(); journal.createDirectory(); }, ".changes_pending is a folder, not a file" },
        { "held by another process", [] {}, {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cutSave();
        if (HasFatalFailure())
            return;
        c.arrange();
        std::unique_ptr<vzdtest::LockHolder> holder;
        if (c.held)
        {
            holder = std::make_unique<vzdtest::LockHolder> (journal);
            ASSERT_TRUE (holder->waitUntilHeld (60000));
        }
        const auto before = vzdtest::folderContents (dir);

        const auto unfinished = "the last SAVE into this folder did not finish, and this program cannot finish it: " + c.why + ".\n"
                              + dir.getFullPathName();
        const auto underWay = dash + "another SAVE into this folder is under way; try again once it has finished.";
        TapeEngine otherEngine (&host);
        otherEngine.setTrackCount (3);
        TapeProject opener (otherEngine, settings);
        EXPECT_EQ (opener.open (dir), c.held ? "Can't open \"Step\" now" + underWay
                                             : "Can't open \"Step\"" + dash + unfinished + "\nThe current tape and that folder were left as they are.");
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir)), "");
        EXPECT_EQ (project->save ({}), c.held ? "Couldn't save \"Step\" now" + underWay
                                              : "Couldn't save \"Step\"" + dash + unfinished + "\nNothing in the folder was changed.");
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir)), "");
    }

    // The journal as the cut save left it: the next OPEN finishes that save, and the tape is the
    // one it wrote.
    cutSave();
    if (HasFatalFailure())
        return;
    TapeEngine otherEngine (&host);
    otherEngine.setTrackCount (3);
    TapeProject opener (otherEngine, settings);
    ASSERT_EQ (opener.open (dir), "");
    EXPECT_EQ (otherEngine.tracks[0]->recordedLength.load(), 0);
    EXPECT_EQ (otherEngine.tracks[1]->recordedLength.load(), 60000);
    EXPECT_FALSE ((dir / "track1_raw.wav").exists() || (dir / "track1_FX.wav").exists() || journal.exists());
    EXPECT_EQ (wavInfo (dir / "mix.wav").length, 60000);
    for (const auto& [name, bytes] : vzdtest::folderContents (dir))
        EXPECT_FALSE (isTemporary (name)) << name;

    // A folder that is not a tape keeps the user's files, and its journal, also one that reads as
    // the start of this program's (empty, its first line) or one in a SPLIT folder of its own,
    // whether OPEN is pointed at the folder or at a file in it.
    const auto notATape = projects / "Not a tape";
    ASSERT_TRUE ((notATape / "SPLIT").createDirectory());
    ASSERT_TRUE (writeBytes (notATape / "mix.wav", "a user's mix"));
    for (const auto& text : { std::string ("replacements 1\nremove\tmix.wav\nend\n"),
                              withChecksum ("vazidodu changes 2\nremove\tmix.wav\n"),
                              withChecksum ("vazidodu changes 3\n" + removalLine (notATape, "mix.wav")),
                              std::string(), std::string ("vazidodu changes 3\n") })
        for (const auto* name : { ".changes_pending", "SPLIT/.changes_pending" })
            for (const auto& target : { notATape, notATape / "mix.wav" })
            {
                SCOPED_TRACE (juce::String (name) + ": " + text + " at " + target.getFullPathName());
                (notATape / ".changes_pending").deleteFile();
                (notATape / "SPLIT/.changes_pending").deleteFile();
                ASSERT_TRUE (text.empty() ? (notATape / name).create().wasOk() : writeBytes (notATape / name, text));
                const auto before = vzdtest::folderContents (notATape);
                EXPECT_EQ (opener.open (target), "That folder isn't a VAZI DODU project (no project.json):\n" + notATape.getFullPathName());
                EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (notATape)), "");
            }
}

// A save's record cut off before it was whole (as the earlier version wrote it at its name, or as
// a save ended while it claimed the name on a stick) changed nothing: OPEN opens the tape as it
// stands and SAVE saves it, each keeping the record aside and saying so. In the SPLIT folder too.
TEST_F (ProjectFiles, ARecordCutOffBeforeItWasWholeIsKeptAsideAndTheTapeUsedAsItStands)
{
    project->name = "Torn";
    take (0, 3000);
    ASSERT_EQ (project->save ({}), "");
    const auto dir = folder();
    ASSERT_TRUE ((dir / "SPLIT").createDirectory());
    const auto saved = vzdtest::folderContents (dir);
    const auto cut = "vazidodu changes 3\nrename\t.track1_raw.wav.vazidodu-0123456789abcdef.tmp\ttrack1_raw.wav\t12";

    const auto kept = [] (const juce::String& name) { return "the last SAVE into this folder was cut off before it changed anything; "
                                                             "its unfinished record was kept as \"" + name + "\""; };
    const auto keptInSplit = "the last stem split into this tape's SPLIT folder was cut off before it changed anything; "
                             "its unfinished record was kept as \"SPLIT/.changes_pending.damaged\"";

    // OPEN, with a record in the tape's folder and one in SPLIT
    ASSERT_TRUE (writeBytes (dir / ".changes_pending", cut));
    ASSERT_TRUE (writeBytes (dir / "SPLIT/.changes_pending", "vazidodu changes 3\n"));
    fresh (3);
    statusTexts.clear();
    ASSERT_EQ (project->open (dir), "");
    EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 3000);
    ASSERT_EQ (statusTexts.size(), 1u);
    EXPECT_EQ (statusTexts[0], "Opened \"Torn\"" + dash + kept (".changes_pending.damaged") + "; " + keptInSplit + ".");
    auto expected = saved;
    expected[".changes_pending.damaged"] = juce::MemoryBlock (cut, std::strlen (cut));
    expected["SPLIT/.changes_pending.damaged"] = juce::MemoryBlock ("vazidodu changes 3\n", 19);
    EXPECT_EQ (vzdtest::contentDifferences (expected, vzdtest::folderContents (dir)), "");

    // SAVE, with another one (empty, as a save ended as it claimed the name leaves it), the first kept where it is
    ASSERT_TRUE ((dir / ".changes_pending").create().wasOk());
    statusTexts.clear();
    Progress progress;
    ASSERT_EQ (project->save (progress.callback()), "");
    ASSERT_FALSE (progress.seen.empty());
    EXPECT_EQ (progress.seen.back().second, "Saved \"Torn\" to " + dir.getFullPathName() + dash + kept (".changes_pending.damaged-2") + ".");
    EXPECT_EQ ((dir / ".changes_pending.damaged").loadFileAsString(), cut);
    EXPECT_TRUE ((dir / ".changes_pending.damaged-2").existsAsFile());
    EXPECT_FALSE ((dir / ".changes_pending").exists());
}

// A tape's SPLIT folder that may not be looked into (another user's, made under a umask of 077, or
// one whose permissions were taken away) stopped OPEN and SAVE with "the last stem split into this
// tape's SPLIT folder did not finish": no split need have been cut short there. Each still stops,
// as a split record there can be neither found nor finished, and says what is so; nothing changes.
TEST_F (ProjectFiles, ASplitFolderThatMayNotBeLookedIntoIsNamedForWhatItIs)
{
    project->name = "Shut";
    take (0, 3000);
    ASSERT_EQ (project->save ({}), "");
    const auto dir = folder();
    juce::String bounced;
    ASSERT_NE (project->bounce (bounced, {}), juce::File()) << bounced;   // the mix a split's bounce writes again
    ASSERT_TRUE ((dir / "SPLIT").createDirectory());
    const auto split = (dir / "SPLIT").getFullPathName();
    const auto shut = "this tape's SPLIT folder can't be read (Permission denied), so this program cannot tell whether "
                      "the last stem split into it was left unfinished.\n" + dir.getFullPathName();

    // mode 0: not listed, not looked into; mode 0400: listed, but no name in it looked up
    for (const mode_t mode : { (mode_t) 0, (mode_t) 0400 })
    {
        SCOPED_TRACE (mode);
        ASSERT_EQ (::chmod (split.toRawUTF8(), mode), 0);
        const auto result = vzdtest::inChildProcess ([&]
        {
            if (! vzdtest::dropCapabilities())
                return juce::String ("no capabilities dropped");
            const auto before = vzdtest::folderContents (dir);
            engine->tracks[0]->name = "Changed";
            const auto saved = project->save ({});
            const auto splitText = project->splitMix ({});   // (its bounce writes the same mix again, byte for byte)
            fresh (3);
            const auto opened = project->open (dir);
            const auto changed = vzdtest::contentDifferences (before, vzdtest::folderContents (dir));
            return "SAVE: " + saved + "\nSPLIT: " + splitText + "\nOPEN: " + opened + "\nchanged: " + changed;
        });
        ASSERT_EQ (::chmod (split.toRawUTF8(), 0755), 0);
        EXPECT_EQ (result, "SAVE: Couldn't save \"Shut\"" + dash + shut + "\nNothing in the folder was changed."
                           "\nSPLIT: Couldn't split" + dash + "the stem folder\n" + split + "\ncan't be read (Permission denied), "
                           "so this program cannot tell whether the last stem split into it was left unfinished."
                           "\nOPEN: Can't open \"Shut\"" + dash + shut + "\nThe current tape and that folder were left as they are."
                           "\nchanged: ");
    }
}

// A save whose rename fails once its journal stands is half made: it says so, names the file and
// the error, and that nothing is lost; the next OPEN completes it, and the tape is the one saved.
TEST_F (ProjectFiles, ASaveHalfMadeSaysSoAndTheNextOpenCompletesIt)
{
    const auto dir = projects / "Step";
    changeSavedTape();
    const auto track2 = dir / "track2_raw.wav";
    juce::String result;
    {
        bool placed = false;
        vzdtest::SyncHook hook ([&] (int, bool isFolder)
        {
            // once the journal stands: a folder comes to stand at the first new file's name
            if (isFolder && ! placed)
                placed = track2.deleteFile() && track2.getChildFile ("inside").create().wasOk();
            return 0;
        });
        result = project->save ({});
    }
    EXPECT_EQ (result, "Couldn't finish saving \"Step\"" + dash + "track2_raw.wav could not be put in its place (Is a directory) in\n"
                       + dir.getFullPathName()
                       + "\nThe save is half made, and nothing is lost: the next OPEN or SAVE of this tape completes it.");
    ASSERT_TRUE ((dir / platform::ReplacementSet::journalName).existsAsFile());

    ASSERT_TRUE (track2.deleteRecursively());
    fresh (3);
    ASSERT_EQ (project->open (dir), "");
    EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 0);
    EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 60000);
    EXPECT_FALSE ((dir / platform::ReplacementSet::journalName).exists());
    EXPECT_FALSE ((dir / "track1_raw.wav").exists());
}

// A new take's temporary file is taken away while the save runs (another computer's clean-up on a
// mount whose locks it does not see, a person): the save stops before anything changes, and says so.
TEST_F (ProjectFiles, ATemporaryFileTakenAwayWhileTheSaveRunsStopsItWithNothingChanged)
{
    const auto dir = projects / "Step";
    changeSavedTape();
    const auto before = vzdtest::folderContents (dir);
    const auto result = project->save ([&] (float, const juce::String& text)
    {
        if (text == "Saving project.json...")
            temporaryOf (dir, "track2_raw.wav").deleteFile();
    });
    EXPECT_EQ (result, "Couldn't save \"Step\"" + dash + "the temporary file of track2_raw.wav was taken away while the save ran, in\n"
                       + dir.getFullPathName() + "\nNothing in the folder was changed.");
    EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir)), "");
}

// Another process (a second copy of the program, another computer on a shared folder) opens
// the tape while a save into it writes its new files: the open finds the tape as saved before
// and leaves the save's files alone, in this run and in a later one (the files' lock alone then
// tells them from leftovers), and the save then finishes.
TEST_F (ProjectFiles, AnOpenWhileAnotherProcessSavesTheTapeLeavesThatSaveAlone)
{
    const auto dir = projects / "Step";
    for (const bool laterRun : { false, true })
    {
        SCOPED_TRACE (laterRun ? "a later run" : "this run");
        dir.deleteRecursively();
        fresh (3);
        changeSavedTape();

        int reached[2], go[2];
        ASSERT_EQ (::pipe2 (reached, O_CLOEXEC), 0);
        ASSERT_EQ (::pipe2 (go, O_CLOEXEC), 0);
        std::thread saver ([&]
        {
            const auto answer = vzdtest::inChildProcess ([&]
            {
                // it waits once its takes and its mix are written, before project.json
                const auto result = project->save ([&] (float, const juce::String& text)
                {
                    char byte = 0;
                    if (text == "Saving project.json...")
                        (void) (::write (reached[1], "R", 1) == 1 && ::read (go[0], &byte, 1) == 1);
                });
                return "saved: " + result;
            });
            const auto text = answer + "\n";
            (void) ::write (reached[1], text.toRawUTF8(), text.getNumBytesAsUTF8());
        });
        const auto readFrom = [] (int fd, size_t bytes)
        {
            std::string text;
            pollfd p { fd, POLLIN, 0 };
            char c = 0;
            while (text.size() < bytes && ::poll (&p, 1, 120000) == 1 && ::read (fd, &c, 1) == 1)
            {
                text += c;
                if (c == '\n')
                    break;
            }
            return text;
        };
        const auto signal = readFrom (reached[0], 1);
        ASSERT_EQ (signal, "R") << "the save never reached project.json";

        std::unique_ptr<vzdtest::LaterRun> later;
        if (laterRun)
            later = std::make_unique<vzdtest::LaterRun>();
        juce::StringArray saving;
        for (const auto& [name, bytes] : vzdtest::folderContents (dir))
            if (isTemporary (name))
                saving.add (name);
        EXPECT_EQ (saving.size(), 3) << saving.joinIntoString (", ");   // track 2's two takes and the mix

        TapeEngine otherEngine (&host);
        otherEngine.setTrackCount (3);
        TapeProject opener (otherEngine, settings);
        EXPECT_EQ (opener.open (dir), "");
        EXPECT_EQ (otherEngine.tracks[0]->recordedLength.load(), 40000);   // the tape as saved before
        EXPECT_EQ (otherEngine.tracks[1]->recordedLength.load(), 40000);
        for (const auto& name : saving)
            EXPECT_TRUE (dir.getChildFile (name).existsAsFile()) << name;

        ASSERT_EQ (::write (go[1], "G", 1), 1);
        EXPECT_EQ (readFrom (reached[0], 4096), "saved: \n");
        saver.join();
        for (int fd : { reached[0], reached[1], go[0], go[1] })
            ::close (fd);
        later.reset();

        ASSERT_EQ (opener.open (dir), "");
        EXPECT_EQ (otherEngine.tracks[0]->recordedLength.load(), 0);
        EXPECT_EQ (otherEngine.tracks[1]->recordedLength.load(), 60000);
    }
}

// Two users of one group share a tape's folder (set-group-id, group-writable, umask 002). User
// A's save is killed at its third rename; user B's OPEN finishes it (the journal takes the
// permissions of the files beside it: B may read it), and the tape is the one A saved, never
// part of it beside part of the one before. A third user, who may read the folder but not
// change it (a read-only copy), and B with a journal B may not read, are stopped and told why,
// with nothing changed.
TEST_F (ProjectFiles, UsersSharingAFolderFinishEachOthersSaveAndOthersAreToldWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as three users needs root";
    const gid_t group = 42400;
    const uid_t userA = 42401, userB = 42402, stranger = 42403;
    const auto as = [] (uid_t user, gid_t inGroup) { return [=] { return vzdtest::becomeUser (user, inGroup, 002); }; };

    // A saves three takes (the tape's folder then shared with the group), opens the tape and
    // records three new ones, louder
    project->name = "Shared";
    for (int k = 0; k < 3; ++k)
        take (k, 40000);
    ASSERT_EQ (::chmod (projects.dir.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (vzdtest::inChildProcess ([&] { return as (userA, group)() ? project->save ({}) : juce::String ("no user A"); }), "");
    ASSERT_EQ (::chmod (projects.dir.getFullPathName().toRawUTF8(), 0755), 0);
    const auto dir = projects / "Shared";
    ASSERT_EQ (::chmod (dir.getFullPathName().toRawUTF8(), 02775), 0);
    fresh (3);
    ASSERT_EQ (project->open (dir), "");
    for (int k = 0; k < 3; ++k)
    {
        take (k, 50000 + 1000 * k, 0.02f);
        engine->tracks[(size_t) k]->level = 0.5f;
    }
    ASSERT_EQ (saveEndedAt (*project, 0, as (userA, group)), endedThere);

    // the kill came at the third rename: the first two were made
    const auto journal = dir / platform::ReplacementSet::journalName;
    for (auto target : { "track1_raw.wav", "track1_FX.wav" })
        ASSERT_TRUE (temporaryOf (dir, target).moveFileTo (dir / target)) << target;
    const auto cut = vzdtest::folderContents (dir);

    const auto openAs = [&] (uid_t user, gid_t inGroup)
    {
        return vzdtest::inChildProcess ([&]
        {
            if (! vzdtest::becomeUser (user, inGroup, 002))
                return juce::String ("no such user");
            fresh (3);
            const auto result = project->open (dir);
            juce::StringArray lengths;
            for (int k = 0; k < 3; ++k)
                lengths.add (juce::String (engine->tracks[(size_t) k]->recordedLength.load()) + " at "
                             + juce::String (engine->tracks[(size_t) k]->level.load()));
            return result.isNotEmpty() ? result : lengths.joinIntoString (", ");
        });
    };
    const auto stopped = [&] (const juce::String& why)
    {
        return "Can't open \"Shared\"" + dash + "the last SAVE into this folder did not finish, and this program cannot finish it: "
             + why + ".\n" + dir.getFullPathName() + "\nThe current tape and that folder were left as they are.";
    };

    EXPECT_EQ (openAs (stranger, stranger), stopped ("track2_raw.wav could not be put in its place (Permission denied)"));
    EXPECT_EQ (vzdtest::contentDifferences (cut, vzdtest::folderContents (dir)), "");

    struct stat st {};
    ASSERT_EQ (::stat (journal.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_gid, group);
    ASSERT_EQ (::chmod (journal.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (openAs (userB, group), stopped (".changes_pending may not be read (no permission)"));
    EXPECT_EQ (vzdtest::contentDifferences (cut, vzdtest::folderContents (dir)), "");
    ASSERT_EQ (::chmod (journal.getFullPathName().toRawUTF8(), st.st_mode & 07777), 0);

    const juce::String saved = "50000 at 0.5, 51000 at 0.5, 52000 at 0.5";
    EXPECT_EQ (openAs (userB, group), saved);
    EXPECT_FALSE (journal.exists());
    EXPECT_EQ (openAs (userA, group), saved);
}

// Two users of one group keep their tapes in one shared folder (set-group-id, group-writable,
// umask 002). The files a SAVE makes new are made as every program makes them, group-writable
// there (they were 0644 whatever the umask): B saves over the tape A saved first, and B's OPEN
// finishes A's save that was cut short as it erased a take, a file A's first save made.
TEST_F (ProjectFiles, UsersSharingAFolderSaveOverTheFilesTheOtherMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as two users needs root";
    const gid_t group = 42400;
    const uid_t userA = 42401, userB = 42402;
    const auto as = [=] (uid_t user) { return [=] { return vzdtest::becomeUser (user, group, 002); }; };
    ASSERT_EQ (::chown (projects.dir.getFullPathName().toRawUTF8(), 0, group), 0);
    ASSERT_EQ (::chmod (projects.dir.getFullPathName().toRawUTF8(), 02775), 0);

    // A saves a tape of three takes and its mix into the shared folder
    const auto savedByA = [&] (const juce::String& name)
    {
        fresh (3);
        project->name = name;
        project->bounceOnSave = true;
        for (int k = 0; k < 3; ++k)
            take (k, 40000);
        EXPECT_EQ (vzdtest::inChildProcess ([&] { return as (userA)() ? project->save ({}) : juce::String ("no user A"); }), "");
        const auto dir = projects / name;
        for (const auto& [file, bytes] : vzdtest::folderContents (dir))
        {
            struct stat st {};
            EXPECT_EQ (::stat ((dir / file).getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_EQ (st.st_mode & 07777, 0664u) << file;
            EXPECT_EQ (st.st_gid, group) << file;
        }
        return dir;
    };
    // what B's OPEN, then B's change and SAVE, give
    const auto openAndSaveAsB = [&] (const juce::File& dir, const std::function<void()>& change)
    {
        return vzdtest::inChildProcess ([&]
        {
            if (! as (userB)())
                return juce::String ("no user B");
            fresh (3);
            auto result = project->open (dir);
            juce::StringArray lengths;
            for (int k = 0; k < 3; ++k)
                lengths.add (juce::String (engine->tracks[(size_t) k]->recordedLength.load()));
            if (result.isEmpty() && change)
            {
                change();
                result = project->save ({});
            }
            return result.isNotEmpty() ? result : lengths.joinIntoString (", ");
        });
    };

    const auto onceSaved = savedByA ("Shared");
    EXPECT_EQ (openAndSaveAsB (onceSaved, [&] { take (0, 50000, 0.02f); }), "40000, 40000, 40000");
    fresh (3);
    ASSERT_EQ (project->open (onceSaved), "");
    EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 50000);

    // A erases track 2 and saves; the save ends once its journal stands
    const auto cut = savedByA ("Erased");
    fresh (3);
    ASSERT_EQ (project->open (cut), "");
    engine->eraseTrack (1);
    ASSERT_EQ (saveEndedAt (*project, 0, as (userA)), endedThere);
    ASSERT_TRUE ((cut / platform::ReplacementSet::journalName).existsAsFile());
    EXPECT_EQ (openAndSaveAsB (cut, {}), "40000, 0, 40000");
    EXPECT_FALSE ((cut / platform::ReplacementSet::journalName).exists());
    EXPECT_FALSE ((cut / "track2_raw.wav").exists() || (cut / "track2_FX.wav").exists());
}

TEST_F (ProjectFiles, OpenRefusesBadProjectsAndLeavesTheTapeAlone)
{
    project->name = "Current";
    take (0, 3000);
    ASSERT_EQ (engine->tracks[0]->chain->load (known ("ZamComp")), "");
    const auto before = read (0);

    auto make = [&] (const juce::String& name, const juce::String& json)
    {
        auto dir = projects / name;
        dir.createDirectory();
        (dir / "project.json").replaceWithText (json);
        return dir;
    };
    const auto good = R"({"name":"X","tracks":[{"chain":""}]})";
    auto textTake = make ("TextTake", good);
    (textTake / "track2_raw.wav").replaceWithText ("hello");
    auto cutTake = make ("CutTake", good);
    writeWavFile (cutTake / "track1_raw.wav", tone (1, 10000), 48000, 0);
    {
        juce::MemoryBlock bytes;
        (cutTake / "track1_raw.wav").loadFileAsData (bytes);
        (cutTake / "track1_raw.wav").replaceWithData (bytes.getData(), 1000);
    }
    auto oneHertz = make ("OneHertz", good);   // a take whose header declares 1 Hz
    ASSERT_TRUE (juce::File (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted/wav-one-hertz.wav").copyFileTo (oneHertz / "track1_raw.wav"));
    auto noJson = projects / "NoJson";
    noJson.createDirectory();

    struct Case { juce::File target; juce::String start; };
    const Case cases[] {
        { projects / "missing", "Can't find that tape:\n" + (projects / "missing").getFullPathName() },
        { noJson, "That folder isn't a VAZI DODU project (no project.json):\n" + noJson.getFullPathName() },
        { make ("Syntax", "{\"name\": "), "project.json is damaged in\n" + (projects / "Syntax").getFullPathName() + "\n" },
        { make ("Array", "[1,2,3]"), "project.json is damaged in\n" + (projects / "Array").getFullPathName() + "\n" },
        { textTake, "Can't open \"TextTake\"" + dash + "track2_raw.wav is damaged:\nCan't read track2_raw.wav" },
        { cutTake, "Can't open \"CutTake\"" + dash + "track1_raw.wav is damaged:\ntrack1_raw.wav is cut short" },
        { oneHertz, "Can't open \"OneHertz\"" + dash + "track1_raw.wav is damaged:\ntrack1_raw.wav has a sample rate no audio file uses (1 Hz).\n" },
    };
    for (auto& c : cases)
    {
        const auto error = project->open (c.target);
        EXPECT_TRUE (error.startsWith (c.start)) << error;
        EXPECT_TRUE (c.start.contains ("damaged:") == error.endsWith ("\nThe current tape was left as it is.")) << error;
    }
    EXPECT_EQ (project->open (projects / "Array"), "project.json is damaged in\n" + (projects / "Array").getFullPathName() + "\n");
    EXPECT_FALSE (project->open (projects / "Syntax").endsWith ("\n"));

    EXPECT_EQ (project->name, "Current");
    EXPECT_TRUE (sameSamples (read (0), before));
    EXPECT_EQ (engine->tracks[0]->chain->getNumSlots(), 1);

    // bounce: nothing to bounce creates no folder
    fresh (2);
    juce::String error;
    EXPECT_EQ (project->bounce (error, {}), juce::File());
    EXPECT_EQ (error, "Nothing to bounce yet" + dash + "record a take first.");
    EXPECT_FALSE (folder().exists());
}

TEST_F (ProjectFiles, BounceWritesOnlyTheMix)
{
    project->name = "B";
    project->quality = 2;
    take (0, 2000);
    Progress progress;
    juce::String error;
    const auto mix = project->bounce (error, progress.callback());
    ASSERT_EQ (error, "");
    EXPECT_EQ (mix, projects / "B" / "mix.wav");
    const auto info = wavInfo (mix);
    EXPECT_TRUE (info.ok && info.bits == 16 && info.channels == 2 && info.length == 2000);
    EXPECT_FALSE ((projects / "B" / "project.json").exists());
    EXPECT_FALSE ((projects / "B" / "track1_raw.wav").exists());
    ASSERT_GE (progress.seen.size(), 4u);
    EXPECT_EQ (progress.seen.front().second, "Bouncing...");
    EXPECT_EQ (progress.seen[progress.seen.size() - 2].first, 0.9f);
    EXPECT_EQ (progress.seen.back().second, "Bounced \"B\" to " + mix.getFullPathName());
}

namespace
{
    juce::int64 virtualMemoryBytes()
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        const auto line = status.fromFirstOccurrenceOf ("VmSize:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.trim().getLargeIntValue() * 1024;
    }
}

#include <sys/resource.h>

TEST_F (ProjectFiles, TakesThatCannotBeLoadedAreNamedAndKeptOnDisk)
{
    if (vzdtest::underAddressSanitizer)
        GTEST_SKIP() << "an address-space cap leaves AddressSanitizer no room";
    if (vzdtest::underThreadSanitizer)
        GTEST_SKIP() << "an address-space cap leaves ThreadSanitizer no room for the memory it maps beside the program's";

    // a take that passes the checks but finds no memory when it is loaded
    project->name = "Big";
    take (1, 1000);
    ASSERT_EQ (project->save ({}), "");
    const auto dir = folder();
    const int bigLength = 20000000;   // 80 MB as floats once loaded
    ASSERT_TRUE (writeWavFile (dir / "track1_raw.wav", juce::AudioBuffer<float> (1, bigLength), 48000, 2));
    ASSERT_TRUE (writeWavFile (dir / "track1_FX.wav", juce::AudioBuffer<float> (1, 10), 48000, 2));
    const auto rawSize = (dir / "track1_raw.wav").getSize();

    fresh (3);
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = (rlim_t) (virtualMemoryBytes() + 48 * 1024 * 1024);
    ASSERT_EQ (setrlimit (RLIMIT_AS, &tight), 0);
    const auto result = project->open (dir);
    setrlimit (RLIMIT_AS, &old);

    ASSERT_EQ (result, "");
    EXPECT_EQ (engine->tracks[0]->recordedLength.load(), 0);
    EXPECT_EQ (engine->tracks[1]->recordedLength.load(), 1000);
    ASSERT_EQ (statusTexts.size(), 1u);
    EXPECT_EQ (statusTexts[0], "Opened \"Big\", but couldn't load track 1 (Not enough memory to load track1_raw.wav)"
                               + dash + "those takes stay on disk and saving keeps them.");
    EXPECT_TRUE (project->keepsTakeFiles (0));

    // the next save leaves those files alone and still lists them
    ASSERT_EQ (project->save ({}), "");
    EXPECT_EQ ((dir / "track1_raw.wav").getSize(), rawSize);
    EXPECT_TRUE ((dir / "track1_FX.wav").existsAsFile());
    EXPECT_EQ (juce::JSON::parse (dir / "project.json")["tracks"][0]["raw"].toString(), "track1_raw.wav");

    // a new take on that track replaces them as usual
    take (0, 500);
    ASSERT_EQ (project->save ({}), "");
    EXPECT_FALSE (project->keepsTakeFiles (0));
    EXPECT_EQ (wavInfo (dir / "track1_raw.wav").length, 500);
}

// Takes that OPEN left out (their names at links to a disk not mounted now) would be missing from
// a mix made now: a SAVE that bounces or splits keeps "mix.wav" and the stems as they are while
// any take is left out, with one of them and with all, and says why.
TEST_F (ProjectFiles, ASaveWhileTakesAreLeftOutKeepsTheMixAndItsStems)
{
    for (const bool split : { false, true })
    {
        SCOPED_TRACE (split ? "split on save" : "bounce on save");
        fresh (3);
        project->name = split ? "Split" : "Bounce";
        project->bounceOnSave = ! split;
        project->autoSplit = split;
        for (int k = 0; k < 3; ++k)
            take (k, 30000, 0.01f * (float) (k + 1));
        ASSERT_EQ (project->save ({}), "");
        const auto dir = folder();
        ASSERT_TRUE ((dir / "SPLIT").createDirectory());
        for (auto stem : { "DRUMS", "BASS", "VOCALS", "INSTR" })
            ASSERT_TRUE ((dir / "SPLIT").getChildFile (juce::String ("mix_") + stem + ".wav").replaceWithText ("the stems of the whole mix"));
        const auto mixAndStems = [&]
        {
            auto files = vzdtest::folderContents (dir);
            for (auto i = files.begin(); i != files.end();)
                i = i->first == "mix.wav" || i->first.startsWith ("SPLIT/") ? std::next (i) : files.erase (i);
            return files;
        };
        const auto before = mixAndStems();
        vzdtest::TempDir unmounted;

        struct Step { juce::StringArray leftOut; juce::String reason; };
        for (const auto& step : { Step { { "2" }, "the take of track 2 is not loaded" },
                                  Step { { "1", "2", "3" }, "the takes of tracks 1, 2, 3 are not loaded" } })
        {
            for (const auto& track : step.leftOut)
            {
                const auto name = "track" + track + "_raw.wav";
                if ((dir / name).isSymbolicLink())
                    continue;
                ASSERT_TRUE ((dir / name).moveFileTo (unmounted / name));
                ASSERT_TRUE ((juce::File ("/nonexistent-disk") / name).createSymbolicLink (dir / name, true));
            }
            fresh (3);
            ASSERT_EQ (project->open (dir), "");
            project->bounceOnSave = ! split;
            project->autoSplit = split;
            engine->tracks[0]->level = 0.3f;
            Progress progress;
            ASSERT_EQ (project->save (progress.callback()), "");
            EXPECT_EQ (vzdtest::contentDifferences (before, mixAndStems()), "");
            EXPECT_EQ (project->keptMixReason, step.reason);
            ASSERT_FALSE (progress.seen.empty());
            EXPECT_EQ (progress.seen.back().second, "Saved \"" + project->name + "\" to " + dir.getFullPathName() + dash
                                                    + "mix.wav and the stems were kept as they were: " + step.reason + ".");
        }
    }
}

// Loading file after file into one destination reuses its memory when it is large enough, at
// the file's rate and at another (each file is read and resampled block by block straight into
// the destination); a cap keeps the loaded part to the first samples.
TEST_F (ProjectFiles, TakeAfterTakeLoadsIntoTheSameMemory)
{
    ASSERT_TRUE (writeWavFile (projects / "long.wav", tone (1, 90000), 48000, 0));
    ASSERT_TRUE (writeWavFile (projects / "short.wav", tone (2, 40000, 0.02f), 48000, 0));
    ASSERT_TRUE (writeWavFile (projects / "cd-long.wav", tone (1, 80000), 44100, 0));
    ASSERT_TRUE (writeWavFile (projects / "cd-short.wav", tone (1, 30000), 44100, 0));

    juce::AudioBuffer<float> out;
    juce::String error;
    ASSERT_TRUE (loadAudioFile (projects / "long.wav", out, 48000, error));
    const float* memory = out.getReadPointer (0);
    ASSERT_TRUE (loadAudioFile (projects / "short.wav", out, 48000, error));
    ASSERT_EQ (out.getNumSamples(), 40000);
    EXPECT_EQ (out.getReadPointer (0), memory);
    const auto both = tone (2, 40000, 0.02f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1234), 0.5f * (both.getSample (0, 1234) + both.getSample (1, 1234)));

    ASSERT_TRUE (loadAudioFile (projects / "cd-long.wav", out, 48000, error));
    EXPECT_EQ (out.getNumSamples(), (int) std::ceil (80000.0 * 48000.0 / 44100.0));
    EXPECT_EQ (out.getReadPointer (0), memory);   // 87075 samples fit in what the 90000 left
    ASSERT_TRUE (loadAudioFile (projects / "cd-short.wav", out, 48000, error));
    EXPECT_EQ (out.getNumSamples(), (int) std::ceil (30000.0 * 48000.0 / 44100.0));
    EXPECT_EQ (out.getReadPointer (0), memory);

    // the first 1000 samples only, the same as the whole load gives them
    juce::AudioBuffer<float> first;
    ASSERT_TRUE (loadAudioFile (projects / "cd-short.wav", first, 48000, error, 1000));
    ASSERT_EQ (first.getNumSamples(), 1000);
    EXPECT_EQ (std::memcmp (first.getReadPointer (0), out.getReadPointer (0), 1000 * sizeof (float)), 0);
}

// A user copies takes into the folder of an open tape at the take names of its empty tracks (to
// bring them in later), or a mix at "mix.wav" of a tape without takes that bounces on save:
// plain or write-protected, before a SAVE, or back after a SAVE was killed. The SAVE succeeds
// and leaves the file byte for byte, and so does the OPEN that finishes the killed SAVE.
TEST_F (ProjectFiles, ASaveLeavesAUsersFileAtANameTheTapeNeverHad)
{
    const auto dir = projects / "Kept";
    struct Case { const char* name; bool takes; };
    const Case cases[] { { "track5_raw.wav", true }, { "track7_FX.wav", true }, { "mix.wav", false } };
    for (const auto& c : cases)
        for (const bool writeProtected : { false, true })
            for (const bool afterAKill : { false, true })
            {
                SCOPED_TRACE (juce::String (c.name) + (writeProtected ? ", write-protected" : "")
                              + (afterAKill ? ", back after a killed SAVE" : ", before the SAVE"));
                dir.deleteRecursively();
                fresh (TapeEngine::maxTracks);
                project->name = "Kept";
                project->bounceOnSave = true;
                if (c.takes)
                    for (int k = 0; k < 3; ++k)
                        take (k, 3000, 0.01f * (float) (k + 1));
                ASSERT_EQ (project->save ({}), "");
                fresh (TapeEngine::maxTracks);
                ASSERT_EQ (project->open (dir), "");

                const auto file = dir / c.name;
                const auto bringIn = [&]
                {
                    ASSERT_TRUE (writeWavFile (file, tone (1, 2000, 0.05f), 48000, 2));
                    if (writeProtected)
                    {
                        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
                    }
                };
                if (afterAKill)
                {
                    ASSERT_EQ (saveEndedAt (*project, 0), endedThere);
                    bringIn();
                    const auto before = vzdtest::folderContents (dir);
                    fresh (TapeEngine::maxTracks);
                    EXPECT_EQ (project->open (dir), "");
                    EXPECT_TRUE (file.existsAsFile() && vzdtest::folderContents (dir)[c.name] == before.at (c.name));
                    EXPECT_FALSE ((dir / platform::ReplacementSet::journalName).exists());
                    continue;
                }
                bringIn();
                const auto before = vzdtest::folderContents (dir);
                EXPECT_EQ (project->save ({}), "");
                EXPECT_TRUE (file.existsAsFile() && vzdtest::folderContents (dir)[c.name] == before.at (c.name));
            }
}

// What a SAVE removes at the names of tracks erased, and at "mix.wav" of a tape whose tracks are
// all erased: a file the standing project.json names goes whatever its bytes (a take the tape read
// and a user replaced since goes too: the name is the tape's); a file that only this tape's OPEN
// read or an earlier SAVE or BOUNCE wrote goes while it is still that file. A "mix.wav" this tape
// did not write (an earlier run's) stays: nothing proves it the tape's.
TEST_F (ProjectFiles, ASaveRemovesTheFilesTheTapeHadAtNamesItNoLongerUses)
{
    const auto dir = projects / "Had";
    const auto reopen = [&]
    {
        fresh (3);
        ASSERT_EQ (project->open (dir), "");
    };
    const auto eraseAll = [&]
    {
        for (int k = 0; k < 3; ++k)
            engine->eraseTrack (k);
    };
    const auto bounce = [&]
    {
        juce::String error;
        ASSERT_NE (project->bounce (error, {}), juce::File());
        ASSERT_EQ (error, "");
    };
    const auto replace = [&] (const char* name) { ASSERT_TRUE (writeBytes (dir / name, "a user's file")); };
    const juce::StringArray tracks2 { "track2_raw.wav", "track2_FX.wav" };
    const juce::StringArray tracks1to3 { "track1_raw.wav", "track1_FX.wav", "track2_raw.wav", "track2_FX.wav", "track3_raw.wav",
                                         "track3_FX.wav" };
    auto tracksAndMix = tracks1to3;
    tracksAndMix.add ("mix.wav");
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        juce::StringArray gone, kept;
    };
    const Case cases[] {
        { "track 2 erased since OPEN", [&] { reopen(); engine->eraseTrack (1); }, tracks2, {} },
        { "track 2 erased since the SAVE that wrote it", [&] { engine->eraseTrack (1); }, tracks2, {} },
        { "a take OPEN read, replaced by a user since, its track erased",
          [&] { reopen(); replace ("track2_raw.wav"); engine->eraseTrack (1); }, tracks2, {} },
        { "a take the SAVE wrote, no longer named by a project.json put in its place",
          [&] { ASSERT_TRUE (writeBytes (dir / "project.json", R"({"name": "Had", "tracks": []})")); engine->eraseTrack (1); },
          tracks2, {} },
        { "every track erased since the SAVE that wrote mix.wav", eraseAll, tracksAndMix, {} },
        { "every track erased since a BOUNCE wrote mix.wav", [&] { reopen(); bounce(); eraseAll(); },
          tracksAndMix, {} },
        { "every track erased, mix.wav replaced by a user since the SAVE wrote it", [&] { replace ("mix.wav"); eraseAll(); },
          tracks1to3, { "mix.wav" } },
        { "every track erased since OPEN: mix.wav of an earlier run", [&] { reopen(); eraseAll(); }, tracks1to3, { "mix.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dir.deleteRecursively();
        fresh (3);
        project->name = "Had";
        project->bounceOnSave = true;
        for (int k = 0; k < 3; ++k)
            take (k, 3000, 0.01f * (float) (k + 1));
        ASSERT_EQ (project->save ({}), "");
        c.arrange();
        if (HasFatalFailure())
            return;
        const auto before = vzdtest::folderContents (dir);
        ASSERT_EQ (project->save ({}), "");
        for (const auto& name : c.gone)
            EXPECT_FALSE ((dir / name).exists()) << name;
        auto after = vzdtest::folderContents (dir);
        for (const auto& name : c.kept)
            EXPECT_TRUE (before.count (name) > 0 && after.count (name) > 0 && after[name] == before.at (name)) << name;
    }
}

// A BOUNCE into the folder of a tape whose SAVE was cut short once its journal stood: a journal
// another process holds (its SAVE under way) and one this program cannot finish stop the bounce
// with the folder as it was, saying why; one it can finish is finished first, so that the tape
// then opens as that SAVE wrote it, even with that SAVE's mix in its place already.
TEST_F (ProjectFiles, ABounceFinishesASaveCutShortFirstAndLeavesOneUnderWay)
{
    const auto dir = projects / "Step";
    const auto journal = dir / platform::ReplacementSet::journalName;
    const auto notHere = "the new track2_raw.wav that .changes_pending names is not in the folder";
    struct Case { const char* what; std::function<void()> arrange; juce::String message; bool held = false; };
    const Case cases[] {
        { "held by another process", [] {},
          "Couldn't bounce \"Step\" now" + dash + "another SAVE into this folder is under way; try again once it has finished.", true },
        { "one that cannot be finished", [&] { temporaryOf (dir, "track2_raw.wav").deleteFile(); },
          "Couldn't bounce \"Step\"" + dash + "the last SAVE into this folder did not finish, and this program cannot finish it: "
              + notHere + ".\n" + dir.getFullPathName() + "\nNothing in the folder was changed." },
        { "one that can be finished, its mix in place", [&] { ASSERT_TRUE (temporaryOf (dir, "mix.wav").moveFileTo (dir / "mix.wav")); },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dir.deleteRecursively();
        fresh (3);
        changeSavedTape();
        if (HasFatalFailure())
            return;
        ASSERT_EQ (saveEndedAt (*project, 0), endedThere);
        ASSERT_TRUE (journal.existsAsFile());
        c.arrange();
        std::unique_ptr<vzdtest::LockHolder> holder;
        if (c.held)
        {
            holder = std::make_unique<vzdtest::LockHolder> (journal);
            ASSERT_TRUE (holder->waitUntilHeld (60000));
        }
        const auto before = vzdtest::folderContents (dir);
        juce::String error;
        const auto mix = project->bounce (error, {});
        EXPECT_EQ (error, c.message);
        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (mix, juce::File());
            EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir)), "");
            continue;
        }
        EXPECT_FALSE (journal.exists());
        TapeEngine otherEngine (&host);
        otherEngine.setTrackCount (3);
        TapeProject opener (otherEngine, settings);
        EXPECT_EQ (opener.open (dir), "");
        EXPECT_EQ (otherEngine.tracks[0]->recordedLength.load(), 0);
        EXPECT_EQ (otherEngine.tracks[1]->recordedLength.load(), 60000);
        EXPECT_EQ (wavInfo (dir / "mix.wav").length, 60000);
    }
}

namespace
{
    // A split of the source into the folder in a child process that ends there as a kill would:
    // at the nth sync of a file (before that file is synced and named), or, with 0, once the
    // split's journal stands. The answer is endedThere.
    juce::String splitEndedAt (const juce::File& source, const juce::File& stemFolder, int nthFileSync)
    {
        return vzdtest::inChildProcess ([&]
        {
            int files = 0;
            vzdtest::SyncHook hook ([&] (int, bool isFolder)
            {
                if (isFolder ? nthFileSync == 0 : ++files == nthFileSync)
                    std::_Exit (0);
                return 0;
            });
            return "the split ran to its end: " + splitIntoStems (source, stemFolder, {}, nullptr).error;
        });
    }
}

// A tape's "SPLIT" is a link to a folder outside the tape, holding what a split killed there left:
// its journal with its new stems, or a new stem named and no journal yet. OPEN and SAVE of the
// tape in a later run neither finish that split nor sweep its leftovers: the folder stays byte for
// byte. A split into the linked SPLIT writes its stems through the link, as the user made it, but
// finishes nothing there either: with a journal standing there it stops and says why.
TEST_F (ProjectFiles, NoSweepOrJournalActsThroughALinkedSplitFolder)
{
    project->name = "Linked";
    take (0, 30000);
    ASSERT_EQ (project->save ({}), "");
    const auto dir = folder();
    const auto source = projects / "elsewhere/mix.wav";   // (its stems have the names of the mix's)
    ASSERT_TRUE (writeWavFile (source, tone (2, 30000, 0.03f), 48000, 0));
    vzdtest::TempDir outside;
    ASSERT_TRUE (outside.dir.createSymbolicLink (dir / "SPLIT", true));

    struct Case { const char* what; int killAt; juce::String split; };
    const Case cases[] {
        { "a split cut short once its journal stood", 0,
          "Couldn't split" + dash + "the last stem split into\n" + (dir / "SPLIT").getFullPathName()
              + "\ndid not finish, and this program cannot finish it: SPLIT is a link to another folder." },
        { "a split killed with one new stem named", 2, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& entry : juce::RangedDirectoryIterator (outside.dir, false, "*", juce::File::findFilesAndDirectories))
            entry.getFile().deleteRecursively();
        ASSERT_EQ (splitEndedAt (source, outside.dir, c.killAt), endedThere);
        ASSERT_EQ ((outside / platform::ReplacementSet::journalName).exists(), c.killAt == 0);
        const auto before = vzdtest::folderContents (outside.dir);
        ASSERT_FALSE (before.empty());

        vzdtest::LaterRun later;
        fresh (3);
        EXPECT_EQ (project->open (dir), "");
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (outside.dir)), "");
        EXPECT_EQ (project->save ({}), "");
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (outside.dir)), "");

        EXPECT_EQ (project->splitMix ({}), c.split);
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (outside.dir)),
                   c.split.isNotEmpty() ? "" : "mix_BASS.wav (new), mix_DRUMS.wav (new), mix_INSTR.wav (new), mix_VOCALS.wav (new)");
    }
}

// Two copies of the program (two users, or one on two machines) have one tape open. The other
// copy's SAVE puts a take at a name this tape does not use: after this tape's OPEN, on a track it
// never had a take on, or while this tape's own SAVE of that track erased runs. This tape's SAVE
// leaves that take: the project.json standing there is not the one this tape read or wrote, and
// the file at the name is not the one this tape looked at.
TEST_F (ProjectFiles, ASaveLeavesATakeAnotherCopyOfTheProgramSavedThere)
{
    struct Case { const char* what; int track; bool duringTheSave; };
    const Case cases[] {
        { "a track this tape never had a take on, saved after this tape's OPEN", 2, false },
        { "a track this tape erased, saved while this tape's SAVE runs", 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto dir = projects / "Two";
        dir.deleteRecursively();
        fresh (3);
        project->name = "Two";
        take (0, 3000);
        take (1, 3000, 0.02f);
        ASSERT_EQ (project->save ({}), "");

        TapeEngine otherEngine (&host);
        otherEngine.setTrackCount (3);
        TapeProject other (otherEngine, settings);
        ASSERT_EQ (other.open (dir), "");
        const auto otherSaves = [&]
        {
            otherEngine.writeTrack (c.track, tone (1, 7000, 0.05f));
            return other.save ({});
        };

        fresh (3);
        ASSERT_EQ (project->open (dir), "");
        if (c.duringTheSave)
        {
            engine->eraseTrack (c.track);
        }
        else
        {
            ASSERT_EQ (otherSaves(), "");
        }
        juce::String otherSaved = "not run";
        engine->tracks[0]->level = 0.3f;
        EXPECT_EQ (project->save ([&] (float, const juce::String& text)
        {
            if (c.duringTheSave && text == "Saving project.json...")
                otherSaved = otherSaves();
        }), "");
        EXPECT_EQ (otherSaved, c.duringTheSave ? "" : "not run");
        for (const auto& name : { rawTakeFileName (c.track), fxTakeFileName (c.track) })
            EXPECT_EQ (wavInfo (dir / name).length, 7000) << name;
    }
}
