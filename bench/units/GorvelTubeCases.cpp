// Heavy settings of the GORVEL TUBE unit for bench_units.
#include "units/UnitCases.h"

namespace
{
    // Every stage at work: a voiced source, the cable load, hard saturation, both enhancers,
    // Tube Hype and a partial mix (normalised values).
    void everyStageOn (juce::AudioProcessor& p)
    {
        setParameter (p, "source", 4.0f / 6.0f);      // VOCALS
        setParameter (p, "subsource", 2.0f / 3.0f);
        setParameter (p, "input", 0.625f);            // +6 dB
        setParameter (p, "load", 1.0f);               // CABLE
        setParameter (p, "saturation", 0.8f);
        setParameter (p, "air", 0.6f);
        setParameter (p, "fatter", 0.6f);
        setParameter (p, "hype", 1.0f);
        setParameter (p, "mix", 0.7f);
    }

    // A new tube every 100 ms at 48 kHz in 512-sample blocks, so that a crossfade is nearly
    // always running.
    void tubeEvery100ms (juce::AudioProcessor& p, int block)
    {
        const int tenth = block * 512 / 4800;
        if (block == 0 || tenth != (block - 1) * 512 / 4800)
            setParameter (p, "tube", (float) (tenth % 6) / 5.0f);
    }

    const RegisterUnitCase gorvelEveryStage { { "orvotech://gorvel-tube", "every stage on", everyStageOn, nullptr } };
    const RegisterUnitCase gorvelTubeChanges { { "orvotech://gorvel-tube", "every stage on, new tube / 100 ms",
                                                 everyStageOn, tubeEvery100ms } };
}
