#include "units/mixing/console/ConsoleDsp.h"

#include "units/mixing/forgeline/DspSupport.h"

#include <cmath>

namespace forgeline
{
    const double ConsoleDsp::centres[numBands] = { 80.0, 220.0, 500.0, 1200.0, 3200.0, 8000.0 };

    void ConsoleDsp::process (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = cleanSample (samples[i]);

        const double rate = sampleRate;
        for (int b = 0; b < numBands; ++b)
        {
            const float g = gainDb[b];
            if (! (std::abs (g) >= 0.1f) || centres[b] >= 0.45 * rate)
                continue;

            // the peaking bell of the Audio EQ Cookbook with Q 1
            const double A = std::pow (10.0, (double) g / 40.0);
            const double w0 = 2.0 * 3.141592653589793 * centres[b] / rate;
            const double alpha = std::sin (w0) / 2.0;
            const double a0 = 1.0 + alpha / A;
            const auto b0 = (float) ((1.0 + alpha * A) / a0);
            const auto b1 = (float) (-2.0 * std::cos (w0) / a0);
            const auto a1 = b1;
            const auto b2 = (float) ((1.0 - alpha * A) / a0);
            const auto a2 = (float) ((1.0 - alpha / A) / a0);

            float s1 = z1[b], s2 = z2[b];
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                const float y = b0 * x + s1;
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                samples[i] = y;
            }

            // states that have decayed to nothing audible are set to silence, so that a silent
            // input never leaves the filter grinding through denormal numbers
            z1[b] = std::abs (s1) < 1.0e-20f ? 0.0f : s1;
            z2[b] = std::abs (s2) < 1.0e-20f ? 0.0f : s2;
        }
    }
}
