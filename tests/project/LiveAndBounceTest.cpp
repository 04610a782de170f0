// A bounce is what the deck plays: the offline mix of a tape against what the engine's audio
// callback sends to its outputs for the same tape, faders, pans, mutes and chains, with the
// live output moved back by the latency the engine reports.
#include <gtest/gtest.h>

#include "engine/EngineDriver.h"
#include "engine/TapeEngine.h"
#include "host/BuiltinFxFormat.h"
#include "host/FakePlugin.h"
#include "host/KnownVst3.h"
#include "host/PluginChain.h"
#include "app/services/Settings.h"
#include "host/PluginHost.h"
#include "project/Mixdown.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
    // A unit that delays every channel by the latency it reports, as a look-ahead unit does;
    // its line is emptied whenever it is prepared or reset.
    class DelayUnit : public vzdtest::FakePlugin
    {
    public:
        DelayUnit (int channels, int latency)
            : vzdtest::FakePlugin (channels, channels, latency),
              lines ((size_t) channels, std::vector<float> ((size_t) latency, 0.0f)) {}

        void prepareToPlay (double rate, int block) override
        {
            vzdtest::FakePlugin::prepareToPlay (rate, block);
            reset();
        }
        void reset() override
        {
            for (auto& l : lines)
                std::fill (l.begin(), l.end(), 0.0f);
            at = 0;
        }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            ++processCount;
            if (isNonRealtime())
                ++offlineBlocks;
            const auto size = lines[0].size();
            for (int k = 0; k < buffer.getNumSamples(); ++k)
            {
                for (int ch = 0; ch < buffer.getNumChannels() && ch < (int) lines.size(); ++ch)
                {
                    auto& cell = lines[(size_t) ch][at];
                    const float x = buffer.getSample (ch, k);
                    buffer.setSample (ch, k, cell);
                    cell = x * (0.9f - 0.2f * (float) ch);
                }
                at = (at + 1) % size;
            }
        }

        std::vector<std::vector<float>> lines;
        size_t at = 0;
        int offlineBlocks = 0;
    };

    // A unit that passes its input on but gives `made` at the 500th sample of every thousand
    // it has made since it was prepared or reset, in every channel: with a NaN or an infinity
    // there, a broken plug-in; with 0, the same plug-in as it should be.
    class SpoilingUnit : public vzdtest::FakePlugin
    {
    public:
        SpoilingUnit (int channels, float madeValue) : vzdtest::FakePlugin (channels, channels), made (madeValue) {}

        void prepareToPlay (double rate, int block) override
        {
            vzdtest::FakePlugin::prepareToPlay (rate, block);
            reset();
        }
        void reset() override { position = 0; }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            for (int k = 0; k < buffer.getNumSamples(); ++k, ++position)
                if (position % 1000 == 500)
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        buffer.setSample (ch, k, made);
        }

        const float made;
        juce::int64 position = 0;
    };

    std::unique_ptr<juce::AudioPluginInstance> builtin (const char* uri)
    {
        const auto* entry = findBuiltinFxByUri (uri);
        return entry != nullptr ? createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry)) : nullptr;
    }

    void add (PluginChain& chain, std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (chain.addInstance (std::move (instance), -1), "");
    }

    // Takes on four tracks: a tone with a noise floor and bursts, of lengths that are no whole
    // number of blocks, each followed by silence up to a whole number of 512-sample blocks (as a
    // take ends in the room's silence). A track's chain runs live only in the sub-blocks where its
    // take sounds, while a print ends with the take: with the takes ending on a block boundary and
    // the silence longer than any chain's latency, both see the whole of every take.
    constexpr int takeLengths[] = { 20480, 14336, 9216, 17408 };

    void recordTakes (TapeEngine& engine)
    {
        const int sounding[] = { 20011, 14007, 9001, 17003 };
        juce::Random random (7);
        for (int t = 0; t < 4; ++t)
        {
            juce::AudioBuffer<float> take (1, takeLengths[t]);
            take.clear();
            for (int k = 0; k < sounding[t]; ++k)
            {
                const float burst = (k / 3000) % 2 == 0 ? 0.6f : 0.1f;
                take.setSample (0, k, burst * std::sin ((float) k * 0.013f * (float) (t + 1))
                                          + 0.02f * (random.nextFloat() - 0.5f));
            }
            engine.writeTrack (t, take);
        }
        const float levels[] = { 0.8f, 0.65f, 0.93f, 0.8f };
        const float pans[] = { 0.0f, -0.4f, 0.7f, 0.2f };
        for (int t = 0; t < 4; ++t)
        {
            engine.tracks[(size_t) t]->level = levels[t];
            engine.tracks[(size_t) t]->pan = pans[t];
        }
        engine.tracks[3]->muted = true;   // its chain runs in neither mix
        engine.masterLevel = 0.75f;
    }

    struct Difference
    {
        float largest = 0.0f;
        int where = -1, channel = -1;
    };

    // The live output from the start of the tape, block by block, for `length` samples after
    // the latency the engine reports.
    juce::AudioBuffer<float> playLive (TapeEngine& engine, int block, int length, int& latency)
    {
        latency = engine.trackLatency + engine.masterLatency;
        juce::AudioBuffer<float> live (2, length + latency + block);
        live.clear();
        vzdtest::EngineDriver drive (engine, 2, 2, block);
        engine.position = 0;
        engine.play();
        for (int done = 0; done < length + latency; done += block)
        {
            drive.run (block);
            for (int ch = 0; ch < 2; ++ch)
                live.copyFrom (ch, done, drive.out[(size_t) ch].data(), block);
        }
        engine.stop();
        return live;
    }

    Difference compare (const juce::AudioBuffer<float>& bounce, const juce::AudioBuffer<float>& live, int latency)
    {
        Difference d;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < bounce.getNumSamples(); ++k)
            {
                const float diff = std::abs (bounce.getSample (ch, k) - live.getSample (ch, latency + k));
                if (diff > d.largest || (diff != diff))
                    d = { diff, k, ch };
            }
        return d;
    }

    float peak (const juce::AudioBuffer<float>& b)
    {
        return b.getMagnitude (0, b.getNumSamples());
    }
}

