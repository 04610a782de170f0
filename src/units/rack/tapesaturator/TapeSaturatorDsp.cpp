/*
 * Processes the Tape Saturator in place, one block at a time. reset clears the ramp memory, the
 * low-pass states and the peak. process ramps drive and output gain from the last block's values
 * to the new targets, then shapes and filters each sample and records the peak of the driven
 * input. The caller sets sampleRate, in, drive and output before each call.
 */
#include "units/rack/tapesaturator/TapeSaturatorDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::TapeSaturatorUnit
{
    void TapeSaturatorDsp::reset() noexcept
    {
        previousDrive = previousGain = -1.0f;
        lowPass[0] = lowPass[1] = 0.0f;
        peak = 0.0f;
    }

    void TapeSaturatorDsp::process (float* left, float* right, int n) noexcept
    {
        // When bypassed, the samples pass unchanged and peak drops to 0, so meters fall.
        if (! in || n <= 0 || left == nullptr)
        {
            peak = 0.0f;
            return;
        }

        // This is a one-pole coefficient; at 48 kHz, alpha is about 0.00029.
        const float alpha = 1.0f - std::exp (-1.0f / (0.071428575f * sampleRate));
        const float out = std::min (1.0f, std::max (0.0f, output));
        // The trim is -12..+12 dB: output 0.5 gives a gain of 1, and output 1 gives about 3.98.
        const float gainTarget = std::pow (10.0f, (24.0f * out - 12.0f) / 20.0f);

        // The first block after reset starts at its targets, so there is no ramp from the -1
        // markers.
        if (previousDrive < 0.0f) previousDrive = drive;
        if (previousGain < 0.0f)  previousGain = gainTarget;
        const float driveStep = (drive - previousDrive) / (float) n;
        const float gainStep = (gainTarget - previousGain) / (float) n;

        float d = previousDrive, g = previousGain, p = 0.0f;
        float* channels[2] = { left, right };
        const int numChannels = right != nullptr ? 2 : 1;

        // a drive that does not move leaves the curve's constants the same for the whole block
        const bool steadyDrive = driveStep == 0.0f;
        float k = 9.0f * d + 1.0f, norm = 1.0f / std::tanh (k), beta = 0.75f * d + 0.25f;

        for (int i = 0; i < n; ++i)
        {
            // Steps are added before use, so the block's last sample runs exactly at the target.
            d += driveStep;
            g += gainStep;
            if (! steadyDrive)
            {
                k = 9.0f * d + 1.0f;
                norm = 1.0f / std::tanh (k);
                beta = 0.75f * d + 0.25f;
            }

            for (int c = 0; c < numChannels; ++c)
            {
                float& sample = channels[c][i];
                const float x = sample;
                // At x = 1, norm * tanh(k) is 1, so y = 1 for any drive; with drive 0.3, k = 3.7
                // and beta = 0.475.
                const float y = x + (norm * std::tanh (k * x) - x) * beta;
                lowPass[c] += (y - lowPass[c]) * alpha;
                sample = (0.82f * y + 0.18f * lowPass[c]) * g;
                // The peak is taken from k x before the curve, so it can exceed 1 even though the
                // output stays bounded.
                p = std::max (p, std::abs (k * x));
            }
        }

        previousDrive = drive;
        previousGain = gainTarget;
        peak = p;
    }
}
