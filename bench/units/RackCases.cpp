// Heavy settings of the seven rack units for bench_units: every stage at work, and the controls
// that ramp across a block (or set per-block coefficients) moving on every block, as automation
// would move them.
#include "units/UnitCases.h"

#include <cmath>

namespace
{
    float sweep (int block, int period) { return 0.5f + 0.5f * (float) std::sin (6.2831853 * block / period); }

    void preampHot (juce::AudioProcessor& p)
    {
        setParameter (p, "drive", 1.0f);
        setParameter (p, "iron", 1.0f);
        setParameter (p, "air", 1.0f);
    }
    void preampMoving (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "drive", sweep (block, 37));
        setParameter (p, "iron", sweep (block, 23));
        setParameter (p, "air", sweep (block, 29));
    }

    void gateDeep (juce::AudioProcessor& p)
    {
        setParameter (p, "threshold", 0.9f);
        setParameter (p, "attack", 0.0f);
        setParameter (p, "release", 0.0f);
        setParameter (p, "range", 1.0f);
    }
    void gateMoving (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "threshold", sweep (block, 31));
        setParameter (p, "attack", sweep (block, 17));
        setParameter (p, "release", sweep (block, 13));
        setParameter (p, "range", sweep (block, 19));
    }

    void deEssHard (juce::AudioProcessor& p)
    {
        setParameter (p, "freq", 0.2f);
        setParameter (p, "amount", 1.0f);
    }
    void deEssMoving (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "freq", sweep (block, 41));
        setParameter (p, "amount", sweep (block, 11));
    }

    void tapeHot (juce::AudioProcessor& p)
    {
        setParameter (p, "drive", 1.0f);
        setParameter (p, "output", 0.8f);
    }
    void tapeMoving (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "drive", sweep (block, 37));
        setParameter (p, "output", sweep (block, 23));
    }

    void dimensionWide (juce::AudioProcessor& p)
    {
        setParameter (p, "rate", 1.0f);
        setParameter (p, "depth", 1.0f);
        setParameter (p, "mix", 1.0f);
        setParameter (p, "width", 1.0f);
    }
    void dimensionMoving (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "depth", sweep (block, 37));
        setParameter (p, "mix", sweep (block, 23));
        setParameter (p, "width", sweep (block, 29));
    }

    void springLong (juce::AudioProcessor& p)
    {
        setParameter (p, "dwell", 1.0f);
        setParameter (p, "tone", 1.0f);
        setParameter (p, "mix", 1.0f);
    }
    void springMoving (juce::AudioProcessor& p, int block)
    {
        setParameter (p, "mix", sweep (block, 23));
        setParameter (p, "tone", sweep (block, 31));
    }

    void oMasterFull (juce::AudioProcessor& p)
    {
        setParameter (p, "air", 1.0f);
        setParameter (p, "tone", 1.0f);
        setParameter (p, "wide", 1.0f);
    }

    const RegisterUnitCase cases[] = {
        RegisterUnitCase { { "orvotech://preamp", "drive, iron, air full", preampHot, nullptr } },
        RegisterUnitCase { { "orvotech://preamp", "every control automated", preampHot, preampMoving } },
        RegisterUnitCase { { "orvotech://gate", "deepest, fastest", gateDeep, nullptr } },
        RegisterUnitCase { { "orvotech://gate", "every control automated", gateDeep, gateMoving } },
        RegisterUnitCase { { "orvotech://de-ess", "full amount, low centre", deEssHard, nullptr } },
        RegisterUnitCase { { "orvotech://de-ess", "freq and amount automated", deEssHard, deEssMoving } },
        RegisterUnitCase { { "orvotech://tape-saturator", "full drive", tapeHot, nullptr } },
        RegisterUnitCase { { "orvotech://tape-saturator", "drive and output automated", tapeHot, tapeMoving } },
        RegisterUnitCase { { "orvotech://dimension", "fastest, deepest, all wet, wide", dimensionWide, nullptr } },
        RegisterUnitCase { { "orvotech://dimension", "depth, mix, width automated", dimensionWide, dimensionMoving } },
        RegisterUnitCase { { "orvotech://spring-reverb", "full dwell, bright, all wet", springLong, nullptr } },
        RegisterUnitCase { { "orvotech://spring-reverb", "mix and tone automated", springLong, springMoving } },
        RegisterUnitCase { { "orvotech://omaster", "air, bright, wide all full", oMasterFull, nullptr } },
    };
}
