#pragma once
// Small guards shared by the forgeline DSP objects.
#include <cmath>

namespace forgeline
{
    // Clamped into lo..hi; a value that is not a number reads as lo.
    inline float clampTo (float v, float lo, float hi) noexcept
    {
        return v >= lo ? (v <= hi ? v : hi) : lo;
    }

    inline int clampIndex (int v, int lo, int hi) noexcept
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    // A sample as the detectors and filters may take it: a value that is not finite (a broken
    // source upstream) becomes silence, and anything beyond 180 dB over full scale is held
    // there, so that no detector, filter or loop state can overflow.
    inline float cleanSample (float x) noexcept
    {
        constexpr float limit = 1.0e9f;
        if (! std::isfinite (x))
            return 0.0f;
        return x > limit ? limit : (x < -limit ? -limit : x);
    }
}
