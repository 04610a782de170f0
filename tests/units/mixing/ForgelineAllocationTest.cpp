// The forgeline units must not touch the heap while they process: every operator new made while
// the flag is set on this thread is counted. (This file replaces the global operator new for the
// whole test program; no other test file of this folder may.)
#include "host/BuiltinFxFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    thread_local bool counting = false;
    std::atomic<int> allocations { 0 };
}

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (ForgelineAudioThread, NoHeapAllocationWhileProcessing)
{
    for (const char* uri : { "orvotech://orvostress-comp", "orvotech://la-o-leveling-amp", "orvotech://6-band-eq",
                             "orvotech://vintage-delay" })
    {
        auto* entry = findBuiltinFxByUri (uri);
        ASSERT_NE (entry, nullptr);
        auto unit = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        ASSERT_NE (unit, nullptr) << uri;
        unit->setPlayConfigDetails (2, 2, 48000.0, 1024);
        unit->prepareToPlay (48000.0, 1024);

        juce::AudioBuffer<float> buffer (2, 1024);
        juce::MidiBuffer midi;
        juce::Random random (3);
        const int before = allocations.load();
        for (int block = 0; block < 400; ++block)
        {
            // every parameter moves now and then, "in" included, as automation would move them
            if (block % 10 == 0)
                for (auto* p : unit->getParameters())
                    p->setValueNotifyingHost (random.nextFloat());
            if (block % 50 == 0)
                unit->getParameters()[0]->setValueNotifyingHost (1.0f);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 1024; ++k)
                    buffer.setSample (c, k, block % 7 == 3 ? 0.0f : random.nextFloat() * 2.0f - 1.0f);

            const int n = 1 + (block * 37) % 1024;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
            counting = true;
            unit->processBlock (view, midi);
            counting = false;
        }
        EXPECT_EQ (allocations.load() - before, 0) << entry->name;
    }
}
