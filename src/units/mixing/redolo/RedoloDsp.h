#pragma once
// One channel of the tape echo: a circular loop of 200000 samples read at a delay of 40..900 ms
// that glides to new settings and wobbles with a 0.6 Hz wow, a feedback path through a one-pole
// TONE low-pass and tanh saturation, and the echo added to the unchanged dry signal.
#include <vector>

namespace forgeline
{
    struct RedoloDsp
    {
        static constexpr int loopLength = 200000;

        RedoloDsp();

        // Silences the loop and the filter, restarts the wow, and lets the next block jump to its
        // delay at once.
        void reset() noexcept;

        // Processes one block in place; the settings are read once for it.
        void process (float* samples, int numSamples) noexcept;

        float time = 0.35f;          // delay 40..900 ms
        float feedback = 0.35f;      // loop gain 0..0.85
        float mix = 0.3f;            // echo level added to the dry signal
        float tone = 0.5f;           // loop low-pass 900..7900 Hz
        std::vector<float> loop;     // the tape: loopLength samples
        int writePos = 0;
        double smoothedDelay = 0.0;  // samples
        bool snapDelay = true;
        float lowpass = 0.0f;
        float wowPhase = 0.0f;       // radians, 0..2 pi
        float sampleRate = 48000.0f;
    };
}
