/*
 * Levels one channel sample by sample. A one-pole mean-square detector feeds a soft-knee gain
 * computer, and its target is smoothed by an attack or a level-dependent release. The result is
 * applied together with make-up gain. The detector and the reduction carry over between blocks in
 * meanSquare and gainReductionDb.
 */
#include "units/mixing/tavik/TavikDsp.h"

#include "units/mixing/forgeline/DspSupport.h"

#include <algorithm>
#include <cmath>

namespace forgeline
{
    const double TavikDsp::ratios[7] = { 1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 10.0 };

    namespace
    {
        // Returns the fraction of the remaining distance a one-pole smoother covers per sample,
        // for a time constant in ms. For example, 10 ms at 48000 Hz is 480 samples, which gives
        // about 0.00208.
        double onePoleCoefficient (double ms, double sampleRate)
        {
            return 1.0 - std::exp (-1.0 / (ms * 0.001 * sampleRate));
        }
    }

    void TavikDsp::process (float* samples, int numSamples) noexcept
    {
        // Thresh 0.6 maps to -16 dB, and a non-finite thresh uses 0.6. The ratio index is clamped,
        // so 2:1 gives a slope of 0.5 and 10:1 gives 0.9, in dB of reduction per dB over.
        const float thrDb = 40.0f * (std::isfinite (thresh) ? thresh : 0.6f) - 40.0f;
        const auto slope = (float) (1.0 - 1.0 / ratios[clampIndex (ratio, 0, 6)]);
        const auto makeup = (float) std::pow (10.0, 18.0 * (double) clampTo (gain, 0.0f, 1.0f) / 20.0);

        const auto detCoef = (float) onePoleCoefficient (opto ? 12.0 : 5.0, sampleRate);
        const double attackMs = std::max (79.5 * (double) clampTo (attack, 0.0f, 1.0f) + 0.5, 0.05);
        const auto attackCoef = (float) onePoleCoefficient (attackMs, sampleRate);
        const double baseReleaseMs = 1450.0 * (double) clampTo (release, 0.0f, 1.0f) + 50.0;
        const double stretch = opto ? 4.0 : 1.5;

        // Below this mean square the level lies 6 dB or more under the threshold: no reduction
        // is wanted and the level need not be taken in decibels.
        const auto kneeStart = (float) std::pow (10.0, ((double) thrDb - 6.0) / 10.0);

        float ms = meanSquare;
        float cur = gainReductionDb;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = cleanSample (samples[i]);

            ms += (x * x - ms) * detCoef;
            if (ms < 1.0e-20f)
                ms = 0.0f;

            float target = 0.0f;
            const float power = std::max (ms, 1.0e-12f);
            if (power > kneeStart)
            {
                const float levelDb = 10.0f * std::log10 (power);   // 20 log10 of the RMS
                const float over = levelDb - thrDb;
                // The knee is quadratic over 12 dB. It is 0 at over = -6, and at over = 6 it gives
                // 144 * slope / 24 = 6 * slope. That equals the straight line there and has the
                // same steepness.
                if (over >= 6.0f)
                    target = over * slope;
                else if (over > -6.0f)
                    target = (over + 6.0f) * (over + 6.0f) * slope / 24.0f;
                target = std::min (target, maxReductionDb);
            }

            if (target != cur)
            {
                float coef;
                if (target > cur)
                {
                    coef = attackCoef;
                }
                else
                {
                    // The release lengthens with the reduction in force. In opto mode at 6 dB it
                    // takes 1 + 0.5 * 4 = 3 times the base, capping at 5 times from 12 dB on. The
                    // coefficient is recomputed on each falling sample.
                    const double releaseMs = std::max ((1.0 + std::min ((double) cur / 12.0, 1.0) * stretch) * baseReleaseMs, 0.05);
                    coef = (float) onePoleCoefficient (releaseMs, sampleRate);
                }
                cur += (target - cur) * coef;
            }
            if (cur < 1.0e-6f && target <= 0.0f)
                cur = 0.0f;

            // 10^(-cur / 20)
            const float g = cur == 0.0f ? 1.0f : std::exp (cur * -0.115129255f);
            samples[i] = g * x * makeup;
        }
        meanSquare = ms;
        gainReductionDb = cur;
    }
}
