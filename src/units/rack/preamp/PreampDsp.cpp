/*
 * Runs the Preamp's per-sample chain. The signal goes through a biased tanh with gain 3·drive+1,
 * then gets a band added back scaled by iron, where the band is the difference of two one-pole
 * low-passes. A high lift follows, made from z minus a third low-pass. prepare must run before
 * process so the coefficients are non-zero. Each block ramps drive, iron and air linearly from the
 * previous block's values and records how far the curve flattened the signal in saturation.
 */
#include "units/rack/preamp/PreampDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::PreampUnit
{
    void PreampDsp::prepare (float rate) noexcept
    {
        sampleRate = rate;
        // Each coefficient is the one-pole form 1 - exp(-2πf/fs), where the constants are 2π·420,
        // 2π·180 and 2π·11000. At 48 kHz, c420 ≈ 0.0535.
        c420 = 1.0f - std::exp (-2638.938f / sampleRate);
        c180 = 1.0f - std::exp (-1130.9734f / sampleRate);
        c11000 = 1.0f - std::exp (-69115.04f / sampleRate);
        reset();
    }

    void PreampDsp::reset() noexcept
    {
        for (int c = 0; c < 2; ++c)
            s420[c] = s180[c] = s11000[c] = 0.0f;
        // Setting the previous values to -1 marks them as unknown, so the first block starts at
        // its own targets instead of ramping up from zero.
        previousDrive = previousIron = previousAir = -1.0f;
        saturation = 0.0f;
    }

    void PreampDsp::process (float* left, float* right, int n) noexcept
    {
        // If the unit is switched out, the block is empty or left is missing, the audio is left
        // untouched and saturation is reported as 0.
        if (! in || n <= 0 || left == nullptr)
        {
            saturation = 0.0f;
            return;
        }

        if (previousDrive < 0.0f) previousDrive = drive;
        if (previousIron < 0.0f)  previousIron = iron;
        if (previousAir < 0.0f)   previousAir = air;
        // Dividing by n makes the value reach the target on the last sample. For example, drive
        // moving from 0.3 to 0.5 over 100 samples steps by 0.002.
        const float driveStep = (drive - previousDrive) / (float) n;
        const float ironStep = (iron - previousIron) / (float) n;
        const float airStep = (air - previousAir) / (float) n;

        float d = previousDrive, r = previousIron, a = previousAir;
        float peak = 0.0f;
        float* channels[2] = { left, right };
        const int numChannels = right != nullptr ? 2 : 1;

        // a drive that does not move leaves the curve's constants the same for the whole block
        const bool steadyDrive = driveStep == 0.0f;
        // Subtracting tanh(b) keeps zero input at zero output despite the bias b, and dividing by
        // g roughly cancels the drive gain for small signals.
        float g = 3.0f * d + 1.0f, b = 0.1f * d, t0 = std::tanh (b);

        for (int i = 0; i < n; ++i)
        {
            d += driveStep;
            r += ironStep;
            a += airStep;
            if (! steadyDrive)
            {
                g = 3.0f * d + 1.0f;
                b = 0.1f * d;
                t0 = std::tanh (b);
            }

            for (int c = 0; c < numChannels; ++c)
            {
                float& sample = channels[c][i];
                const float u = g * sample + b;
                peak = std::max (peak, std::abs (u));
                const float y = (std::tanh (u) - t0) / g;
                s420[c] += (y - s420[c]) * c420;
                s180[c] += (y - s180[c]) * c180;
                // Subtracting the 180 Hz low-pass from the 420 Hz low-pass leaves the band between
                // the two.
                const float band = s420[c] - s180[c];
                const float z = y + 0.7f * r * band + 0.15f * r * std::tanh (2.0f * band);
                s11000[c] += (z - s11000[c]) * c11000;
                // z minus its 11 kHz low-pass is the content above that frequency. Adding 1.5·air
                // of it lifts the top end by up to 2.5×, about +8 dB, when air is 1.
                sample = z + 1.5f * a * (z - s11000[c]);
            }
        }

        previousDrive = drive;
        previousIron = iron;
        previousAir = air;
        // peak/tanh(peak) measures how far the curve flattened the loudest pre-curve value. For
        // example, u = 1 gives 1/0.7616 ≈ 1.31, which is about 2.4 dB.
        saturation = peak > 0.001f ? 20.0f * std::log10 (peak / std::tanh (peak)) : 0.0f;
    }
}
