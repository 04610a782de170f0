// Eleven VST BOX chains (ten tracks and the master), each carrying all seven rack units, run as
// the engine runs them: one 512-sample stereo block per chain per device cycle at 48 kHz. Prints
// the cost of one cycle as a share of its 10.667 ms deadline, which is the share of one core.
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    // Keeps JUCE set up for all of main; the host and chains below are declared later, so they are
    // destroyed before it.
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    // The deadline follows from these: 512 samples at 48 kHz is 512e6 / 48000 = 10666.7 us per
    // cycle.
    constexpr int block = 512, chains = 11;
    const char* rackUnits[] = { "orvotech://preamp", "orvotech://gate", "orvotech://de-ess", "orvotech://tape-saturator",
                                "orvotech://dimension", "orvotech://spring-reverb", "orvotech://omaster" };

    PluginHost host;
    std::vector<std::unique_ptr<PluginChain>> boxes;
    for (int i = 0; i < chains; ++i)
    {
        auto chain = std::make_unique<PluginChain> (&host);
        chain->prepare (rate, block);
        for (const char* uri : rackUnits)
        {
            const auto* entry = findBuiltinFxByUri (uri);
            // A non-empty string from load is an error, so any unit that is missing or fails to
            // load ends the run with exit code 1 before anything is timed.
            if (entry == nullptr || chain->load (makeBuiltinDescription (*entry)).isNotEmpty())
            {
                std::printf ("%s does not load\n", uri);
                return 1;
            }
        }
        // Prepared again once all seven units are in, so the full chain has the rate and block
        // size before any processing.
        chain->prepare (rate, block);
        boxes.push_back (std::move (chain));
    }

    std::vector<juce::AudioBuffer<float>> buffers ((size_t) chains, juce::AudioBuffer<float> (2, block));
    // A fixed seed gives the same noise on every run, so figures from different runs can be
    // compared.
    juce::Random random (7);
    const auto fill = [&] (int cycle)
    {
        for (int i = 0; i < chains; ++i)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < block; ++k)
                    buffers[(size_t) i].setSample (c, k, cycle < 0 ? 0.0f : 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    };

    const auto measure = [&] (int cycles, bool silent)
    {
        std::vector<double> times;
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            // The buffers are filled before the clock starts, so only the eleven process calls are
            // timed.
            fill (silent ? -1 : cycle);
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < chains; ++i)
                boxes[(size_t) i]->process (buffers[(size_t) i]);
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        }
        std::sort (times.begin(), times.end());
        // Sorted times give the median at size/2 and the p99 at floor(size * 0.99): for 2000
        // cycles, indices 1000 and 1980.
        return std::pair { times[times.size() / 2], times[(size_t) ((double) times.size() * 0.99)] };
    };

    const double deadlineUs = block * 1.0e6 / rate;
    // Results discarded; these cycles only settle the chains and caches first.
    measure (200, false);   // warm up
    const auto [median, p99] = measure (2000, false);
    std::printf ("%d chains x 7 rack units (defaults), stereo %d-sample blocks at 48 kHz\n", chains, block);
    std::printf ("one cycle: median %.1f us (%.2f %% of one core), p99 %.1f us (%.2f %%); deadline %.1f us\n",
                 median, 100.0 * median / deadlineUs, p99, 100.0 * p99 / deadlineUs, deadlineUs);

    // 10 * 48000 / 512 = 937.5, truncated to 937 silent cycles, about ten seconds of audio
    // following the noise.
    const auto [quietMedian, quietP99] = measure ((int) (10 * rate / block), true);
    std::printf ("then 10 s of silence: median %.1f us (%.2f %%), p99 %.1f us (%.2f %%)\n",
                 quietMedian, 100.0 * quietMedian / deadlineUs, quietP99, 100.0 * quietP99 / deadlineUs);
    return 0;
}
