// Cost of every built-in unit that loads, hosted as the chains host it (the built-in wrapper):
// ns per stereo block at 48 kHz as a share of the block's deadline, at defaults and at each
// heavy setting registered in bench/units/; blocks of 64, 512 and 1024; a denormal tail (1 s of
// noise, then 10 s of silence, whose blocks should cost no more than active ones); and the heap
// allocations made inside processBlock (there should be none).
#include "host/BuiltinFxFormat.h"
#include "support/alloc/AllocationCounter.h"
#include "units/UnitCases.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

std::vector<UnitBenchCase>& unitBenchCases()
{
    static std::vector<UnitBenchCase> cases;
    return cases;
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float normalised)
{
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (withId->getParameterID() == id)
            {
                p->setValueNotifyingHost (normalised);
                return;
            }
}

namespace
{
    constexpr double rate = 48000.0;

    struct Figures
    {
        double medianNs = 0, p99Ns = 0;
        long allocations = 0;
    };

    std::unique_ptr<juce::AudioPluginInstance> makeUnit (const BuiltinFxEntry& entry, int block)
    {
        auto inner = entry.factory();
        if (inner == nullptr)
            return nullptr;
        auto unit = createBuiltinInstance (std::move (inner), makeBuiltinDescription (entry));
        unit->setPlayConfigDetails (2, 2, rate, block);
        unit->prepareToPlay (rate, block);
        setParameter (*unit, "in", 1.0f);   // units that come out of circuit are timed in it
        return unit;
    }

    // Times `blocks` blocks of the given size; the signal callback fills each block first.
    Figures run (juce::AudioPluginInstance& unit, const UnitBenchCase* c, int block, int blocks,
                 const std::function<void (juce::AudioBuffer<float>&, int)>& signal)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<double> times;
        times.reserve ((size_t) blocks);
        long allocations = 0;
        for (int i = 0; i < blocks; ++i)
        {
            signal (buffer, i);
            if (c != nullptr && c->perBlock)
                c->perBlock (unit, i);
            vzdtest::startCountingAllocations();
            const auto t0 = std::chrono::steady_clock::now();
            unit.processBlock (buffer, midi);
            const auto t1 = std::chrono::steady_clock::now();
            allocations += vzdtest::stopCountingAllocations();
            times.push_back (std::chrono::duration<double, std::nano> (t1 - t0).count());
        }
        std::sort (times.begin(), times.end());
        return { times[times.size() / 2], times[(size_t) ((double) times.size() * 0.99)], allocations };
    }

    void noise (juce::AudioBuffer<float>& b, int i)
    {
        juce::Random r (i + 1);
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = 0; k < b.getNumSamples(); ++k)
                b.setSample (c, k, 0.5f * (r.nextFloat() * 2.0f - 1.0f));
    }

    void print (const char* unit, const char* what, int block, const Figures& f)
    {
        const double deadlineNs = block * 1.0e9 / rate;
        std::printf ("%-14s %-34s %5d  median %10.0f ns (%6.3f %%)  p99 %10.0f ns (%6.3f %%)  allocs %ld\n",
                     unit, what, block, f.medianNs, 100.0 * f.medianNs / deadlineNs, f.p99Ns,
                     100.0 * f.p99Ns / deadlineNs, f.allocations);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("stereo blocks at 48 kHz; a 512-sample block's deadline is %.3f ms\n", 512 * 1000.0 / rate);
    std::printf ("%-14s %-34s %5s\n", "unit", "case", "block");

    for (auto& entry : builtinFxRegistry)
    {
        if (makeUnit (entry, 512) == nullptr)
        {
            std::printf ("%-14s (does not load)\n", entry.name);
            continue;
        }

        for (int block : { 64, 512, 1024 })
        {
            auto unit = makeUnit (entry, block);
            run (*unit, nullptr, block, 200, noise);   // warm up
            print (entry.name, "defaults", block, run (*unit, nullptr, block, 2000, noise));
        }

        {
            // 1 s of noise, then 10 s of silence: the tail must not fall into denormals
            auto unit = makeUnit (entry, 512);
            const int active = (int) (rate / 512), silent = (int) (10 * rate / 512);
            const auto a = run (*unit, nullptr, 512, active, noise);
            const auto s = run (*unit, nullptr, 512, silent, [] (juce::AudioBuffer<float>& b, int) { b.clear(); });
            print (entry.name, "defaults, 1 s noise", 512, a);
            print (entry.name, "defaults, then 10 s silence", 512, s);
            if (s.medianNs > 2.0 * a.medianNs)
                std::printf ("%-14s   !! silent tail costs %.1fx an active block\n", entry.name, s.medianNs / a.medianNs);
        }

        for (auto& c : unitBenchCases())
        {
            if (juce::String (c.uri) != juce::String (entry.uri))
                continue;
            auto unit = makeUnit (entry, 512);
            if (c.setUp)
                c.setUp (*unit);
            run (*unit, &c, 512, 200, noise);
            print (entry.name, c.label, 512, run (*unit, &c, 512, 2000, noise));
        }
    }
    return 0;
}
