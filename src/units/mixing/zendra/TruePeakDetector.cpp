/*
 * Fills the polyphase tap table that the detector's inline process reads. Phase p of phases
 * interpolates the signal p / phases of a sample after the sample 16 steps back, using a
 * raised-cosine-windowed sinc.
 */
#include "units/mixing/zendra/TruePeakDetector.h"

#include <cmath>

namespace forgeline
{
    void TruePeakDetector::setOversampling (int factor)
    {
        phases = factor < 1 ? 1 : (factor > maxPhases ? maxPhases : factor);

        constexpr double pi = 3.14159265358979323846;
        for (int p = 0; p < maxPhases; ++p)
        {
            float row[numTaps] = {};
            double sum = 0.0;
            if (p < phases)
            {
                for (int j = 0; j < numTaps; ++j)
                {
                    // For phase 0, t is 0 only at j = 16 and a whole number elsewhere, so its taps
                    // pass that sample through unchanged. Phases at or above the factor get
                    // all-zero rows.
                    const double t = 16.0 - j - (double) p / phases;
                    const double sinc = std::abs (t) < 1.0e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
                    const double window = 0.5 + 0.5 * std::cos (pi * t / 17.0);
                    row[j] = (float) (sinc * window);
                    sum += row[j];
                }
            }
            // every phase passes 0 Hz at a gain of exactly 1
            for (int j = 0; j < numTaps; ++j)
                taps[j][p] = sum != 0.0 ? (float) (row[j] / sum) : row[j];
        }

        for (auto& h : history)
            h = 0.0f;
        historyPos = 0;
    }
}
