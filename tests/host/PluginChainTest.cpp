#include "host/PluginChain.h"
#include "host/LoadingDepth.h"
#include "FakePlugin.h"
#include "support/TestSupport.h"
#include "KnownVst3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vzdtest::FakePlugin;

namespace
{

    // Its destructor records how many slots the chain holds at that moment, so a test can tell
    // whether an editor was closed before or after its slot left the list.
    struct Window : juce::DocumentWindow
    {
        Window (PluginChain& c, int& slotsSeen) : juce::DocumentWindow ("w", juce::Colours::black, 0, false), chain (c), seen (slotsSeen) {}
        ~Window() override { seen = chain.getNumSlots(); }
        PluginChain& chain;
        int& seen;
    };

    // The slots' description names in chain order, for comparing whole orderings in one assertion.
    std::vector<juce::String> names (const PluginChain& chain)
    {
        std::vector<juce::String> out;
        for (auto& s : chain.slots) out.push_back (s->description.name);
        return out;
    }
}

TEST (PluginChainSlots, MoveRemoveClearAndFreeze)
{
    PluginChain chain (nullptr);
    int changes = 0;
    chain.onChainChanged = [&] { ++changes; };
    // A null instance is refused with this message and fires no change, which is why four adds
    // leave changes at 4.
    EXPECT_EQ (chain.addInstance (nullptr, 0), "No plug-in instance to add");
    for (auto n : { "A", "B", "C", "D" })
    {
        chain.addInstance (std::make_unique<FakePlugin> (2, 2), -1);
        chain.slots.back()->description.name = n;
    }
    EXPECT_EQ (changes, 4);
    EXPECT_EQ (chain.slotCount.load(), 4);

    // An out-of-range destination clamps to the end: taking C from A B C D leaves A B D, and
    // appending it gives A B D C.
    chain.moveSlot (2, 9);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "A", "B", "D", "C" }));
    // A negative destination leaves the order as it is, and changes stays 5, so no notification
    // fires.
    chain.moveSlot (0, -3);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "A", "B", "D", "C" }));
    EXPECT_EQ (changes, 5);

    // Out-of-range indexes give neutral answers instead of failing.
    EXPECT_EQ (chain.getSlotName (9), "");
    EXPECT_EQ (chain.getInstance (-1), nullptr);
    EXPECT_FALSE (chain.isBypassed (12));

    // Removing a slot closes its editor while the slot is still listed.
    int seen = -1;
    chain.slots[1]->editor = std::make_unique<Window> (chain, seen);
    chain.removeSlot (1);
    // 4 rather than 3 shows the editor window was destroyed while the removed slot was still
    // counted.
    EXPECT_EQ (seen, 4);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "A", "D", "C" }));

    // While loading is in progress, removeSlot, moveSlot and clear all leave the three slots
    // untouched.
    loadingDepth = 1;
    chain.removeSlot (0);
    chain.moveSlot (0, 2);
    chain.clear();
    EXPECT_TRUE (PluginChain::isLoading());
    loadingDepth = 0;
    EXPECT_EQ (chain.getNumSlots(), 3);

    chain.clear();
    EXPECT_EQ (chain.getNumSlots(), 0);
    EXPECT_EQ (chain.slotCount.load(), 0);
}

TEST (PluginChainSlots, LatencyCountsPositiveUnbypassedSlots)
{
    PluginChain chain (nullptr);
    int calls = 0;
    chain.onLatencyChanged = [&] { ++calls; };
    // Latencies 64, 0 and -50 sum to 64 because only positive values count, and the single
    // callback shows it fires only when the total changes.
    chain.addInstance (std::make_unique<FakePlugin> (2, 2, 64), -1);
    chain.addInstance (std::make_unique<FakePlugin> (2, 2, 0), -1);
    chain.addInstance (std::make_unique<FakePlugin> (2, 2, -50), -1);
    EXPECT_EQ (chain.totalLatency.load(), 64);
    EXPECT_EQ (calls, 1);
    // Bypassing the zero-latency slot keeps the total at 64, so no callback fires.
    chain.setBypassed (1, true);
    EXPECT_EQ (calls, 1);
    chain.setBypassed (0, true);
    EXPECT_EQ (chain.totalLatency.load(), 0);
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (chain.isBypassed (0));
}

