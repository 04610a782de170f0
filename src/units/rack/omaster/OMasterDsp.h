#pragma once
// O'Master's signal path: a tilt around 700 Hz, an air lift above 9 kHz, a hard ceiling at full
// scale and a widener that feeds a 15 ms delayed copy of the mid signal into the two sides with
// opposite signs.
#include <vector>

namespace vxui::OMasterUnit
{
    struct OMasterDsp
    {
        float sampleRate = 48000.0f;
        bool in = true;
        float air = 0.3f, tone = 0.5f, wide = 0.35f;
        float t[2] {}, u[2] {};         // per channel: the 700 Hz and the 9 kHz low-pass states
        std::vector<float> midLine;     // empty until prepared
        int delayLength = 1152;         // 24 ms at 48 kHz
        int tap = 720;                  // 15 ms at 48 kHz
        int writeIndex = 0;

        // Rate (already at least 8000 Hz): sizes the mid line; then reset.
        void prepare (float rate);
        void reset() noexcept;
        // In place over n samples; right may be null (mono: no width stage).
        void process (float* left, float* right, int n) noexcept;
    };
}
