#pragma once
// The Spring Reverb's signal path: per channel four damped feedback delay lines ("springs") in
// parallel, averaged and passed through two dispersion stages, then blended with the dry signal.
#include <array>
#include <vector>

namespace vxui::SpringReverbUnit
{
    struct SpringLine
    {
        std::vector<float> buffer;
        int length = 2;
        int position = 0;
        float lowPass = 0.0f;   // the springs' damping state
    };

    struct SpringChannel
    {
        std::array<SpringLine, 6> lines;   // springs 1-4, then dispersion 1 and 2
    };

    // The delays of the six lines in ms.
    inline constexpr float springDelaysMs[6] = { 29.7f, 37.1f, 41.1f, 43.7f, 5.3f, 1.7f };

    // The time for the loop to fall by 60 dB at the given dwell (0..1), plus one pass and the
    // dispersion delays; capped at 10 s.
    float springTailSeconds (float dwell) noexcept;

    struct SpringReverbDsp
    {
        float sampleRate = 48000.0f;
        bool prepared = false;
        bool enabled = true;
        float dwell = 0.4f, tone = 0.5f, mix = 0.25f;
        float currentMix = -1.0f;   // negative: none yet
        float peak = 0.0f;          // largest absolute wet sample of the last block
        std::array<SpringChannel, 2> channels;

        // sampleRate is raised to at least 8000 Hz; the lines are sized and cleared.
        void prepare (double rate, int blockSize);
        void reset() noexcept;
        // In place over n samples; right may be null (mono).
        void process (float* left, float* right, int n) noexcept;
    };
}