TEST (PluginChainProcessing, ChannelAdaptation)
{
    PluginChain chain (nullptr);
    // Zero arguments fall back to 48000 Hz and a block size of 1, and the scratch buffer is still
    // sized to at least 4096 samples.
    chain.prepare (0, 0);
    EXPECT_EQ (chain.sampleRate, 48000.0);
    EXPECT_EQ (chain.blockSize, 1);
    EXPECT_GE (chain.scratch.getNumSamples(), 4096);

    // 2 in / 6 out on a stereo buffer: channels wrap in, outputs 0 and 1 come back.
    auto wide = std::make_unique<FakePlugin> (2, 6);
    std::vector<float> firstSamples;
    // Records each channel's first sample as the plug-in sees it, then marks output channel c with
    // 10 + c.
    wide->onProcess = [&] (juce::AudioBuffer<float>& b) {
        for (int c = 0; c < b.getNumChannels(); ++c) firstSamples.push_back (b.getSample (c, 0));
        for (int c = 0; c < b.getNumChannels(); ++c) b.setSample (c, 0, 10.0f + (float) c);
    };
    chain.addInstance (std::move (wide), -1);
    EXPECT_EQ (chain.scratch.getNumChannels(), 6);
    juce::AudioBuffer<float> stereo (2, 16);
    stereo.clear();
    stereo.setSample (0, 0, 1.0f);
    stereo.setSample (1, 0, 2.0f);
    chain.process (stereo);
    // Stereo input 1, 2 is repeated across all six plug-in inputs, and outputs 0 and 1 (10 and 11)
    // are copied back.
    EXPECT_EQ (firstSamples, (std::vector<float> { 1, 2, 1, 2, 1, 2 }));
    EXPECT_EQ (stereo.getSample (0, 0), 10.0f);
    EXPECT_EQ (stereo.getSample (1, 0), 11.0f);

    // A 1-channel buffer through a stereo plug-in gets the average of its two outputs.
    juce::AudioBuffer<float> mono (1, 16);
    mono.clear();
    auto stereoPlugin = std::make_unique<FakePlugin> (2, 2);
    stereoPlugin->onProcess = [] (juce::AudioBuffer<float>& b) { b.setSample (0, 0, 1.0f); b.setSample (1, 0, 3.0f); };
    juce::MidiBuffer midi;
    // The two outputs 1 and 3 are averaged into the single channel: (1 + 3) / 2 = 2.
    EXPECT_TRUE (PluginChain::processSlot (*stereoPlugin, mono, chain.scratch, midi));
    EXPECT_EQ (mono.getSample (0, 0), 2.0f);

    chain.removeSlot (0);
    EXPECT_EQ (chain.scratch.getNumChannels(), 6);   // never shrinks

    // A busy chain lock passes the audio through dry.
    chain.addInstance (std::make_unique<FakePlugin> (2, 2, 0, 0.0f), -1);
    stereo.setSample (0, 5, 0.5f);
    std::atomic<bool> held { false }, release { false };
    // Holds chain.lock on another thread until released, so the following process call finds the
    // lock taken.
    std::thread holder ([&] { const juce::ScopedLock sl (chain.lock); held = true; while (! release) std::this_thread::yield(); });
    while (! held) std::this_thread::yield();
    chain.process (stereo);
    release = true;
    holder.join();
    EXPECT_EQ (stereo.getSample (0, 5), 0.5f);
    chain.process (stereo);
    EXPECT_EQ (stereo.getSample (0, 5), 0.0f);
}

// A slot that makes a NaN or an infinity hands silence in its place to the slot after it, live
// and offline, in a stereo chain and on a mono track: a filter there would keep the value in its
// state and give nothing but it until the chain was prepared again.
TEST (PluginChainProcessing, NoSlotReceivesASampleThatIsNotANumber)
{
    enum class Path { live, liveMono, offline };
    struct Case { const char* what; int channels; Path path; };
    const Case cases[] = {
        { "stereo slots, live", 2, Path::live },
        { "mono slots in a stereo chain, live", 1, Path::live },
        { "mono slots on a mono track, live", 1, Path::liveMono },
        { "stereo slots, offline print", 2, Path::offline },
        { "mono slots, offline print", 1, Path::offline },
    };
    constexpr float level = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginChain chain (nullptr);
        chain.prepare (48000, 64);

        // the first block it makes holds a NaN and both infinities
        auto maker = std::make_unique<FakePlugin> (c.channels, c.channels);
        int made = 0;
        // Only the first block carries the NaN and the two infinities; later blocks pass through
        // unchanged.
        maker->onProcess = [&made] (juce::AudioBuffer<float>& b)
        {
            if (made++ > 0)
                return;
            b.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
            b.setSample (b.getNumChannels() - 1, 5, std::numeric_limits<float>::infinity());
            b.setSample (0, 7, -std::numeric_limits<float>::infinity());
        };
        // a one-pole low-pass, noting what it is handed
        auto filter = std::make_unique<FakePlugin> (c.channels, c.channels);
        bool heardNonFinite = false;
        // The filter state starts at the input level, so a steady input gives a steady output
        // unless a bad value gets in.
        std::vector<float> state ((size_t) c.channels, level);
        filter->onProcess = [&] (juce::AudioBuffer<float>& b)
        {
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                for (int k = 0; k < b.getNumSamples(); ++k)
                {
                    const float x = b.getSample (ch, k);
                    heardNonFinite = heardNonFinite || ! std::isfinite (x);
                    auto& y = state[(size_t) ch];
                    // Once x is NaN, y becomes NaN and stays NaN for every later sample, which is
                    // the stuck state this test guards against.
                    y += 0.1f * (x - y);
                    b.setSample (ch, k, y);
                }
        };
        ASSERT_EQ (chain.addInstance (std::move (maker), -1), "");
        ASSERT_EQ (chain.addInstance (std::move (filter), -1), "");

        float last = 0.0f;
        if (c.path == Path::offline)
        {
            // Offline renders always use a two-channel take, even for the mono-slot cases.
            juce::AudioBuffer<float> take (2, 4096);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (take.getWritePointer (ch), level, take.getNumSamples());
            chain.renderOffline (take, 48000);
            last = take.getSample (1, take.getNumSamples() - 1);
        }
        else
        {
            for (int block = 0; block < 4; ++block)
            {
                // The "mono slots in a stereo chain" case runs one-channel plug-ins on a
                // two-channel buffer, while liveMono hands processMono a single pointer.
                juce::AudioBuffer<float> buffer (c.path == Path::liveMono ? 1 : 2, 64);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, 64);
                if (c.path == Path::liveMono)
                    ASSERT_TRUE (chain.processMono (buffer.getWritePointer (0), 64));
                else
                    chain.process (buffer);
                last = buffer.getSample (buffer.getNumChannels() - 1, 63);
            }
        }
        EXPECT_GT (made, 0);
        EXPECT_FALSE (heardNonFinite);
        // After the bad block, four 64-sample blocks or the long offline take give the filter time
        // to settle back near 0.5.
        EXPECT_NEAR (last, level, 0.01f);   // the filter follows its input again
    }
}

