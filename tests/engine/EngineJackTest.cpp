// End to end through a real JACK server: a feeder client plays a known signal into the
// engine's inputs, two armed tracks record it, and playback brings it back on the outputs.
//
// Between the device and the engine sits a tap that keeps, block by block, what the engine got
// from the server and what it gave back. What the engine does is judged against that record:
// on a busy machine the server (a dummy one, without realtime scheduling) misses cycles and
// the feeder's signal reaches the engine with whole periods left out, which says nothing about
// the engine. A block the engine received and did not put on tape is its own fault.
#include "engine/TapeEngine.h"
#include "support/DeviceSettled.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <vector>

namespace
{
    constexpr int period = 512;   // the test server's block

    // Exactly representable sample values, unique within 4800 samples.
    float signalA (juce::int64 n) { return (float) ((n % 4800) - 2400) / 4096.0f; }
    float signalB (juce::int64 n) { return -0.5f * signalA (n); }

    // A JACK client playing signalA and signalB on two output ports.
    struct Feeder
    {
        jack_client_t* client = nullptr;
        jack_port_t* out[2] {};
        juce::int64 counter = 0;

        bool open()
        {
            jack_status_t status;
            client = jack_client_open ("vzd-feeder", JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            for (int c = 0; c < 2; ++c)
                out[c] = jack_port_register (client, ("sig_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<Feeder*> (self)->process (n); }, this);
            return jack_activate (client) == 0;
        }

        int process (jack_nframes_t n)
        {
            auto* a = static_cast<float*> (jack_port_get_buffer (out[0], n));
            auto* b = static_cast<float*> (jack_port_get_buffer (out[1], n));
            for (jack_nframes_t k = 0; k < n; ++k)
            {
                a[k] = signalA (counter + k);
                b[k] = signalB (counter + k);
            }
            counter += n;
            return 0;
        }

        ~Feeder()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    // The engine's device callback with a recorder around it: while logging, every device block
    // is kept with the first two input and output channels and the tape position before and
    // after the engine ran it.
    struct EngineTap : juce::AudioIODeviceCallback
    {
        static constexpr size_t capacity = 1500;   // 16 s of blocks

        struct Block { juce::int64 before = 0, after = 0; int samples = 0; };

        explicit EngineTap (TapeEngine& e) : engine (e), blocks (capacity)
        {
            for (auto* channels : { &in, &out })
                for (auto& c : *channels)
                    c.assign (capacity * (size_t) period, 0.0f);
        }

        ~EngineTap() override { engine.deviceManager.removeAudioCallback (this); }

        // Puts the tap between the engine and its device.
        void insert()
        {
            engine.deviceManager.removeAudioCallback (&engine);
            engine.deviceManager.addAudioCallback (this);
        }

        void start()
        {
            count = 0;
            logging = true;
        }

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& context) override
        {
            const auto before = engine.position.load();
            engine.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
            const auto k = count.load();
            if (! logging || k >= capacity || numSamples > period)
                return;
            blocks[k] = { before, engine.position.load(), numSamples };
            for (int c = 0; c < 2; ++c)
            {
                auto* i = c < numInputs && inputs[c] != nullptr ? inputs[c] : nullptr;
                auto* o = c < numOutputs && outputs[c] != nullptr ? outputs[c] : nullptr;
                for (int j = 0; j < numSamples; ++j)
                {
                    in[(size_t) c][k * period + (size_t) j] = i != nullptr ? i[j] : 0.0f;
                    out[(size_t) c][k * period + (size_t) j] = o != nullptr ? o[j] : 0.0f;
                }
            }
            count = k + 1;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { engine.audioDeviceAboutToStart (device); }
        void audioDeviceStopped() override { ++stops; engine.audioDeviceStopped(); }
        void audioDeviceError (const juce::String& message) override { engine.audioDeviceError (message); }

        float input (int channel, size_t block, int sample) const { return in[(size_t) channel][block * period + (size_t) sample]; }
        float output (int channel, size_t block, int sample) const { return out[(size_t) channel][block * period + (size_t) sample]; }

        TapeEngine& engine;
        std::vector<Block> blocks;
        std::vector<float> in[2], out[2];
        std::atomic<size_t> count { 0 };
        std::atomic<bool> logging { false };
        std::atomic<int> stops { 0 };
    };

    // Where a stretch of the take begins in signal time, or -1 when it is not one unbroken run
    // of the signal.
    juce::int64 runStart (const juce::AudioBuffer<float>& take, int from, int length, float (*signal) (juce::int64))
    {
        for (juce::int64 start = 0; start < 4800; ++start)
        {
            if (signal (start) != take.getSample (0, from))
                continue;
            for (int k = 0; k < length; ++k)
                if (signal (start + k) != take.getSample (0, from + k))
                    return -1;
            return start;
        }
        return -1;
    }
}

TEST (EngineJack, RecordsTwoTracksAndPlaysThemBackSampleAligned)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (2);
    engine.openAudioDevice();
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000));
    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_EQ (engine.getBufferSize(), period);

    EngineTap tap (engine);
    tap.insert();

    Feeder feeder;
    ASSERT_TRUE (feeder.open());
    const juce::String self (jack_get_client_name (feeder.client));
    ASSERT_EQ (jack_connect (feeder.client, (self + ":sig_1").toRawUTF8(), "VAZI DODU:in_1"), 0);
    ASSERT_EQ (jack_connect (feeder.client, (self + ":sig_2").toRawUTF8(), "VAZI DODU:in_2"), 0);
    ASSERT_TRUE (vzdtest::waitForDeviceSettled (engine));
    EXPECT_EQ (engine.activeInputCount, 16);

