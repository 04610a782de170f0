// The tube unit's processing must not touch the heap.
#include "GorvelTubeTesting.h"
#include "support/alloc/AllocationCounter.h"

#include <gtest/gtest.h>
#include <atomic>
#include <limits>
#include <cstdlib>
#include <new>

TEST (GorvelTubeAudioThread, NoHeapAllocationInProcessBlock)
{
    using namespace vzdtest::gorvel;

    for (bool monoLayout : { false, true })
    {
        // One total is kept across all 400 iterations and the final reset.
        int allocations = 0;
        auto unit = make (48000, 1024, [&] (gtui::GorvelTubeProcessor& u)
        {
            if (monoLayout)
            {
                u.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono());
                u.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono());
            }
        });
        auto input = signal (monoLayout ? 1 : 2, 1024, 48000);
        // A NaN at sample 10 of channel 0 drives the invalid-input path inside the counted blocks.
        input.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        juce::AudioBuffer<float> buffer (input.getNumChannels(), 1024);
        juce::MidiBuffer midi;

        // every stage switched on and off, tubes, sources and loads changed while it plays
        for (int i = 0; i < 400; ++i)
        {
            // Each control changes on its own period, so switches land in many combinations; tube
            // cycles through six values every ten blocks.
            if (i % 10 == 0) set (*unit, "tube", (float) ((i / 10) % 6));
            if (i % 25 == 0) set (*unit, "source", (float) ((i / 25) % 7));
            if (i % 15 == 0) set (*unit, "subsource", (float) ((i / 15) % 4));
            if (i % 20 == 0) set (*unit, "load", (float) ((i / 20) % 3));
            if (i % 30 == 0) set (*unit, "hype", (float) ((i / 30) % 2));
            // Power starts on, since i = 0 gives 1, and flips every 40 blocks.
            if (i % 40 == 0) set (*unit, "power", (float) (1 - (i / 40) % 2));
            if (i % 35 == 0) { set (*unit, "air", (float) ((i * 7) % 101)); set (*unit, "fatter", (float) ((i * 3) % 101)); }
            set (*unit, "saturation", (float) (i % 100));
            set (*unit, "output", i == 200 ? 24.0f : 0.0f);

            // Block sizes run from 1 to 1024 (i = 0 gives 1, i = 1 gives 38) and never go past the
            // 1024 the unit was prepared for.
            const int n = 1 + (i * 37) % 1024;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.copyFrom (c, 0, input, c, 0, n);
            if (i == 200)
                buffer.setSample (0, 3, 3.0e38f);   // a result that overflows
            // The view reuses buffer's memory with n samples, so changing the block length costs
            // the test no allocation of its own.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);

            // Only the processing is counted, not the parameter changes above; the second call
            // runs on the first call's output.
            vzdtest::startCountingAllocations();
            unit->processBlock (view, midi);
            unit->processBlock (view, midi);
            allocations += vzdtest::stopCountingAllocations();
        }
        vzdtest::startCountingAllocations();
        // reset is counted too.
        unit->reset();
        allocations += vzdtest::stopCountingAllocations();
        EXPECT_EQ (allocations, 0) << (monoLayout ? "mono" : "stereo");
    }
}
