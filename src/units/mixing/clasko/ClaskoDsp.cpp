/*
 * Runs a stereo-linked bus compressor over blocks of samples. prepare derives the rate-dependent
 * one-pole coefficients and marks the switched ones stale. Each process call starts with
 * beginBlock, which rebuilds stale coefficients and turns the settings into clamped glide targets.
 * Per sample, the smoothed settings step toward those targets, the input is sanitised and passed
 * through the side-chain high-pass kept in the Z fields, computeGainReduction measures it, and the
 * gain is blended with the dry signal. The detector, reduction and filter states carry across
 * blocks until clearRunningState resets them.
 */
#include "units/mixing/clasko/ClaskoDsp.h"

#include <algorithm>
#include <cmath>

namespace forgeline
{
    namespace
    {
        // Samples beyond this (about +96 dBFS) are held at it; samples that are not numbers play
        // as silence, so the side-chain filter and the detector never take up an Inf or a NaN.
        constexpr float inputLimit = 65536.0f;

        float sanitise (float x) noexcept
        {
            // Written as a negated comparison so that NaN, which fails every comparison, also
            // takes this branch; ±Inf and NaN become 0, and a finite 1e6 becomes 65536.
            if (! (std::abs (x) <= inputLimit))
                x = std::isfinite (x) ? std::copysign (inputLimit, x) : 0.0f;
            return x;
        }

        float onePole (double seconds, double rate)
        {
            // Smoothing step per sample: 0.005 s at 48000 Hz spans 240 samples and gives about
            // 0.004158.
            return (float) (1.0 - std::exp (-1.0 / (seconds * rate)));
        }

        // A glide lands on its target once it is this close or once a step no longer moves it
        // (32-bit values stall short of the target), so that a finished glide is exact (mix 0
        // gives back the input bit for bit) and never creeps into denormals.
        constexpr float glideLanding = 1.0e-4f;

        float glideToward (float value, float target, float coef) noexcept
        {
            const float next = value + (target - value) * coef;
            return next == value || std::abs (target - next) < glideLanding ? target : next;
        }

        void flushTiny (float& z) noexcept
        {
            if (std::abs (z) < 1.0e-20f)
                z = 0.0f;
        }
    }

    void ClaskoDsp::prepare (double rate)
    {
        // A rate that is NaN or infinite falls back to 8000 Hz, and lower rates are raised to it,
        // keeping every time constant finite.
        sampleRate = std::isfinite (rate) ? std::max (rate, 8000.0) : 8000.0;
        detectorCoef = onePole (0.005, sampleRate);
        smoothCoef = onePole (0.02, sampleRate);
        autoFastCoef = onePole (0.1, sampleRate);
        autoSlowFallCoef = onePole (1.2, sampleRate);
        autoSlowRiseCoef = onePole (0.4, sampleRate);
        // -1 never matches a clamped index, so the next updateCoefficients rebuilds the filter,
        // attack and release.
        hpfIndex = attackIndex = releaseIndex = -1;
    }

    void ClaskoDsp::clearRunningState()
    {
        gainReductionDb = autoReleaseDb = detectorMs = 0.0f;
        leftZ1 = leftZ2 = rightZ1 = rightZ2 = 0.0f;
        thresholdSmoothed = thresholdDb;
        // Snaps make-up from dB to linear without the 0 to 18 dB clamp that beginBlock applies; 6
        // dB gives about 1.995.
        makeupSmoothed = std::pow (10.0f, makeupDb / 20.0f);
        mixSmoothed = mix;
    }

