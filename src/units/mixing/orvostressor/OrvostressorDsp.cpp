/*
 * Each block reads the settings once and turns them into drive, output gain, attack and release
 * coefficients, and a ratio slope. For every sample, the driven input's absolute value feeds a
 * one-pole peak envelope that uses the attack coefficient while rising and the release coefficient
 * while falling. Gain drops by the envelope's excess over the threshold times the slope, capped at
 * 30 dB. Only the envelope carries over between blocks.
 */
#include "units/mixing/orvostressor/OrvostressorDsp.h"

#include "units/mixing/forgeline/DspSupport.h"

#include <algorithm>
#include <cmath>

namespace forgeline
{
    const double OrvostressorDsp::ratios[8] = { 1.0, 2.0, 3.0, 4.0, 6.0, 10.0, 20.0, 1000.0 };

    namespace
    {
        double onePoleCoefficient (double ms, double sampleRate)
        {
            return 1.0 - std::exp (-1.0 / (std::max (ms, 0.05) * 0.001 * sampleRate));
        }
    }

    void OrvostressorDsp::process (float* samples, int numSamples) noexcept
    {
        const double in = clampTo (input, 0.0f, 1.0f);
        const double out = clampTo (output, 0.0f, 1.0f);
        const double att = clampTo (attack, 0.0f, 1.0f);
        const double rel = clampTo (release, 0.0f, 1.0f);
        const int item = clampIndex (ratio, 0, 7);

        const auto drive = (float) std::pow (10.0, 20.0 * in / 20.0);
        const auto outGain = (float) std::pow (10.0, (24.0 * out - 12.0) / 20.0);
        const auto attackCoef = (float) onePoleCoefficient (49.9 * att + 0.1, sampleRate);
        const auto releaseCoef = (float) onePoleCoefficient (950.0 * rel + 50.0, sampleRate);
        const auto slope = (float) (1.0 - 1.0 / ratios[item]);

        float env = envelope;
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = cleanSample (samples[i]) * drive;
            const float level = std::abs (y);
            env += (level - env) * (level > env ? attackCoef : releaseCoef);
            if (env < 1.0e-20f)
                env = 0.0f;

            float g = 1.0f;
            if (env > threshold)
            {
                // 4 * env equals env / threshold, so over is the level in dB above 0.25; env 0.5
                // gives 6.02 dB, which becomes 4.5 dB of reduction at 4:1 (slope 0.75).
                const float over = 20.0f * std::log10 (4.0f * env);
                const float gr = std::min (maxReductionDb, over * slope);
                g = std::pow (10.0f, -gr / 20.0f);
            }
            samples[i] = g * y * outGain;
        }
        envelope = env;
    }
}
