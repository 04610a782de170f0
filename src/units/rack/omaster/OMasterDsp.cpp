/*
 * Processes a block in place. Each channel passes through a tone stage and an air stage built from
 * one-pole low-passes, then a clamp to ±1. For stereo, a width stage then adds a delayed mid
 * signal to left and subtracts it from right. Filter state per channel and the mid line persist
 * between blocks; the width stage runs only after prepare.
 */
#include "units/rack/omaster/OMasterDsp.h"

#include <algorithm>
#include <cmath>

namespace vxui::OMasterUnit
{
    void OMasterDsp::prepare (float rate)
    {
        sampleRate = rate;
        // At 48000 Hz, delayLength is 1152 and tap is 720; delayLength is at least 2, and tap lies
        // within 1..delayLength−1.
        delayLength = (int) (sampleRate * 24.0f / 1000.0f);
        if (delayLength < 3)
            delayLength = 2;
        tap = std::max (1, (int) (sampleRate * 15.0f / 1000.0f));
        if (tap >= delayLength)
            tap = delayLength - 1;
        midLine.assign ((size_t) delayLength, 0.0f);
        reset();
    }

    void OMasterDsp::reset() noexcept
    {
        t[0] = t[1] = u[0] = u[1] = 0.0f;
        std::fill (midLine.begin(), midLine.end(), 0.0f);
        writeIndex = 0;
    }

    void OMasterDsp::process (float* left, float* right, int n) noexcept
    {
        if (! in || n <= 0 || left == nullptr)
            return;

        const float a = std::exp (-4398.23f / sampleRate);
        const float c = std::exp (-56548.668f / sampleRate);
        const float f = (tone - 0.5f) * 0.8f;
        const float airGain = 2.0f * air;

        float* channels[2] = { left, right };
        for (int ch = 0; ch < (right != nullptr ? 2 : 1); ++ch)
        {
            float* x = channels[ch];
            float tt = t[ch], uu = u[ch];
            for (int i = 0; i < n; ++i)
            {
                tt += (x[i] - tt) * (1.0f - a);
                // tt is a low-passed x, so x − tt is the rest. tone 0.5 gives f = 0 and y = x; a
                // tone above 0.5 lifts the high part and lowers the low part.
                const float y = (x[i] - tt) * (1.0f + f) + tt * (1.0f - f);
                uu += (y - uu) * (1.0f - c);
                // uu low-passes y, so y − uu is its high part, which is added back scaled by
                // 2·air.
                const float z = y + (y - uu) * airGain;
                x[i] = std::min (1.0f, std::max (-1.0f, z));
            }
            t[ch] = tt;
            u[ch] = uu;
        }

        // the width stage needs the mid line that prepare makes; an unprepared unit skips it
        if (right == nullptr || delayLength <= 1 || (int) midLine.size() != delayLength)
            return;

        float* line = midLine.data();
        int w = writeIndex;
        // Below 0.01 the output is left alone but the line keeps filling, so raising the width
        // later reads recent mid samples.
        if (wide < 0.01f)
        {
            for (int i = 0; i < n; ++i)
            {
                line[w] = (left[i] + right[i]) * 0.5f;
                if (++w >= delayLength)
                    w = 0;
            }
        }
        else
        {
            const float h = wide * 0.5f;
            for (int i = 0; i < n; ++i)
            {
                // Reading before the write makes m the mid from exactly tap samples ago.
                int r = w - tap;
                if (r < 0)
                    r += delayLength;
                const float m = line[r];
                line[w] = (left[i] + right[i]) * 0.5f;
                if (++w >= delayLength)
                    w = 0;
                // For example, wide 1 gives h 0.5: left = 0.5·left + 0.5·m and right = 0.5·right −
                // 0.5·m.
                left[i] = (1.0f - h) * left[i] + h * m;
                right[i] = (1.0f - h) * right[i] - h * m;
            }
        }
        writeIndex = w;
    }
}