// The same tape and mixer, three kinds of chain, two device block sizes: the bounce equals the
// live output sample for sample once the reported latency is taken off.
TEST (LiveAndBounce, BounceIsWhatTheDeckPlays)
{
    struct Case
    {
        const char* name;
        std::function<void (TapeEngine&)> chains;
        int latency;   // what the engine must report
    };
    const Case cases[] = {
        { "built-in units: an echo, a spring reverb, a compressor on the master",
          [] (TapeEngine& e)
          {
              add (*e.tracks[0]->chain, builtin ("orvotech://vintage-delay"));
              add (*e.tracks[1]->chain, builtin ("orvotech://spring-reverb"));
              add (*e.tracks[3]->chain, builtin ("orvotech://dimension"));
              add (*e.masterChain, builtin ("orvotech://orvostress-comp"));
          }, 0 },
        { "units that report latency, on the tracks and on the master",
          [] (TapeEngine& e)
          {
              add (*e.tracks[0]->chain, std::make_unique<DelayUnit> (1, 300));
              add (*e.tracks[1]->chain, std::make_unique<DelayUnit> (1, 37));
              add (*e.tracks[1]->chain, std::make_unique<DelayUnit> (1, 100));
              add (*e.masterChain, std::make_unique<DelayUnit> (2, 64));
          }, 300 + 64 },
        { "a VST3 compressor and equaliser on the tracks, a VST3 maximizer on the master",
          [] (TapeEngine& e)
          {
              add (*e.tracks[0]->chain, vzdtest::loadVst3 ("ZamComp"));
              add (*e.tracks[2]->chain, vzdtest::loadVst3 ("ZamEQ2"));
              add (*e.masterChain, vzdtest::loadVst3 ("ZaMaximX2"));
          }, -1 },
    };

    for (const auto& c : cases)
    {
        for (const int block : { 512, 256 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (block));
            TapeEngine engine (nullptr);
            engine.setTrackCount (4);
            recordTakes (engine);
            c.chains (engine);
            engine.blockSize = block;
            engine.audioDeviceAboutToStart (nullptr);

            juce::AudioBuffer<float> bounce;
            ASSERT_EQ (renderMixdown (engine, bounce, {}, 0.0f, 1.0f), "");
            ASSERT_EQ (bounce.getNumSamples(), takeLengths[0]);
            ASSERT_GT (peak (bounce), 0.05f);

            // as after any project job: the device starts again, every chain prepared afresh
            engine.audioDeviceAboutToStart (nullptr);
            if (c.latency >= 0)
            {
                EXPECT_EQ (engine.trackLatency + engine.masterLatency, c.latency);
            }

            int latency = 0;
            const auto live = playLive (engine, block, bounce.getNumSamples(), latency);
            const auto d = compare (bounce, live, latency);
            EXPECT_EQ (d.largest, 0.0f) << "at sample " << d.where << " of channel " << d.channel
                                         << " (latency " << latency << ")";
        }
    }
}

