/*
 * Implements the spring tank. Each channel runs four feedback delay lines with a one-pole damper
 * in the loop, averages them and passes the average through two feedback stages. The result is
 * then crossfaded with the dry input. prepare sizes the six lines per channel from springDelaysMs
 * at the clamped rate, and it must run first because process does nothing until prepared is set.
 * reset clears the lines, the damping states, the mix ramp and the peak.
 */
#include "units/rack/springreverb/SpringReverbDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::SpringReverbUnit
{
    float springTailSeconds (float dwell) noexcept
    {
        // A NaN dwell falls back to the 0.4 default, and any other value is clamped to 0..1.
        const float d = std::isnan (dwell) ? 0.4f : std::min (1.0f, std::max (0.0f, dwell));
        const float b = 0.85f * d;
        // With near-zero feedback the tail is fixed at 50.7 ms, which is the longest spring (43.7)
        // plus both dispersion delays (5.3 + 1.7).
        if (b <= 0.001f)
            return 0.0507f;
        // The tail counts the round trips needed for loop gain b to reach 0.001 (-60 dB), adds
        // one, multiplies by the 43.7 ms spring and adds 7 ms for dispersion. For example, dwell
        // 0.4 gives b = 0.34, so (6.40+1)·0.0437+0.007 ≈ 0.33 s, and dwell 1 gives about 1.91 s.
        return std::min (10.0f, (std::log (0.001f) / std::log (b) + 1.0f) * 0.0437f + 0.007f);
    }

    void SpringReverbDsp::prepare (double rate, int)
    {
        sampleRate = (float) (rate >= 8000.0 && std::isfinite (rate) ? rate : 8000.0);
        for (auto& channel : channels)
            for (size_t k = 0; k < channel.lines.size(); ++k)
            {
                auto& line = channel.lines[k];
                // Lengths are truncated and never less than 2 samples. At 48 kHz, 29.7 ms gives
                // 1425 samples and 1.7 ms gives 81.
                line.length = std::max (2, (int) (sampleRate * springDelaysMs[k] / 1000.0f));
                line.buffer.assign ((size_t) line.length, 0.0f);
                line.position = 0;
            }
        prepared = true;
        reset();
    }

    void SpringReverbDsp::reset() noexcept
    {
        for (auto& channel : channels)
            for (auto& line : channel.lines)
            {
                std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
                line.position = 0;
                line.lowPass = 0.0f;
            }
        // Setting currentMix to -1 makes the next block start its mix ramp at the target instead
        // of at a stale value.
        currentMix = -1.0f;
        peak = 0.0f;
    }

    void SpringReverbDsp::process (float* left, float* right, int n) noexcept
    {
        if (! enabled || n <= 0 || left == nullptr || ! prepared)
        {
            peak = 0.0f;
            return;
        }

        const float g = 0.85f * dwell;
        // The damper cutoff runs from 1.5 kHz at tone 0 to 8 kHz at tone 1. damp = 1 -
        // exp(-2πfc/fs) is the one-pole coefficient.
        const float a = std::exp (-2.0f * 3.14159265f * (1500.0f + 6500.0f * tone) / sampleRate);
        const float damp = 1.0f - a;
        if (currentMix < 0.0f)
            currentMix = mix;
        const float m0 = currentMix;
        const float step = (mix - m0) / (float) n;

        float candidate = 0.0f;
        float* io[2] = { left, right };
        for (int ch = 0; ch < (right != nullptr ? 2 : 1); ++ch)
        {
            auto& lines = channels[(size_t) ch].lines;
            float* x = io[ch];
            float m = m0;
            for (int i = 0; i < n; ++i)
            {
                // The tiny offset keeps the recirculating values from decaying to denormal sizes.
                const float t = x[i] + 1e-18f;

                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                {
                    auto& line = lines[(size_t) k];
                    // Each slot is read before it is overwritten, so it returns the sample from
                    // one line length ago. The write stores the damped output scaled by g (at most
                    // 0.85) plus the input.
                    float& slot = line.buffer[(size_t) line.position];
                    const float out = slot;
                    line.lowPass += (out - line.lowPass) * damp;
                    slot = line.lowPass * g + t;
                    if (++line.position >= line.length)
                        line.position = 0;
                    sum += out;
                }
                // Averaging the four lines keeps the sum at roughly the scale of a single line.
                const float s = sum * 0.25f;

                auto& d1 = lines[4];
                float& e1Slot = d1.buffer[(size_t) d1.position];
                const float e1 = e1Slot;
                e1Slot = s + 0.5f * e1;
                const float y1 = e1 - s;
                if (++d1.position >= d1.length)
                    d1.position = 0;

                auto& d2 = lines[5];
                float& e2Slot = d2.buffer[(size_t) d2.position];
                const float e2 = e2Slot;
                e2Slot = y1 + 0.5f * e2;
                const float y2 = e2 - y1;
                if (++d2.position >= d2.length)
                    d2.position = 0;

                m += step;
                // The mix ramps by step on every sample. Each channel restarts from m0, so both
                // channels follow the same ramp.
                x[i] = (1.0f - m) * x[i] + m * y2;
                candidate = std::max (candidate, std::abs (y2));
            }
        }

        // currentMix becomes the target so the next block ramps from here. peak is the largest
        // |y2| over both channels.
        currentMix = mix;
        peak = candidate;
    }
}
