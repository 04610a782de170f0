// Heavy settings of the forgeline units (bench_units times every unit with "in" on).
#include "units/UnitCases.h"

namespace
{
    // setUp alone, with perBlock null, so the unit runs at one fixed setting: input and ratio at
    // the top of their normalised range, attack and release at the bottom.
    const RegisterUnitCase orvostressorWorst { { "orvotech://orvostress-comp", "+20 dB drive into RAD!, fastest",
        [] (juce::AudioProcessor& p)
        {
            setParameter (p, "input", 1.0f);   // always over the threshold: a log and a power per sample
            setParameter (p, "ratio", 1.0f);
            setParameter (p, "attack", 0.0f);
            setParameter (p, "release", 0.0f);
        }, nullptr } };

    // setUp pins thresh at 0 and ratio and gain at 1; perBlock then keeps release and opto
    // changing on every timed block.
    const RegisterUnitCase tavikWorst { { "orvotech://la-o-leveling-amp", "-40 dB threshold, 10:1, moving",
        [] (juce::AudioProcessor& p)
        {
            setParameter (p, "thresh", 0.0f);   // always reducing, release worked out per sample
            setParameter (p, "ratio", 1.0f);
            setParameter (p, "gain", 1.0f);
        },
        [] (juce::AudioProcessor& p, int block)
        {
            // Steps release through 0.0, 0.1 … 0.9 and wraps every ten blocks (block 13 gives 3 /
            // 10 = 0.3), while opto flips between 0 and 1 on alternate blocks.
            setParameter (p, "release", (float) (block % 10) / 10.0f);
            setParameter (p, "opto", (float) (block % 2));
        } } };

    // No setUp, so the unit starts at its defaults; on odd blocks every band jumps to normalised 1
    // and on even blocks to 0.
    const RegisterUnitCase consoleWorst { { "orvotech://6-band-eq", "all six bands at +-12 dB, moving",
        nullptr,
        [] (juce::AudioProcessor& p, int block)
        {
            for (auto* id : { "b80", "b220", "b500", "b1k2", "b3k2", "b8k" })
                setParameter (p, id, (block % 2) ? 1.0f : 0.0f);
        } } };

    // Feedback, mix and tone sit at 1 while time ramps 0, 0.02 … 0.98 and wraps every 50 blocks
    // (block 73 gives 23 / 50 = 0.46).
    const RegisterUnitCase redoloWorst { { "orvotech://vintage-delay", "full feedback, time swept",
        [] (juce::AudioProcessor& p)
        {
            setParameter (p, "feedback", 1.0f);
            setParameter (p, "mix", 1.0f);
            setParameter (p, "tone", 1.0f);
        },
        [] (juce::AudioProcessor& p, int block) { setParameter (p, "time", (float) (block % 50) / 50.0f); } } };
}