// The one place the two mixes part: a factor that is not above 0 adds nothing to a bounce, while
// the live mix adds every factor. A track panned hard right thus leaves a trace live in the left
// channel, its take times cos(1.5707964) (a tiny negative number) times its gains, and none in
// the bounce; the right channels agree.
TEST (LiveAndBounce, HardRightLeavesATraceOnlyLive)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::AudioBuffer<float> take (1, 3000);
    for (int k = 0; k < 3000; ++k)
        take.setSample (0, k, 0.5f * std::sin ((float) k * 0.02f));
    engine.writeTrack (0, take);
    engine.tracks[0]->pan = 1.0f;
    engine.tracks[0]->level = 0.9f;
    engine.masterLevel = 0.7f;
    engine.audioDeviceAboutToStart (nullptr);

    juce::AudioBuffer<float> bounce;
    ASSERT_EQ (renderMixdown (engine, bounce, {}, 0.0f, 1.0f), "");
    int latency = 0;
    const auto live = playLive (engine, 512, 3000, latency);
    ASSERT_EQ (latency, 0);

    const float leftFactor = std::cos (1.5707964f) * faderToGain (0.9f);
    ASSERT_LT (leftFactor, 0.0f);
    const float master = faderToGain (0.7f);
    for (int k = 0; k < 3000; ++k)
    {
        ASSERT_EQ (bounce.getSample (0, k), 0.0f) << k;
        ASSERT_EQ (live.getSample (0, k), take.getSample (0, k) * leftFactor * master) << k;
        ASSERT_EQ (live.getSample (1, k), bounce.getSample (1, k)) << k;
    }
}

// Where a take ends inside a sub-block, the live chain runs to that sub-block's end and then
// stops with the track's signal, while the print runs the chain on exactly the take and flushes
// its latency. Through a 300-sample delay at 256-sample blocks, a 1000-sample take therefore
// comes out live up to its sample 723 and no further; the bounce has all 1000.
TEST (LiveAndBounce, ATakeEndingInsideASubBlockIsCutLiveByTheChainLatency)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::AudioBuffer<float> take (1, 1000);
    for (int k = 0; k < 1000; ++k)
        take.setSample (0, k, 0.5f * std::sin ((float) k * 0.02f) + 0.1f);
    engine.writeTrack (0, take);
    add (*engine.tracks[0]->chain, std::make_unique<DelayUnit> (1, 300));
    engine.blockSize = 256;
    engine.audioDeviceAboutToStart (nullptr);

    juce::AudioBuffer<float> bounce;
    ASSERT_EQ (renderMixdown (engine, bounce, {}, 0.0f, 1.0f), "");
    engine.audioDeviceAboutToStart (nullptr);
    int latency = 0;
    const auto live = playLive (engine, 256, 1000, latency);
    ASSERT_EQ (latency, 300);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 1000; ++k)
        {
            ASSERT_NE (bounce.getSample (ch, k), 0.0f) << k;
            ASSERT_EQ (live.getSample (ch, 300 + k), k < 1024 - 300 ? bounce.getSample (ch, k) : 0.0f) << k;
        }
    }
}

