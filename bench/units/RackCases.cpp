// Heavy settings of the seven rack units for bench_units: every stage at work, and the controls
// that ramp across a block (or set per-block coefficients) moving on every block, as automation
// would move them.
#include "units/UnitCases.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
    float sweep (int block, int period) { return 0.5f + 0.5f * (float) std::sin (6.2831853 * block / period); }

    struct RackCase
    {
        const char* uri;
        const char* heavyLabel;
        std::vector<std::pair<const char*, float>> heavy;   // (id, normalised value), set once
        const char* movingLabel;                            // null: no automated case
        std::vector<std::pair<const char*, int>> moving;    // (id, sweep period in blocks), set every block
    };

    const std::vector<RackCase> rackCases {
        { "orvotech://preamp", "drive, iron, air full", { { "drive", 1.0f }, { "iron", 1.0f }, { "air", 1.0f } },
          "every control automated", { { "drive", 37 }, { "iron", 23 }, { "air", 29 } } },
        { "orvotech://gate", "deepest, fastest", { { "threshold", 0.9f }, { "attack", 0.0f }, { "release", 0.0f }, { "range", 1.0f } },
          "every control automated", { { "threshold", 31 }, { "attack", 17 }, { "release", 13 }, { "range", 19 } } },
        { "orvotech://de-ess", "full amount, low centre", { { "freq", 0.2f }, { "amount", 1.0f } },
          "freq and amount automated", { { "freq", 41 }, { "amount", 11 } } },
        { "orvotech://tape-saturator", "full drive", { { "drive", 1.0f }, { "output", 0.8f } },
          "drive and output automated", { { "drive", 37 }, { "output", 23 } } },
        { "orvotech://dimension", "fastest, deepest, all wet, wide",
          { { "rate", 1.0f }, { "depth", 1.0f }, { "mix", 1.0f }, { "width", 1.0f } },
          "depth, mix, width automated", { { "depth", 37 }, { "mix", 23 }, { "width", 29 } } },
        { "orvotech://spring-reverb", "full dwell, bright, all wet", { { "dwell", 1.0f }, { "tone", 1.0f }, { "mix", 1.0f } },
          "mix and tone automated", { { "mix", 23 }, { "tone", 31 } } },
        { "orvotech://omaster", "air, bright, wide all full", { { "air", 1.0f }, { "tone", 1.0f }, { "wide", 1.0f } },
          nullptr, {} },
    };

    // Each unit's heavy case, then (where it has one) the same setting with its controls automated.
    const bool registered = []
    {
        for (const auto& c : rackCases)
        {
            const auto setUp = [&heavy = c.heavy] (juce::AudioProcessor& p)
            {
                for (const auto& [id, value] : heavy)
                    setParameter (p, id, value);
            };
            unitBenchCases().push_back ({ c.uri, c.heavyLabel, setUp, nullptr });
            if (c.movingLabel != nullptr)
                unitBenchCases().push_back ({ c.uri, c.movingLabel, setUp, [&moving = c.moving] (juce::AudioProcessor& p, int block)
                                              {
                                                  for (const auto& [id, period] : moving)
                                                      setParameter (p, id, sweep (block, period));
                                              } });
        }
        return true;
    }();
}