    void ClaskoDsp::updateCoefficients()
    {
        const int h = std::clamp (schpf, 0, 3);
        if (h != hpfIndex)
        {
            hpfIndex = h;
            // Switch 0 makes the side-chain a pass-through; 1, 2 and 3 select 60, 90 and 150 Hz.
            if (h == 0)
            {
                hpB0 = 1.0f;
                hpB1 = hpB2 = hpA1 = hpA2 = 0.0f;
            }
            else
            {
                // second-order high-pass, Q 0.7071
                const double f = h == 1 ? 60.0 : (h == 2 ? 90.0 : 150.0);
                const double w = 2.0 * 3.14159265358979323846 * f / sampleRate;
                // sin(w)/1.4142 is sin(w)/(2Q) for Q 0.7071; at 60 Hz and 48000 Hz this gives
                // about 0.005554.
                const double alpha = std::sin (w) / 1.4142;
                const double cw = std::cos (w);
                hpB0 = hpB2 = (float) ((1.0 + cw) / 2.0 / (1.0 + alpha));
                hpB1 = (float) (-(1.0 + cw) / (1.0 + alpha));
                hpA1 = (float) (-2.0 * cw / (1.0 + alpha));
                hpA2 = (float) ((1.0 - alpha) / (1.0 + alpha));
            }
            // The old states belong to other coefficients, so they are cleared with every filter
            // change.
            leftZ1 = leftZ2 = rightZ1 = rightZ2 = 0.0f;
        }

        const int a = std::clamp (attack, 0, 5);
        if (a != attackIndex)
        {
            static constexpr double attackMs[] = { 0.1, 0.3, 1.0, 3.0, 10.0, 30.0 };
            attackIndex = a;
            // Index 3 is 3 ms: 144 samples at 48000 Hz, so the coefficient is about 0.00692.
            attackCoef = onePole (std::max (0.01, attackMs[a]) * 0.001, sampleRate);
        }

        const int r = std::clamp (release, 0, 4);
        if (r != releaseIndex)
        {
            static constexpr double releaseSeconds[] = { 0.1, 0.3, 0.6, 1.2 };
            releaseIndex = r;
            // Index 4 is the automatic release: its fast stage uses the 0.1 s coefficient, and
            // computeGainReduction adds the slow stage.
            releaseCoef = r == 4 ? autoFastCoef
                                 : onePole (std::max (0.01, 1000.0 * releaseSeconds[r]) * 0.001, sampleRate);
        }
    }

    float ClaskoDsp::computeGainReduction (float peak, float square) noexcept
    {
        // The mean square of the side-chain signal, smoothed over about 5 ms.
        detectorMs += (square - detectorMs) * detectorCoef;
        if (detectorMs < 1.0e-20f)
            detectorMs = 0.0f;

        // the 5 ms RMS scaled to a sine's peak, averaged with the instantaneous peak
        const float level = 0.5f * 1.4142f * std::sqrt (detectorMs) + 0.5f * peak;
        // Flooring the level at 1e-6 keeps the logarithm finite during silence, capping the
        // shortfall at -120 dB below the threshold.
        const float over = 20.0f * std::log10 (std::max (level, 1.0e-6f)) - thresholdSmoothed;

        float gr = 0.0f;
        if (over > -3.0f)
        {
            static constexpr float ratios[] = { 1.5f, 2.0f, 4.0f, 10.0f };
            const int index = std::clamp (ratio, 0, 4);
            // Index 4 is the automatic ratio, which grows with the overshoot: 10 dB over gives
            // 5:1, and from about 24.3 dB over it stays at 10:1.
            const float r = index == 4 ? std::min (1.5f + 0.35f * std::max (over, 0.0f), 10.0f) : ratios[index];
            const float slope = 1.0f - 1.0f / r;
            // The knee joins the straight line at +3 dB. For 2:1 (slope 0.5), 0 dB over gives
            // 0.375 dB of reduction and 3 dB over gives 1.5, which equals 3 · 0.5.
            gr = over < 3.0f ? (over + 3.0f) * (over + 3.0f) * slope / 12.0f   // 6 dB soft knee
                             : over * slope;
        }

        // A reduction that is rising follows the attack coefficient, and one that is falling
        // follows the release.
        gainReductionDb += (gr - gainReductionDb) * (gr > gainReductionDb ? attackCoef : releaseCoef);

        float result = gainReductionDb;
        if (releaseIndex == 4)
        {
            // a fast stage after short peaks, held up by a slow one after sustained compression
            autoReleaseDb += (gr - autoReleaseDb) * (gr > autoReleaseDb ? autoSlowRiseCoef : autoSlowFallCoef);
            // The slow stage rises over 0.4 s and falls over 1.2 s, so after sustained compression
            // it holds the reduction up while the fast stage recovers from short peaks.
            result = std::max (autoReleaseDb, gainReductionDb);
        }
        else
        {
            // Keeps the slow stage from holding a stale value when the automatic release is
            // switched on again.
            autoReleaseDb = 0.0f;
        }

        // With no target reduction, small leftovers snap to zero so that gainFor returns exactly 1
        // and the states never decay into denormals.
        if (gr == 0.0f)
        {
            if (gainReductionDb < 0.001f)
                gainReductionDb = 0.0f;
            if (autoReleaseDb < 0.001f)
                autoReleaseDb = 0.0f;
        }
        return result;
    }

