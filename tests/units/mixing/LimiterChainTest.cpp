// ZENDRA and CLASKO as the VST BOX hosts them: loaded by identifier, saved in the chain XML,
// printed offline exactly as they play live, kept finite whatever arrives at any rate, and
// processing without touching the heap.
#include "LimiterTesting.h"
#include "host/BuiltinFxFormat.h"
#include "support/alloc/AllocationCounter.h"
#include "units/ChainTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vzdtest::chain;
using namespace vzdtest::limiter;

namespace
{
    // Both descriptions are built once and shared by every test below, which loads the units
    // through them by identifier and name.
    const auto zendraId = byIdentifier ("orvotech://zendra", "ZENDRA");
    const auto claskoId = byIdentifier ("orvotech://clasko-bus", "CLASKO");

    // Sets a hosted parameter from its raw value (position, item index or 0/1), as a host
    // would: a switch of k steps takes index / (k - 1).
    void setHosted (juce::AudioPluginInstance& instance, const char* id, float rawValue)
    {
        // A missing id records a fatal failure, but it returns only from this helper, so the
        // calling test goes on.
        auto* p = hosted (instance, id);
        ASSERT_NE (p, nullptr) << id;
        const int steps = p->getNumSteps();
        // A discrete parameter with more than one step takes index / (steps - 1). For example, a
        // switch reporting 4 steps given raw 3 receives 1.0. A float, or a parameter with one
        // step, receives the raw value unchanged as its 0..1 position.
        p->setValueNotifyingHost (p->isDiscrete() && steps > 1 ? rawValue / (float) (steps - 1) : rawValue);
    }

    // Moves six ZENDRA parameters away from their starting values. For example, "os" raw 3
    // normalises to 1.0, which ChainXmlRoundTrip expects to read back.
    void dialInZendra (juce::AudioPluginInstance& z)
    {
        for (auto [id, v] : { std::pair { "gain", 0.9f }, std::pair { "ceiling", 0.3f }, std::pair { "character", 2.0f },
                              std::pair { "os", 3.0f }, std::pair { "auto", 1.0f }, std::pair { "dither", 1.0f } })
            setHosted (z, id, v);
    }

    // Moves seven CLASKO parameters away from their starting values. "attack" and "in" are given
    // raw 1, and "schpf" is given item 3.
    void dialInClasko (juce::AudioPluginInstance& c)
    {
        for (auto [id, v] : { std::pair { "in", 1.0f }, std::pair { "threshold", 0.25f }, std::pair { "ratio", 4.0f },
                              std::pair { "attack", 1.0f }, std::pair { "makeup", 0.3f }, std::pair { "mix", 0.8f },
                              std::pair { "schpf", 3.0f } })
            setHosted (c, id, v);
    }

    // A 110 Hz sine at 0.7 of the amplitude plus seeded noise at 0.3. With the default 0.8, the
    // left peak is at most 0.8 and the right at most 0.576. The fixed seed makes two calls with
    // the same arguments return identical buffers.
    juce::AudioBuffer<float> music (int n, double rate, float amplitude = 0.8f)
    {
        const auto a = sine (n, 110.0 / rate, amplitude * 0.7f);
        const auto b = noise (n, 21, amplitude * 0.3f);
        juce::AudioBuffer<float> out (2, n);
        for (int k = 0; k < n; ++k)
        {
            out.setSample (0, k, a[(size_t) k] + b[(size_t) k]);
            // The right channel subtracts the noise and scales the sine, so the two channels
            // differ and stereo handling is exercised.
            out.setSample (1, k, 0.6f * a[(size_t) k] - b[(size_t) k]);
        }
        return out;
    }
}

