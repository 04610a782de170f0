/*
 * Implements the gate's math: the curves that turn knob positions into times and gains, and the
 * per-block gain computation. process reads the parameter fields set before each call, carries
 * envelope and gain from one call to the next, and leaves reduction and open for the caller to
 * read afterwards.
 */
#include "units/rack/gate/GateDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::GateUnit
{
    namespace
    {
        float clamp01 (float x) noexcept { return std::min (1.0f, std::max (0.0f, x)); }

        // One-pole coefficient of a time in ms.
        float coefficient (float ms, float sampleRate) noexcept
        {
            // Times under 0.05 ms are raised to it so a zero time can't divide by zero; 1 ms at 48
            // kHz gives 1 - exp(-1/48), about 0.0206 per sample.
            return 1.0f - std::exp (-1.0f / (std::max (ms, 0.05f) * 0.001f * sampleRate));
        }
    }

    float gateAttackMs (float x) noexcept  { return 1.5f * std::pow (20.0f, 2.0f * x - 1.0f); }
    float gateReleaseMs (float x) noexcept { return 60.0f * std::pow (12.0f, 2.0f * x - 1.0f); }
    float gateRangeDb (float x) noexcept   { return 20.0f * std::log10 (std::pow (0.06f, 2.0f * x)); }
    float gateFloorGain (float x) noexcept { return std::pow (0.06f, 2.0f * clamp01 (x)); }

    float expCurveToNormalised (float base, float v) noexcept
    {
        // Solves v = base^(2x - 1) for x; v is floored at 1e-6 so the log stays finite. With base
        // 20, v = 1 gives 0.5.
        const float x = (std::log (std::max (v, 0.000001f)) / std::log (base) + 1.0f) / 2.0f;
        return std::isnan (x) ? 0.0f : clamp01 (x);
    }

    void GateDsp::reset() noexcept
    {
        envelope = 0.0f;
        gain = 1.0f;
        reduction = 0.0f;
        open = true;
    }

    void GateDsp::process (float* left, float* right, int n) noexcept
    {
        if (n <= 0 || left == nullptr)
            return;
        // Bypass leaves the audio untouched and reports an open gate, but keeps envelope and gain
        // as they were.
        if (! in)
        {
            reduction = 0.0f;
            open = true;
            return;
        }

        // Threshold maps 0..1 to -70..-30 dB and then to linear; the default 0.35 is -56 dB, about
        // 0.0016.
        const float t = std::pow (10.0f, (40.0f * threshold - 70.0f) / 20.0f);
        // The detector runs on slower curves than the gain: 2 ms attack and 120 ms release at the
        // centre, against 1.5 and 60 ms.
        const float detectAttack = coefficient (2.0f * std::pow (20.0f, 2.0f * attack - 1.0f), sampleRate);
        const float detectRelease = coefficient (120.0f * std::pow (12.0f, 2.0f * release - 1.0f), sampleRate);
        const float gainAttack = coefficient (gateAttackMs (attack), sampleRate);
        const float gainRelease = coefficient (gateReleaseMs (release), sampleRate);
        const float floorGain = gateFloorGain (range);

        float env = envelope, g = gain, lowest = 1.0f;
        for (int i = 0; i < n; ++i)
        {
            // Stereo is linked: the louder channel drives one envelope, and both channels get the
            // same gain.
            const float x = right != nullptr ? std::max (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);
            env += (x - env) * (x > env ? detectAttack : detectRelease);
            const float target = env > t ? 1.0f : floorGain;
            g += (target - g) * (target > g ? gainAttack : gainRelease);
            left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
            lowest = std::min (lowest, g);
        }
        envelope = env;
        gain = g;
        open = env > t;
        // Reports the lowest gain of the block in dB, floored at 1e-5 so it never exceeds 100 dB;
        // a lowest gain of 0.06 gives about 24.4 dB.
        reduction = std::max (0.0f, -20.0f * std::log10 (std::max (lowest, 0.00001f)));
    }
}