    ClaskoDsp::Targets ClaskoDsp::beginBlock()
    {
        updateCoefficients();
        // Make-up is clamped to 0 to 18 dB before conversion (18 dB gives about 7.943), and mix is
        // clamped to 0 to 1.
        return { thresholdDb, std::pow (10.0f, std::clamp (makeupDb, 0.0f, 18.0f) / 20.0f), std::clamp (mix, 0.0f, 1.0f) };
    }

    void ClaskoDsp::glide (const Targets& t) noexcept
    {
        // Each call steps the three settings about 20 ms toward their targets, once per sample.
        thresholdSmoothed = glideToward (thresholdSmoothed, t.threshold, smoothCoef);
        makeupSmoothed = glideToward (makeupSmoothed, t.makeup, smoothCoef);
        mixSmoothed = glideToward (mixSmoothed, t.mix, smoothCoef);
    }

    float ClaskoDsp::gainFor (float peak, float square) noexcept
    {
        const float gr = computeGainReduction (peak, square);
        // exp(-gr · ln10 / 20): 6 dB gives about 0.501. Zero reduction returns exactly 1.
        return gr == 0.0f ? 1.0f : std::exp (gr * -0.11512925464970229f);   // 10^(-gr/20)
    }

    void ClaskoDsp::processMono (float* samples, int count) noexcept
    {
        const auto targets = beginBlock();
        for (int i = 0; i < count; ++i)
        {
            glide (targets);
            const float x = sanitise (samples[i]);

            // The high-passed signal only feeds the detector; the gain is applied to the
            // unfiltered x.
            const float s = hpB0 * x + leftZ1;
            leftZ1 = hpB1 * x - hpA1 * s + leftZ2;
            leftZ2 = hpB2 * x - hpA2 * s;

            const float g = gainFor (std::abs (s), s * s);
            // Mix 0 returns x unchanged, and mix 1 gives x · g · make-up.
            samples[i] = x + (x * g * makeupSmoothed - x) * mixSmoothed;
        }
        // Flushing once per block is enough to keep the states out of denormals between blocks.
        flushTiny (leftZ1);
        flushTiny (leftZ2);
    }

    void ClaskoDsp::processStereo (float* left, float* right, int count) noexcept
    {
        const auto targets = beginBlock();
        for (int i = 0; i < count; ++i)
        {
            glide (targets);
            const float xl = sanitise (left[i]);
            const float xr = sanitise (right[i]);

            const float sl = hpB0 * xl + leftZ1;
            leftZ1 = hpB1 * xl - hpA1 * sl + leftZ2;
            leftZ2 = hpB2 * xl - hpA2 * sl;
            const float sr = hpB0 * xr + rightZ1;
            rightZ1 = hpB1 * xr - hpA1 * sr + rightZ2;
            rightZ2 = hpB2 * xr - hpA2 * sr;

            // The louder channel's peak and square drive the single detector, so both channels get
            // the same gain.
            const float g = gainFor (std::max (std::abs (sl), std::abs (sr)), std::max (sl * sl, sr * sr));
            left[i] = xl + (xl * g * makeupSmoothed - xl) * mixSmoothed;
            right[i] = xr + (xr * g * makeupSmoothed - xr) * mixSmoothed;
        }
        flushTiny (leftZ1);
        flushTiny (leftZ2);
        flushTiny (rightZ1);
        flushTiny (rightZ2);
    }
}
