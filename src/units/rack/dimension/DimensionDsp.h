#pragma once
// The Dimension's signal path: a two-voice chorus. Each channel feeds a 30 ms line that two taps
// read, swinging a quarter of an LFO cycle apart around a 15 ms centre; WIDTH pans voice A
// towards the left and voice B towards the right.
#include <array>
#include <vector>

namespace vxui::DimensionUnit
{
    struct DimensionLine
    {
        std::vector<float> buffer;
        int writePosition = 0;
    };

    struct DimensionDsp
    {
        float sampleRate = 48000.0f;
        int lineLength = 1440;   // samples per line: max (2, int (0.03 x rate))
        bool enabled = true;
        float rate = 0.3f, depth = 0.4f, mix = 0.3f, width = 0.0f;   // the block's targets
        float phase = 0.0f;      // LFO phase, radians
        float currentDepth = -1.0f, currentMix = -1.0f, currentWidth = -1.0f;   // negative: none yet
        std::array<DimensionLine, 2> channels;

        // sampleRate is raised to at least 8000 Hz; the lines are sized and cleared.
        void prepare (double rate);
        void reset() noexcept;
        // In place over n samples; right may be null (mono). Until the lines exist the audio
        // passes untouched.
        void process (float* left, float* right, int n) noexcept;
    };
}