// A save with a mix prints every chain once and feeds the prints to the mix: the mix it writes
// is, byte for byte, the mix a bounce renders on its own (each chain printed again), with stateful
// built-in units and real VST3s in the chains, a muted track and a latency on the master; its
// progress runs through the mixdown's texts at their places as before.
TEST (LiveAndBounce, SaveWritesTheBouncedMixPrintingEachChainOnce)
{
    vzdtest::TempDir projects;
    Settings settings;
    settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
    TapeEngine engine (nullptr);
    engine.setTrackCount (5);
    recordTakes (engine);   // tracks 1..4; track 4 muted; track 5 without a take

    auto delay = std::make_unique<DelayUnit> (1, 100);
    auto* counted = delay.get();
    add (*engine.tracks[0]->chain, builtin ("orvotech://vintage-delay"));
    add (*engine.tracks[0]->chain, vzdtest::loadVst3 ("ZamComp"));
    add (*engine.tracks[1]->chain, builtin ("orvotech://spring-reverb"));
    add (*engine.tracks[1]->chain, std::move (delay));
    add (*engine.tracks[3]->chain, builtin ("orvotech://dimension"));
    add (*engine.masterChain, vzdtest::loadVst3 ("ZaMaximX2"));
    add (*engine.masterChain, builtin ("orvotech://clasko-bus"));
    engine.audioDeviceAboutToStart (nullptr);

    // A print is the same every time: printing resets the chain first.
    {
        juce::AudioBuffer<float> first, second;
        for (auto* print : { &first, &second })
        {
            engine.readTrack (0, *print);
            engine.tracks[0]->chain->renderOffline (*print, engine.sampleRate);
        }
        ASSERT_EQ (first.getNumSamples(), takeLengths[0]);
        EXPECT_EQ (std::memcmp (first.getReadPointer (0), second.getReadPointer (0),
                                sizeof (float) * (size_t) takeLengths[0]), 0);
    }

    TapeProject project (engine, settings);
    project.name = "Once";
    project.bounceOnSave = true;
    for (const int quality : { 0, 1 })
    {
        SCOPED_TRACE ("quality " + juce::String (quality));
        project.quality = quality;
        counted->offlineBlocks = 0;
        std::vector<std::pair<float, juce::String>> seen;
        ASSERT_EQ (project.save ([&] (float f, const juce::String& t) { seen.push_back ({ f, t }); }), "");
        EXPECT_EQ (counted->offlineBlocks, (takeLengths[1] + 100 + 1023) / 1024);   // one print of track 2

        // 4 takes + mix: 2 x 4 + 2 + 1 = 11 steps; the mixdown runs from 8/11 to 9/11
        std::vector<std::pair<float, juce::String>> want;
        for (int t = 1; t <= 4; ++t)
        {
            want.push_back ({ (float) (2 * t - 2) / 11, "Printing track " + juce::String (t) + " raw..." });
            want.push_back ({ (float) (2 * t - 1) / 11, "Printing track " + juce::String (t) + " FX..." });
        }
        const float from = 8.0f / 11, to = 9.0f / 11;
        for (int e = 0; e < 4; ++e)
            want.push_back ({ from + (to - from) * (float) e / 6, "Mixing track " + juce::String (e + 1) + "..." });
        want.push_back ({ from + (to - from) * 4 / 6, "Rendering MASTER VST BOX..." });
        want.push_back ({ to, "Mixdown ready" });
        want.push_back ({ 9.0f / 11, "Writing mix.wav..." });
        want.push_back ({ 10.0f / 11, "Saving project.json..." });
        want.push_back ({ 1.0f, "Saved \"Once\" to " + project.getProjectFolder().getFullPathName() });
        ASSERT_EQ (seen.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            EXPECT_NEAR (seen[i].first, want[i].first, 1e-6f) << i;
            EXPECT_EQ (seen[i].second, want[i].second) << i;
        }

        juce::MemoryBlock saved, bounced;
        const auto mixFile = project.getProjectFolder().getChildFile ("mix.wav");
        ASSERT_TRUE (mixFile.loadFileAsData (saved));
        juce::String error;
        ASSERT_EQ (project.bounce (error, {}), mixFile) << error;
        ASSERT_TRUE (mixFile.loadFileAsData (bounced));
        EXPECT_GT (saved.getSize(), (size_t) takeLengths[0] * 2 * 3);
        EXPECT_TRUE (saved == bounced);
    }
}