TEST (LimiterChain, LoadByIdentifier)
{
    PluginHost host;
    PluginChain chain (&host);
    chain.prepare (48000, 512);

    struct Row { juce::PluginDescription d; int uniqueId; std::vector<const char*> ids; bool startsIn; };
    const Row rows[] = {
        { zendraId, 0x5a6e6472, { "in", "gain", "ceiling", "release", "auto", "character", "os", "truepeak", "dither" }, false },
        { claskoId, 0x436c736b, { "in", "threshold", "ratio", "attack", "release", "makeup", "mix", "schpf" }, false },
    };
    for (const auto& r : rows)
    {
        ASSERT_EQ (chain.load (r.d), "");
        // Each load appends a slot, so the unit just loaded is the last one.
        const int slot = chain.getNumSlots() - 1;
        ASSERT_NO_FATAL_FAILURE (expectHostedAs (chain, slot, { r.d.fileOrIdentifier, r.d.name, r.uniqueId, r.ids }));
        auto& instance = *chain.getInstance (slot);
        // The hosted parameters must appear in exactly the listed order, checked index by index.
        for (size_t i = 0; i < r.ids.size(); ++i)
            EXPECT_EQ (instance.getHostedParameter ((int) i)->getParameterID(), r.ids[i]);
        // a new unit starts out of circuit; its editor switches it in
        EXPECT_EQ (hosted (instance, "in")->getValue() > 0.5f, r.startsIn) << r.d.name;
        EXPECT_EQ (instance.getLatencySamples(), 0);
    }
    // The chain's total stays zero because each unit reported zero latency above.
    EXPECT_EQ (chain.totalLatency.load(), 0);
}

TEST (LimiterChain, ChainXmlRoundTrip)
{
    PluginHost host;
    PluginChain source (&host);
    ASSERT_EQ (source.load (claskoId), "");
    ASSERT_EQ (source.load (zendraId), "");
    ASSERT_EQ (source.load (zendraId), "");
    dialInClasko (*source.getInstance (0));
    dialInZendra (*source.getInstance (1));
    setHosted (*source.getInstance (2), "in", 0.0f);   // saved out of circuit, it comes back so
    // Bypass is a chain setting, separate from a unit's own "in" switch, and it must survive the
    // round trip as well.
    source.setBypassed (0, true);

    PluginChain restored (&host);
    ASSERT_NO_FATAL_FAILURE (restoreThroughProject (source, restored));
    ASSERT_EQ (restored.getNumSlots(), 3);
    ASSERT_NO_FATAL_FAILURE (expectSlotsAsSaved (restored, source, 0));
    EXPECT_EQ (hosted (*restored.getInstance (2), "in")->getValue(), 0.0f);
    // "os" was dialled to raw 3, which normalises to 1.0 as its last item.
    EXPECT_EQ (hosted (*restored.getInstance (1), "os")->getValue(), 1.0f);
}

TEST (LimiterChain, OfflinePrintEqualsLivePlaybackWithTheLimiterDelayInIt)
{
    PluginHost host;
    PluginChain live (&host), offline (&host);
    for (auto* chain : { &live, &offline })
    {
        chain->prepare (48000, 512);
        ASSERT_EQ (chain->load (claskoId), "");
        ASSERT_EQ (chain->load (zendraId), "");
        dialInClasko (*chain->getInstance (0));
        setHosted (*chain->getInstance (1), "in", 1.0f);
        setHosted (*chain->getInstance (1), "gain", 1.0f);
        setHosted (*chain->getInstance (1), "character", 2.0f);
        // Preparing again with both units loaded and set means live and offline both start from a
        // fresh prepare at the same settings.
        chain->prepare (48000, 512);
    }
    ASSERT_EQ (live.totalLatency.load(), 0);   // the limiter's lookahead is not reported

    // 96077 samples is 187 blocks of 512 plus 333, so the final block is a short one.
    const int n = 48000 * 2 + 77;
    const auto take = music (n, 48000);

    const auto played = playLive (live, take);
    auto printed = take;
    offline.renderOffline (printed, 48000);
    ASSERT_EQ (printed.getNumSamples(), n);
    // The tolerance of 0 demands sample-for-sample identity between the print and the live
    // playback.
    ASSERT_TRUE (printMatchesLive (printed, played, 0));
    // A peak above 0.5 shows the chain passed signal rather than printing silence.
    EXPECT_GT (printed.getMagnitude (0, n), 0.5f);

    // ZENDRA alone at its defaults on a quiet take: the print runs 88 samples behind the take
    PluginChain limiterOnly (&host);
    limiterOnly.prepare (48000, 512);
    ASSERT_EQ (limiterOnly.load (zendraId), "");
    setHosted (*limiterOnly.getInstance (0), "in", 1.0f);
    // At amplitude 0.1 the peaks stay near 0.1 even after the +3 dB drive.
    const auto quiet = music (4800, 48000, 0.1f);
    auto late = quiet;
    limiterOnly.renderOffline (late, 48000);
    // +3 dB, about 1.413, is the gain the test expects ZENDRA to apply at its defaults.
    const float drive = std::pow (10.0f, 3.0f / 20.0f);
    // Channel 0 must be silent for the 88 delayed samples.
    for (int k = 0; k < 88; ++k)
        ASSERT_EQ (late.getSample (0, k), 0.0f) << k;
    for (int k = 88; k < 4800; ++k)
        ASSERT_EQ (late.getSample (1, k), quiet.getSample (1, k - 88) * drive) << k;
}

