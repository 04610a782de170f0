// Heavy settings of the ZENDRA limiter and the CLASKO bus compressor for bench_units.
#include "units/UnitCases.h"

namespace
{
    // A new ZENDRA from the registry is already in circuit; at its defaults it runs the
    // detector at 4x. Here: 8x, true peak, automatic release, LOUD, 16-bit dither and +12 dB
    // into the ceiling, so that it limits all the time.
    void zendraEverythingOn (juce::AudioProcessor& p)
    {
        setParameter (p, "in", 1.0f);
        setParameter (p, "os", 1.0f);          // 8x
        setParameter (p, "truepeak", 1.0f);
        setParameter (p, "auto", 1.0f);
        setParameter (p, "character", 1.0f);   // LOUD
        setParameter (p, "dither", 0.5f);      // 16
        setParameter (p, "gain", 1.0f);        // +12 dB
    }

    // The oversampling switched every 100 ms at 48 kHz in 512-sample blocks: each switch
    // rebuilds the detector's taps on the audio thread.
    void zendraOversamplingChanges (juce::AudioProcessor& p, int block)
    {
        const int tenth = block * 512 / 4800;
        if (block == 0 || tenth != (block - 1) * 512 / 4800)
            setParameter (p, "os", (float) (1 + tenth % 3) / 3.0f);
    }

    // CLASKO is out of circuit until switched in.
    void claskoIn (juce::AudioProcessor& p) { setParameter (p, "in", 1.0f); }

    // Compressing hard all the time: -40 dB threshold, AUTO ratio and release, the fastest
    // attack, the 150 Hz side-chain filter, make-up and a parallel mix.
    void claskoHeavy (juce::AudioProcessor& p)
    {
        setParameter (p, "in", 1.0f);
        setParameter (p, "threshold", 0.0f);
        setParameter (p, "ratio", 1.0f);       // AUTO
        setParameter (p, "attack", 0.0f);      // 0.1 ms
        setParameter (p, "release", 1.0f);     // AUTO
        setParameter (p, "makeup", 0.6f);
        setParameter (p, "mix", 0.6f);
        setParameter (p, "schpf", 1.0f);       // 150 Hz
    }

    // The threshold, make-up and mix automated every block, and a new side-chain filter every
    // 100 ms, so that the glides never rest.
    void claskoAutomated (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "threshold", 0.3f + 0.2f * (float) (block % 10) / 10.0f);
        setParameter (p, "makeup", (float) (block % 7) / 7.0f);
        setParameter (p, "mix", 0.3f + 0.5f * (float) (block % 5) / 5.0f);
        const int tenth = block * 512 / 4800;
        if (block == 0 || tenth != (block - 1) * 512 / 4800)
            setParameter (p, "schpf", (float) (tenth % 4) / 3.0f);
    }

    const RegisterUnitCase zendraEveryOption { { "orvotech://zendra", "8x, every option on", zendraEverythingOn, nullptr } };
    const RegisterUnitCase zendraOsChanges { { "orvotech://zendra", "every option on, new os / 100 ms",
                                               zendraEverythingOn, zendraOversamplingChanges } };
    const RegisterUnitCase claskoDefaults { { "orvotech://clasko-bus", "in, defaults", claskoIn, nullptr } };
    const RegisterUnitCase claskoHard { { "orvotech://clasko-bus", "heavy: AUTO ratio and release, 0.1 ms",
                                          claskoHeavy, nullptr } };
    const RegisterUnitCase claskoMoving { { "orvotech://clasko-bus", "heavy, automated every block",
                                            claskoHeavy, claskoAutomated } };
}