    auto& a = *engine.tracks[0];
    auto& b = *engine.tracks[1];
    a.pan = -1.0f;
    b.pan = 1.0f;
    a.armed = true;
    b.armed = true;
    engine.inputMonitoring = false;

    // A second of tape. Three times on the way the message thread holds the engine lock over
    // two device blocks, as its edits may on a busy machine.
    engine.eraseAllTracks();
    engine.rewind();
    tap.start();
    engine.record();
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    for (juce::int64 mark : { 12000, 24000, 36000 })
    {
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return a.recordedLength.load() >= mark; }, 30000))
            << "recorded " << a.recordedLength.load() << ", transport " << engine.transport.load()
            << ", device running " << engine.isDeviceRunning() << ", blocks " << tap.count.load() << ", stops " << tap.stops.load();
        const juce::ScopedLock sl (engine.lock);
        const auto seen = tap.count.load();
        const auto end = juce::Time::getMillisecondCounterHiRes() + 30000;
        while (tap.count.load() < seen + 2 && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::yield();
        ASSERT_GE (tap.count.load(), seen + 2) << "the device stopped calling";
    }
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return a.recordedLength.load() >= 48000; }, 30000));
    EXPECT_TRUE (engine.stop());
    tap.logging = false;
    const auto logged = tap.count.load();
    ASSERT_LT (logged, EngineTap::capacity);

    juce::AudioBuffer<float> takeA, takeB;
    engine.readTrack (0, takeA);
    engine.readTrack (1, takeB);
    ASSERT_GE (takeA.getNumSamples(), 48000);
    ASSERT_EQ (takeA.getNumSamples(), takeB.getNumSamples());

    // Every block from the first that ran the tape to the last is on tape, at its place.
    size_t first = 0, last = 0;
    while (first < logged && tap.blocks[first].after == tap.blocks[first].before)
        ++first;
    for (size_t k = first; k < logged; ++k)
        if (tap.blocks[k].after != tap.blocks[k].before)
            last = k;
    ASSERT_LT (first, logged) << "the tape never ran";
    juce::int64 expectedAt = 0;
    int lostBlocks = 0, wrongSamples = 0;
    for (size_t k = first; k <= last; ++k)
    {
        const auto& block = tap.blocks[k];
        lostBlocks += block.before != expectedAt || block.after != block.before + block.samples ? 1 : 0;
        expectedAt = block.before + block.samples;
        for (int j = 0; j < block.samples && block.before + j < takeA.getNumSamples(); ++j)
        {
            wrongSamples += takeA.getSample (0, (int) block.before + j) != tap.input (0, k, j) ? 1 : 0;
            wrongSamples += takeB.getSample (0, (int) block.before + j) != tap.input (1, k, j) ? 1 : 0;
        }
    }
    EXPECT_EQ (lostBlocks, 0) << "blocks of input that did not go on tape in order";
    EXPECT_EQ (wrongSamples, 0) << "samples on tape that are not the input of their block";
    EXPECT_EQ (expectedAt, takeA.getNumSamples());

    // What arrived is the feeder's signal, both tracks in step (the server may have left out
    // whole periods between blocks, never parts of one).
    int brokenBlocks = 0, outOfStep = 0;
    for (int from = 0; from + period <= takeA.getNumSamples(); from += period)
        brokenBlocks += runStart (takeA, from, period, signalA) < 0 ? 1 : 0;
    for (int k = 0; k < takeA.getNumSamples(); ++k)
        outOfStep += takeB.getSample (0, k) != -0.5f * takeA.getSample (0, k) ? 1 : 0;
    EXPECT_EQ (brokenBlocks, 0) << "blocks of track 1 that are not one run of the feeder's signal";
    EXPECT_EQ (outOfStep, 0) << "samples where the two tracks were not recorded in step";

    // Playback: each block the engine plays is the tape at its place, track 1 on the left,
    // track 2 on the right, until the whole take has been played.
    a.armed = false;
    b.armed = false;
    engine.rewind();
    tap.start();
    engine.play();
    const auto takeLength = (juce::int64) takeA.getNumSamples();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.position.load() >= takeLength + period; }, 30000));
    engine.stop();
    tap.logging = false;
    const auto played = tap.count.load();
    ASSERT_LT (played, EngineTap::capacity);

    juce::int64 playedUpTo = 0;
    int mismatches = 0;
    for (size_t k = 0; k < played; ++k)
    {
        const auto& block = tap.blocks[k];
        if (block.after == block.before)
            continue;   // stopped
        EXPECT_EQ (block.before, playedUpTo) << "the head jumped";
        playedUpTo = block.after;
        for (int j = 0; j < block.samples && block.before + j < takeLength; ++j)
        {
            mismatches += std::abs (tap.output (0, k, j) - takeA.getSample (0, (int) block.before + j)) > 1e-6f ? 1 : 0;
            mismatches += std::abs (tap.output (1, k, j) - takeB.getSample (0, (int) block.before + j)) > 1e-6f ? 1 : 0;
        }
    }
    EXPECT_GE (playedUpTo, takeLength);
    EXPECT_EQ (mismatches, 0);
}