TEST (LimiterChain, HostileInputStaysFiniteAtEveryRate)
{
    // The list starts at 4000 and 8000, so it covers rates below 8 kHz as well as the usual ones.
    const double rates[] = { 4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 };
    const float nasty[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-40f, -0.0f };
    for (double rate : rates)
        for (bool heavy : { false, true })
            for (const auto* entry : { findBuiltinFxByUri ("orvotech://zendra"), findBuiltinFxByUri ("orvotech://clasko-bus") })
            {
                auto unit = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
                setHosted (*unit, "in", 1.0f);
                if (heavy && juce::String (entry->name) == "ZENDRA")
                    dialInZendra (*unit);
                else if (heavy)
                    dialInClasko (*unit);
                unit->setPlayConfigDetails (2, 2, rate, 256);
                unit->prepareToPlay (rate, 256);

                // One second of samples at each rate.
                const int n = (int) rate;
                auto b = music (n, rate);
                int i = 0;
                for (int k = 50; k < n / 2; k += 97)
                    b.setSample (k % 2, k, nasty[(size_t) (i++) % 7]);
                for (int k = n / 4; k < n / 4 + 300; ++k)   // a run of NaN in one channel
                    b.setSample (1, k, std::numeric_limits<float>::quiet_NaN());
                run (*unit, b, 256);

                const juce::String what = juce::String (entry->name) + " at " + juce::String (rate) + (heavy ? ", dialled in" : "");
                EXPECT_TRUE (allFinite (b)) << what;
                if (juce::String (entry->name) == "ZENDRA")
                {
                    // Only ZENDRA is required to hold its output within full scale.
                    EXPECT_LE (b.getMagnitude (0, n), 1.0f) << what;
                }
                // The last quarter of channel 0 lies beyond every injected value, so a level above
                // 0.05 there shows the unit recovered.
                EXPECT_GT (b.getMagnitude (0, n - n / 4, n / 4), 0.05f) << what << ": it goes on working";
            }
}

TEST (LimiterChain, ParameterValuesThatAreNotNumbersPlayAsTheirDefaults)
{
    for (const auto* entry : { findBuiltinFxByUri ("orvotech://zendra"), findBuiltinFxByUri ("orvotech://clasko-bus") })
    {
        auto odd = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        auto plain = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        for (auto* unit : { odd.get(), plain.get() })
        {
            setHosted (*unit, "in", 1.0f);
            unit->setPlayConfigDetails (2, 2, 48000, 512);
            unit->prepareToPlay (48000, 512);
        }
        // An id a unit does not have makes hosted return null, so it is skipped. Only "release" is
        // set on both units.
        for (const char* id : { "gain", "ceiling", "release", "threshold", "makeup", "mix" })
            if (auto* p = hosted (*odd, id))
                p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

        // Because music is deterministic, a and b start identical, so any difference afterwards
        // comes from the NaN parameters.
        auto a = music (24000, 48000), b = music (24000, 48000);
        run (*odd, a);
        run (*plain, b);
        EXPECT_TRUE (allFinite (a)) << entry->name;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (channel (a, c), channel (b, c)) << entry->name;
    }
}

