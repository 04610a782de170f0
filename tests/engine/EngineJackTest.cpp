// End to end through a real JACK server: a feeder client plays a known signal into the
// engine's inputs, two armed tracks record it, and playback brings it back on the outputs.
#include "engine/TapeEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <vector>

namespace
{
    // Exactly representable sample values, unique within 4800 samples.
    float signalA (juce::int64 n) { return (float) ((n % 4800) - 2400) / 4096.0f; }
    float signalB (juce::int64 n) { return -0.5f * signalA (n); }

    struct Feeder
    {
        jack_client_t* client = nullptr;
        jack_port_t* out[2] {};
        jack_port_t* in[2] {};
        juce::int64 counter = 0;
        std::atomic<bool> capturing { false };
        std::vector<float> captured[2];
        std::atomic<size_t> capturedCount { 0 };
        std::atomic<int> xruns { 0 };   // a server that misses a cycle breaks any stream, ours or not

        bool open()
        {
            jack_status_t status;
            client = jack_client_open ("vzd-feeder", JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            for (int c = 0; c < 2; ++c)
            {
                out[c] = jack_port_register (client, ("sig_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
                in[c] = jack_port_register (client, ("cap_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
                captured[c].assign (48000 * 4, 0.0f);
            }
            jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<Feeder*> (self)->process (n); }, this);
            jack_set_xrun_callback (client, [] (void* self) { ++static_cast<Feeder*> (self)->xruns; return 0; }, this);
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

            if (capturing)
            {
                auto at = capturedCount.load();
                const auto take = std::min ((size_t) n, captured[0].size() - at);
                for (int c = 0; c < 2; ++c)
                {
                    auto* src = static_cast<const float*> (jack_port_get_buffer (in[c], n));
                    std::copy (src, src + take, captured[c].begin() + (long) at);
                }
                capturedCount = at + take;
            }
            return 0;
        }

        ~Feeder()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    // Where the take begins in signal time, or -1 when it is not one unbroken run of it.
    juce::int64 runStart (const juce::AudioBuffer<float>& take, float (*signal) (juce::int64))
    {
        for (juce::int64 start = 0; start < 4800; ++start)
        {
            if (signal (start) != take.getSample (0, 0))
                continue;
            for (int k = 0; k < take.getNumSamples(); ++k)
                if (signal (start + k) != take.getSample (0, k))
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
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 5000));
    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_EQ (engine.getBufferSize(), 512);
    EXPECT_EQ (engine.activeInputCount, 16);

    Feeder feeder;
    ASSERT_TRUE (feeder.open());
    const char* clientName = jack_get_client_name (feeder.client);
    const juce::String self (clientName);
    ASSERT_EQ (jack_connect (feeder.client, (self + ":sig_1").toRawUTF8(), "VAZI DODU:in_1"), 0);
    ASSERT_EQ (jack_connect (feeder.client, (self + ":sig_2").toRawUTF8(), "VAZI DODU:in_2"), 0);
    ASSERT_EQ (jack_connect (feeder.client, "VAZI DODU:out_1", (self + ":cap_1").toRawUTF8()), 0);
    ASSERT_EQ (jack_connect (feeder.client, "VAZI DODU:out_2", (self + ":cap_2").toRawUTF8()), 0);

    auto& a = *engine.tracks[0];
    auto& b = *engine.tracks[1];
    a.pan = -1.0f;
    b.pan = 1.0f;
    a.armed = true;
    b.armed = true;
    engine.inputMonitoring = false;
    vzdtest::pumpMessages (200);

    // When the server itself misses cycles (an overloaded machine), the run says nothing about
    // the engine: take it again.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        engine.eraseAllTracks();
        engine.rewind();
        feeder.xruns = 0;
        engine.record();
        ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
        vzdtest::pumpMessages (1000);
        EXPECT_TRUE (engine.stop());
        if (feeder.xruns.load() == 0)
            break;
    }

    juce::AudioBuffer<float> takeA, takeB;
    engine.readTrack (0, takeA);
    engine.readTrack (1, takeB);
    ASSERT_GT (takeA.getNumSamples(), 24000);
    ASSERT_EQ (takeA.getNumSamples(), takeB.getNumSamples());
    const auto startA = runStart (takeA, signalA);
    const auto startB = runStart (takeB, signalB);
    ASSERT_GE (startA, 0) << "track 1 is not an unbroken copy of its input";
    EXPECT_EQ (startA, startB) << "the two tracks were not recorded in step";

    a.armed = false;
    b.armed = false;
    engine.rewind();
    const auto needed = (size_t) takeA.getNumSamples() + 48000;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        engine.rewind();
        feeder.capturedCount = 0;
        feeder.xruns = 0;
        feeder.capturing = true;
        engine.play();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return feeder.capturedCount.load() >= needed; }, 10000));
        feeder.capturing = false;
        engine.stop();
        if (feeder.xruns.load() == 0)
            break;
    }

    // Find the take on the left output, then both channels must match it sample for sample.
    const auto count = (long) feeder.capturedCount.load();
    const auto& left = feeder.captured[0];
    const auto& right = feeder.captured[1];
    long offset = -1;
    for (long o = 0; o + takeA.getNumSamples() <= count && offset < 0; ++o)
        if (std::abs (left[(size_t) o] - takeA.getSample (0, 0)) < 1e-6f
            && std::abs (left[(size_t) o + 1] - takeA.getSample (0, 1)) < 1e-6f
            && std::abs (left[(size_t) o + 2] - takeA.getSample (0, 2)) < 1e-6f)
            offset = o;
    ASSERT_GE (offset, 0) << "the take did not come back on the left output";
    int mismatches = 0;
    for (int k = 0; k < takeA.getNumSamples(); ++k)
    {
        mismatches += std::abs (left[(size_t) (offset + k)] - takeA.getSample (0, k)) > 1e-6f;
        mismatches += std::abs (right[(size_t) (offset + k)] - takeB.getSample (0, k)) > 1e-6f;
    }
    EXPECT_EQ (mismatches, 0);
}