// A plug-in that makes a sample that is not a number, on a track or on the master: the deck's
// output, the bounce, and the track's print and the mix a save writes hold silence in its place
// and nothing else changes: they are, bit for bit, what the same plug-in making 0 there gives.
// Other tracks go on sounding where a track's plug-in failed.
TEST (LiveAndBounce, SamplesThatAreNotNumbersFromAPlugInAreSilence)
{
    struct Made
    {
        juce::AudioBuffer<float> live;
        juce::MemoryBlock fx, savedMix, bouncedMix;
        bool done = false;
    };
    const auto run = [] (bool onMaster, float made, Made& out)
    {
        vzdtest::TempDir projects;
        Settings settings;
        settings.getUserSettings()->setValue ("projectsFolder", projects.dir.getFullPathName());
        TapeEngine engine (nullptr);
        engine.setTrackCount (4);
        recordTakes (engine);
        add (*engine.tracks[1]->chain, builtin ("orvotech://spring-reverb"));
        if (onMaster)
            add (*engine.masterChain, std::make_unique<SpoilingUnit> (2, made));
        else
            add (*engine.tracks[0]->chain, std::make_unique<SpoilingUnit> (1, made));
        add (*engine.masterChain, builtin ("orvotech://clasko-bus"));
        engine.blockSize = 256;
        engine.audioDeviceAboutToStart (nullptr);

        int latency = 0;
        out.live = playLive (engine, 256, takeLengths[0], latency);
        ASSERT_EQ (latency, 0);

        TapeProject project (engine, settings);
        project.name = "Spoilt";
        project.bounceOnSave = true;
        project.quality = 0;   // floats: what a plug-in made reaches the file as it is
        ASSERT_EQ (project.save ({}), "");
        const auto folder = project.getProjectFolder();
        ASSERT_TRUE (folder.getChildFile ("track1_FX.wav").loadFileAsData (out.fx));
        ASSERT_TRUE (folder.getChildFile ("mix.wav").loadFileAsData (out.savedMix));
        juce::String error;
        const auto bounced = project.bounce (error, {});
        ASSERT_NE (bounced, juce::File()) << error;
        ASSERT_TRUE (bounced.loadFileAsData (out.bouncedMix));
        out.done = true;
    };

    for (const bool onMaster : { false, true })
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (onMaster ? "on the master: " : "on track 1: ") + juce::String (bad));
            Made spoilt, sound;
            run (onMaster, bad, spoilt);
            run (onMaster, 0.0f, sound);
            ASSERT_TRUE (spoilt.done && sound.done);

            ASSERT_GT (peak (sound.live), 0.05f);
            juce::String wrong;
            for (int ch = 0; ch < 2 && wrong.isEmpty(); ++ch)
                for (int k = 0; k < takeLengths[0] && wrong.isEmpty(); ++k)
                {
                    const float got = spoilt.live.getSample (ch, k), want = sound.live.getSample (ch, k);
                    if (! std::isfinite (got) || std::memcmp (&got, &want, sizeof (float)) != 0)
                        wrong << "channel " << ch << " sample " << k << ": " << got << " for " << want;
                }
            EXPECT_EQ (wrong, "") << "live";
            if (! onMaster)
            {
                // where the track's plug-in failed, the other tracks still sound
                ASSERT_NE (sound.live.getSample (0, 500), 0.0f);
            }
            EXPECT_TRUE (spoilt.fx == sound.fx) << "track1_FX.wav";
            EXPECT_TRUE (spoilt.savedMix == sound.savedMix) << "mix.wav of the save";
            EXPECT_TRUE (spoilt.bouncedMix == sound.bouncedMix) << "mix.wav of the bounce";
            EXPECT_GT (sound.bouncedMix.getSize(), (size_t) takeLengths[0] * 2 * 4);
        }
}
