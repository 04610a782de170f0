/*
 * Implements the two-voice chorus. prepare sizes one 30 ms circular line per channel. process
 * reads two interpolated taps per line, their delays swinging in quadrature around 15 ms, before
 * writing each input sample into the line. Depth, mix and width glide linearly across each block
 * from the previous block's values, and the LFO phase carries across blocks. Until prepare has
 * sized the lines, process does nothing.
 */
#include "units/rack/dimension/DimensionDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::DimensionUnit
{
    void DimensionDsp::prepare (double newRate)
    {
        sampleRate = (float) (newRate >= 8000.0 && std::isfinite (newRate) ? newRate : 8000.0);
        // Example: 48 kHz gives 1440 samples, and the 8000 Hz floor gives 240.
        lineLength = std::max (2, (int) (sampleRate * 0.03f));
        for (auto& line : channels)
            line.buffer.assign ((size_t) lineLength, 0.0f);
        reset();
    }

    void DimensionDsp::reset() noexcept
    {
        for (auto& line : channels)
        {
            std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
            line.writePosition = 0;
        }
        phase = 0.0f;
        // -1 marks that no block has run yet, so the next block starts at its targets without a
        // glide.
        currentDepth = currentMix = currentWidth = -1.0f;
    }

    void DimensionDsp::process (float* left, float* right, int n) noexcept
    {
        // the lines exist only once prepared: an unprepared unit passes the audio untouched
        if (! enabled || n <= 0 || left == nullptr || lineLength < 2
            || (int) channels[0].buffer.size() != lineLength || (int) channels[1].buffer.size() != lineLength)
            return;

        constexpr float twoPi = 6.2831855f;
        constexpr float halfPi = 1.5707964f;
        // rate 0..1 maps to 0.1..4 Hz; the default 0.3 gives 1.27 Hz.
        const float phaseStep = twoPi * (0.1f + 3.9f * rate) / sampleRate;
        const float centre = 0.015f * sampleRate;
        // Delays are clamped to 0..length-2 samples. At 48 kHz the centre is 720 samples and full
        // depth swings ±480.
        const float longest = (float) (lineLength - 2);
        if (currentDepth < 0.0f) currentDepth = depth;
        if (currentMix < 0.0f)   currentMix = mix;
        if (currentWidth < 0.0f) currentWidth = width;
        // These per-sample increments reach the targets exactly at the block's last sample.
        const float depthStep = (depth - currentDepth) / (float) n;
        const float mixStep = (mix - currentMix) / (float) n;
        const float widthStep = (width - currentWidth) / (float) n;

        float d = currentDepth, m = currentMix, w = currentWidth, ph = phase;
        const int length = lineLength;

        const auto tap = [length] (const float* buffer, int p, float delay)
        {
            float r = (float) p - delay;
            // Whole line lengths are added until the position is non-negative, then the two
            // neighbours are interpolated with the second wrapped. Example: p 3, delay 720.25 and
            // length 1440 give r 722.75, so i is 722 and f 0.75.
            while (r < 0.0f)
                r += (float) length;
            const int i = (int) r;
            const float f = r - (float) i;
            const int i0 = i % length;
            return (1.0f - f) * buffer[i0] + f * buffer[(i0 + 1) % length];
        };

        for (int s = 0; s < n; ++s)
        {
            ph += phaseStep;
            if (ph > twoPi)
                ph -= twoPi;
            d += depthStep;
            m += mixStep;
            w += widthStep;

            // depth 1 swings ±10 ms. The default 0.4 gives ±4 ms, which is 192 samples at 48 kHz.
            const float swing = d * 0.01f * sampleRate;
            const float delayA = std::clamp (centre + swing * std::sin (ph), 0.0f, longest);
            // The quarter-cycle offset keeps the two voices' delays from moving together.
            const float delayB = std::clamp (centre + swing * std::sin (ph + halfPi), 0.0f, longest);
            // Width 0 gives each voice 0.5 on both sides. Width 1 sends voice A only to the left
            // and voice B only to the right.
            const float nearGain = 0.5f + 0.5f * w;
            const float farGain = 0.5f - 0.5f * w;
            // mix 1 leaves half the dry signal plus the full wet sum; mix 0 is dry only.
            const float dry = 1.0f - 0.5f * m;

            {
                auto& line = channels[0];
                const float x = left[s];
                // The taps are read before the write, so the write position still holds the oldest
                // sample.
                const float a = tap (line.buffer.data(), line.writePosition, delayA);
                const float b = tap (line.buffer.data(), line.writePosition, delayB);
                line.buffer[(size_t) line.writePosition] = x;
                if (++line.writePosition >= length)
                    line.writePosition = 0;
                left[s] = dry * x + m * (nearGain * a + farGain * b);
            }
            if (right != nullptr)
            {
                auto& line = channels[1];
                const float x = right[s];
                const float a = tap (line.buffer.data(), line.writePosition, delayA);
                const float b = tap (line.buffer.data(), line.writePosition, delayB);
                line.buffer[(size_t) line.writePosition] = x;
                if (++line.writePosition >= length)
                    line.writePosition = 0;
                // The right channel swaps the two gains, so voice B leads on this side.
                right[s] = dry * x + m * (farGain * a + nearGain * b);
            }
        }

        // The targets were reached by the glide, so the next block glides on from them.
        phase = ph;
        currentDepth = depth;
        currentMix = mix;
        currentWidth = width;
    }
}
