/*
 * Each block reads the settings once. For each sample, the code advances the wow phase, glides the
 * delay toward its target and reads the tape by interpolating between two adjacent slots. It then
 * low-passes that tap and writes the saturated, scaled result plus the dry input at the write
 * position. The output is dry plus tap times mix. All loop, filter, delay and phase state is held
 * in locals for the block and stored back at its end.
 */
#include "units/mixing/redolo/RedoloDsp.h"

#include "units/mixing/forgeline/DspSupport.h"

#include <algorithm>
#include <cmath>

namespace forgeline
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;
        constexpr float tiny = 1.0e-20f;   // loop values below this are silence (no denormal tail)
    }

    RedoloDsp::RedoloDsp() : loop ((size_t) loopLength, 0.0f) {}

    void RedoloDsp::reset() noexcept
    {
        std::fill (loop.begin(), loop.end(), 0.0f);
        writePos = 0;
        lowpass = 0.0f;
        wowPhase = 0.0f;
        snapDelay = true;
    }

    void RedoloDsp::process (float* samples, int numSamples) noexcept
    {
        const double t = clampTo (time, 0.0f, 1.0f);
        const float fb = 0.85f * clampTo (feedback, 0.0f, 1.0f);
        const float wet = clampTo (mix, 0.0f, 1.0f);
        const double tn = clampTo (tone, 0.0f, 1.0f);

        const double depth = 0.0012 * (double) sampleRate;
        double target = (860.0 * t + 40.0) * 0.001 * (double) sampleRate;
        // The clamp keeps the wobbling read at least 8 samples back and inside the loop; at 48
        // kHz, depth is 57.6 samples and 900 ms is 43200 samples.
        target = std::min (std::max (target, depth + 8.0), (double) (loopLength - 4) - depth);

        if (snapDelay)
        {
            smoothedDelay = target;
            snapDelay = false;
        }

        const auto lpCoef = (float) (1.0 - std::exp (-twoPi * (7000.0 * tn + 900.0) / (double) sampleRate));
        const auto wowStep = (float) (twoPi * 0.6 / (double) sampleRate);
        const auto wrap = (float) twoPi;
        const float loopGain = 0.9f * fb;

        float* tape = loop.data();
        int pos = writePos;
        double delay = smoothedDelay;
        float lp = lowpass;
        float phase = wowPhase;

        for (int n = 0; n < numSamples; ++n)
        {
            const float x = cleanSample (samples[n]);

            phase += wowStep;
            if (phase > wrap)
                phase -= wrap;

            // Each sample closes 1/2500 of the remaining distance to the target.
            delay += (target - delay) * 0.0004;
            const double d = (double) std::sin (phase) * depth + delay;
            const int i = (int) d;
            const auto f = (float) (d - i);

            int r = pos - i;
            if (r < 0)
                r += loopLength;
            int r1 = r - 1;
            if (r1 < 0)
                r1 += loopLength;

            // r is the slot written i samples ago and r1 the one before it, weighted by the
            // fraction f.
            const float tap = (1.0f - f) * tape[r] + f * tape[r1];

            lp += (tap - lp) * lpCoef;
            if (std::abs (lp) < tiny)
                lp = 0.0f;

            // At full feedback the small-signal loop gain is 1.3 * 0.9 * 0.85 ≈ 0.99, below 1, and
            // the ±4 clamp bounds what enters the tape.
            float w = std::tanh (1.3f * lp) * loopGain + x;
            w = std::min (4.0f, std::max (-4.0f, w));
            if (std::abs (w) < tiny)
                w = 0.0f;
            tape[pos] = w;
            if (++pos == loopLength)
                pos = 0;

            samples[n] = x + tap * wet;
        }

        writePos = pos;
        smoothedDelay = delay;
        lowpass = lp;
        wowPhase = phase;
    }
}
