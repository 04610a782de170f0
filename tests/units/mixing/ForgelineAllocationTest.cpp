// The forgeline units must not touch the heap while they process.
#include "host/BuiltinFxFormat.h"
#include "support/alloc/AllocationCounter.h"

#include <gtest/gtest.h>


TEST (ForgelineAudioThread, NoHeapAllocationWhileProcessing)
{
    // Four units found by URI, each run for 400 blocks at 48 kHz.
    for (const char* uri : { "orvotech://orvostress-comp", "orvotech://la-o-leveling-amp", "orvotech://6-band-eq",
                             "orvotech://vintage-delay" })
    {
        auto* entry = findBuiltinFxByUri (uri);
        ASSERT_NE (entry, nullptr);
        auto unit = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        ASSERT_NE (unit, nullptr) << uri;
        // The channel layout and rate are set before prepareToPlay, with 1024 as the largest
        // block.
        unit->setPlayConfigDetails (2, 2, 48000.0, 1024);
        unit->prepareToPlay (48000.0, 1024);

        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        juce::Random random (3);
        int allocations = 0;
        for (int block = 0; block < 400; ++block)
        {
            // every parameter moves now and then, "in" included, as automation would move them
            if (block % 10 == 0)
                for (auto* p : unit->getParameters())
                    p->setValueNotifyingHost (random.nextFloat());
            // Every 50 blocks the first parameter is forced to its maximum.
            if (block % 50 == 0)
                unit->getParameters()[0]->setValueNotifyingHost (1.0f);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 1024; ++k)
                    buffer.setSample (c, k, block % 7 == 3 ? 0.0f : random.nextFloat() * 2.0f - 1.0f);

            // Block lengths vary from 1 to 1024: block 0 gives 1, block 1 gives 38, block 28 gives
            // 13.
            const int n = 1 + (block * 37) % 1024;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            // Counting spans only processBlock, so the parameter changes and buffer setup around
            // it are not counted.
            vzdtest::startCountingAllocations();
            unit->processBlock (view, midi);
            allocations += vzdtest::stopCountingAllocations();
        }
        EXPECT_EQ (allocations, 0) << entry->name;
    }
}
