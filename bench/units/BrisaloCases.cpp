// Heavy settings of the BRISALO unit for bench_units.
#include "units/UnitCases.h"

#include <cmath>

namespace
{
    // Tube + Air with every stage at work, phone translation and the phone check on (normalised values).
    void tubeAirPhone (juce::AudioProcessor& p)
    {
        setParameter (p, "mode", 1.0f);
        setParameter (p, "brightness", 0.6f);
        setParameter (p, "warmth", 0.5f);
        setParameter (p, "tubeDrive", 0.6f);
        setParameter (p, "tubeBias", 0.7f);
        setParameter (p, "tubeTone", 0.6f);
        setParameter (p, "tubeMix", 0.8f);
        setParameter (p, "depth", 0.6f);
        setParameter (p, "phoneTranslate", 0.8f);
        setParameter (p, "phoneCheck", 1.0f);
        setParameter (p, "mix", 0.9f);
    }

    // Every control moves every block, so the stages glide and redesign their filters all the time.
    void automateEveryBlock (juce::AudioProcessor& p, int block)
    {
        const auto sweep = [block] (float period, float phase)
        {
            return 0.5f + 0.45f * std::sin (6.2831853f * ((float) block / period + phase));
        };
        setParameter (p, "brightness", sweep (40.0f, 0.0f));
        setParameter (p, "warmth", sweep (55.0f, 0.1f));
        setParameter (p, "tubeDrive", sweep (30.0f, 0.2f));
        setParameter (p, "tubeBias", sweep (70.0f, 0.3f));
        setParameter (p, "tubeTone", sweep (25.0f, 0.4f));
        setParameter (p, "tubeMix", sweep (45.0f, 0.5f));
        setParameter (p, "depth", sweep (35.0f, 0.6f));
        setParameter (p, "phoneTranslate", sweep (50.0f, 0.7f));
        setParameter (p, "mix", sweep (65.0f, 0.8f));
        setParameter (p, "outputGain", sweep (60.0f, 0.9f));
    }

    const RegisterUnitCase brisaloTubePhone { { "orvotech://brisalo-vox", "Tube + Air, phone check", tubeAirPhone, nullptr } };
    const RegisterUnitCase brisaloWorst { { "orvotech://brisalo-vox", "Tube + Air, phone, automation/block",
                                            tubeAirPhone, automateEveryBlock } };
}