TEST (PluginChainVst3, MonoPluginRunsMonoInAStereoChain)
{
    auto eq = vzdtest::loadVst3 ("ZamEQ2");
    ASSERT_NE (eq, nullptr);
    PluginChain chain (nullptr);
    chain.prepare (48000, 512);
    ASSERT_EQ (chain.addInstance (std::move (eq), -1), "");
    auto* instance = chain.getInstance (0);
    // The chain is expected to run this plug-in with one input and one output channel, even in a
    // stereo chain.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);
    EXPECT_EQ (chain.getSlotName (0), "ZamEQ2");

    // Flat EQ: left and right are averaged in, and both channels get the one output.
    juce::AudioBuffer<float> buffer (2, 512);
    for (int round = 0; round < 20; ++round)
    {
        for (int k = 0; k < 512; ++k)
        {
            // Left is a 0.4 sine and right is silent, so the averaged mono input is a 0.2 sine,
            // and a flat EQ gives it back unchanged.
            buffer.setSample (0, k, 0.4f * std::sin ((float) (round * 512 + k) * 0.05f));
            buffer.setSample (1, k, 0.0f);
        }
        chain.process (buffer);
    }
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (buffer.getSample (0, k), buffer.getSample (1, k));
    // The expected value uses the phase of round 19, sample 300, the last block processed.
    const float expected = 0.2f * std::sin ((float) (19 * 512 + 300) * 0.05f);
    EXPECT_NEAR (buffer.getSample (0, 300), expected, 0.02f);
}

TEST (PluginChainVst3, LatencyAndAlignedOfflinePrint)
{
    auto maximizer = vzdtest::loadVst3 ("ZaMaximX2");
    ASSERT_NE (maximizer, nullptr);
    PluginChain chain (nullptr);
    int latencyCalls = 0;
    chain.onLatencyChanged = [&] { ++latencyCalls; };
    chain.prepare (48000, 512);
    ASSERT_EQ (chain.addInstance (std::move (maximizer), -1), "");
    // The chain's total matches the latency this plug-in reports after it is added, with one
    // callback.
    EXPECT_EQ (chain.totalLatency.load(), 480);
    EXPECT_EQ (latencyCalls, 1);

    // A quiet burst starting at 48000 in a 10-second take lands at 48000 after printing.
    const int n = 480000;
    juce::AudioBuffer<float> take (2, n);
    take.clear();
    for (int k = 48000; k < 52000; ++k)
        for (int c = 0; c < 2; ++c)
            take.setSample (c, k, 0.05f * std::sin ((float) k * 0.03f));
    chain.renderOffline (take, 48000);
    EXPECT_EQ (take.getNumSamples(), n);

    int onset = -1;
    for (int k = 0; k < n && onset < 0; ++k)
        if (std::abs (take.getSample (0, k)) > 1e-4f)
            onset = k;
    // The burst starts within 8 samples of 48000 even though the plug-in delays it by 480 samples,
    // so the offline print is shifted back by the chain latency and keeps its length.
    EXPECT_NEAR (onset, 48000, 8);
    // After printing, the plug-in is back in realtime mode with the prepared block size of 512.
    EXPECT_FALSE (chain.getInstance (0)->isNonRealtime());
    EXPECT_EQ (chain.getInstance (0)->getBlockSize(), 512);
}