TEST (LimiterChain, NoHeapAllocationInProcessBlock)
{
    for (const auto* entry : { findBuiltinFxByUri ("orvotech://zendra"), findBuiltinFxByUri ("orvotech://clasko-bus") })
        for (bool mono : { false, true })
        {
            auto unit = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
            const int channels = mono ? 1 : 2;
            unit->enableAllBuses();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
            layout.outputBuses.add (layout.inputBuses[0]);
            // The unit must accept a one-bus layout that is either mono or stereo.
            ASSERT_TRUE (unit->setBusesLayout (layout));
            setHosted (*unit, "in", 1.0f);
            unit->setRateAndBufferSizeDetails (48000, 1024);
            unit->prepareToPlay (48000, 1024);

            // Amplitude 2.0 pushes the input above full scale, and a NaN sits at sample 10 of the
            // left channel.
            auto input = music (1024, 48000, 2.0f);
            input.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
            // The buffer is sized for the largest block. Each iteration views only its first n
            // samples.
            juce::AudioBuffer<float> buffer (channels, 1024);
            juce::MidiBuffer midi;
            const bool zendra = juce::String (entry->name) == "ZENDRA";
            int allocations = 0;
            for (int i = 0; i < 400; ++i)
            {
                // every switch moved while it plays: new oversampling (new taps), new filter
                if (zendra)
                {
                    // "os" steps through items 0 to 3 every 10 blocks. For example, block 30 sets
                    // item 3.
                    if (i % 10 == 0) setHosted (*unit, "os", (float) ((i / 10) % 4));
                    if (i % 15 == 0) setHosted (*unit, "character", (float) ((i / 15) % 4));
                    if (i % 25 == 0) setHosted (*unit, "truepeak", (float) ((i / 25) % 2));
                    if (i % 20 == 0) setHosted (*unit, "dither", (float) ((i / 20) % 3));
                    if (i % 30 == 0) setHosted (*unit, "auto", (float) ((i / 30) % 2));
                    // Gain moves on every block, from 0 up to 0.99 and back again.
                    setHosted (*unit, "gain", (float) (i % 100) / 100.0f);
                }
                else
                {
                    if (i % 10 == 0) setHosted (*unit, "schpf", (float) ((i / 10) % 4));
                    if (i % 15 == 0) setHosted (*unit, "ratio", (float) ((i / 15) % 5));
                    if (i % 20 == 0) setHosted (*unit, "attack", (float) ((i / 20) % 6));
                    if (i % 25 == 0) setHosted (*unit, "release", (float) ((i / 25) % 5));
                    setHosted (*unit, "threshold", (float) (i % 100) / 100.0f);
                    setHosted (*unit, "mix", (float) (i % 7) / 7.0f);
                }
                // "in" toggles every 40 blocks: on at block 0, off at 40, on at 80.
                if (i % 40 == 0) setHosted (*unit, "in", (float) (1 - (i / 40) % 2));

                // Block lengths range from 1 to 1024. For example, block 0 is 1 sample, block 1 is
                // 38, and block 28 is 13.
                const int n = 1 + (i * 37) % 1024;
                for (int c = 0; c < channels; ++c)
                    buffer.copyFrom (c, 0, input, c, 0, n);
                // The view is built before counting starts, so its own setup is not counted.
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);

                vzdtest::startCountingAllocations();
                unit->processBlock (view, midi);
                // A second call on the same samples is counted too, with the settings already
                // applied.
                unit->processBlock (view, midi);
                allocations += vzdtest::stopCountingAllocations();
            }
            // The sum covers all 800 calls, for each unit and each layout.
            EXPECT_EQ (allocations, 0) << entry->name << (mono ? ", mono" : ", stereo");
        }
}
