#pragma once
// The Preamp's signal path: drive into a biased tanh transformer curve, a thickened low-mid band
// ("iron") and a lift above 11 kHz ("air"), each control ramped across the block.
namespace vxui::PreampUnit
{
    struct PreampDsp
    {
        float sampleRate = 48000.0f;
        float c420 = 0.0f, c180 = 0.0f, c11000 = 0.0f;   // one-pole coefficients; 0 until prepared
        bool in = true;
        float drive = 0.3f, iron = 0.3f, air = 0.3f;      // the block's targets
        float previousDrive = -1.0f, previousIron = -1.0f, previousAir = -1.0f;   // -1: not yet known
        float s420[2] {}, s180[2] {}, s11000[2] {};
        float saturation = 0.0f;   // dB the curve flattened the loudest sample of the last block

        // Rate (already at least 8000 Hz), coefficients, cleared state.
        void prepare (float rate) noexcept;
        void reset() noexcept;
        // In place over n samples; right may be null (mono).
        void process (float* left, float* right, int n) noexcept;
    };
}
