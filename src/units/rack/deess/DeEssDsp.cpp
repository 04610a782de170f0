/*
 * Runs the de-esser sample by sample. Two one-pole low-passes per channel give the detector band
 * as their difference, and a peak envelope follows the louder channel's band. A gain derived from
 * that envelope cuts the part of the signal above a third low-pass at f0. Filter and envelope
 * state carry across blocks, and reduction holds the block's deepest cut in dB.
 */
#include "units/rack/deess/DeEssDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::DeEssUnit
{
    void DeEssDsp::reset() noexcept
    {
        for (int c = 0; c < 2; ++c)
            a14[c] = a07[c] = a10[c] = 0.0f;
        envelope = 0.0f;
        reduction = 0.0f;
    }

    void DeEssDsp::process (float* left, float* right, int n) noexcept
    {
        // When the unit is off, the block is empty or left is null, the audio is left untouched
        // and the filters do not advance. The meter then reads 0.
        if (! in || n <= 0 || left == nullptr)
        {
            reduction = 0.0f;
            return;
        }

        constexpr float twoPi = 6.2831855f;
        // freq 0..1 maps to 4000..9000 Hz; the default 0.5 gives 6500 Hz.
        const float f0 = 4000.0f + 5000.0f * freq;
        // Each coefficient is the one-pole form 1 - exp(-2π fc / fs). With f0 at 6500 Hz and 48
        // kHz, fc is 9100 Hz and c14 is about 0.70.
        const float c14 = 1.0f - std::exp (-twoPi * 1.4f * f0 / sampleRate);
        const float c07 = 1.0f - std::exp (-twoPi * 0.7f * f0 / sampleRate);
        const float c10 = 1.0f - std::exp (-twoPi * f0 / sampleRate);
        // The time constants are 1 ms for attack and 60 ms for release.
        const float attack = 1.0f - std::exp (-1.0f / (0.001f * sampleRate));
        const float release = 1.0f - std::exp (-1.0f / (0.06f * sampleRate));
        // The threshold falls as amount rises: amount 0 gives 0.15, the default 0.4 gives 0.096,
        // and 1 gives 0.015.
        const float theta = (1.0f - 0.9f * amount) * 0.15f;

        float deepest = 0.0f;
        float env = envelope;
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i];
            a14[0] += (l - a14[0]) * c14;
            a07[0] += (l - a07[0]) * c07;
            const float band = a14[0] - a07[0];
            float detector = std::abs (band);

            float bandR = 0.0f;
            if (right != nullptr)
            {
                const float r = right[i];
                a14[1] += (r - a14[1]) * c14;
                a07[1] += (r - a07[1]) * c07;
                bandR = a14[1] - a07[1];
                detector = std::max (std::abs (bandR), detector);
            }

            env += (detector - env) * (detector > env ? attack : release);

            float h = 0.0f;
            if (env > theta)
            {
                // The gain grows as the envelope exceeds the threshold and is capped at 0.9. For
                // example, theta 0.096 and env 0.192 give h 0.45.
                h = std::min (0.9f, 0.9f * (1.0f - theta / env));
                deepest = std::max (deepest, h);
            }

            a10[0] += (l - a10[0]) * c10;
            // Subtracting h times the part above the f0 low-pass ducks only the highs. In listen
            // mode the output is the detector band, while the envelope and h still run for the
            // meter.
            left[i] = listen ? band : l - (l - a10[0]) * h;

            if (right != nullptr)
            {
                const float r = right[i];
                a10[1] += (r - a10[1]) * c10;
                right[i] = listen ? bandR : r - (r - a10[1]) * h;
            }
        }
        envelope = env;
        // The 0.1 floor caps the reading at 20 dB. For example, deepest 0.45 reads about 5.2 dB.
        reduction = -20.0f * std::log10 (std::max (1.0f - deepest, 1.0f - 0.9f));
    }
}
