#pragma once
// The Tape Saturator's signal path: drive of 1 to 10 times into a tanh curve normalised to reach
// 1 at full scale, blended in from 25 to 100 % with the drive, 18 % of a 2.2 Hz low-passed copy
// mixed back, then the output trim. Drive and trim are ramped across each block.
namespace vxui::TapeSaturatorUnit
{
    struct TapeSaturatorDsp
    {
        float sampleRate = 48000.0f;
        bool in = true;
        float drive = 0.3f, output = 0.5f;       // the block's targets
        float lowPass[2] {};                     // the slow low-pass of each channel
        float previousDrive = -1.0f, previousGain = -1.0f;   // -1: not yet known
        float peak = 0.0f;                       // the largest driven magnitude |k x| of the last block

        void reset() noexcept;
        // In place over n samples; right may be null (mono).
        void process (float* left, float* right, int n) noexcept;
    };
}
