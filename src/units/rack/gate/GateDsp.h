#pragma once
// The Gate's signal path: a peak detector with its own attack and release, and a gain that moves
// between 1 and the floor of RANGE on one-pole curves while the envelope is above or below the
// threshold. Plain floats; the processor snapshots its parameters into it once per block.
namespace vxui::GateUnit
{
    // 1.5 x 20^(2x - 1) ms: 0.075 to 30 ms, 1.5 ms at the centre.
    float gateAttackMs (float x) noexcept;
    // 60 x 12^(2x - 1) ms: 5 to 720 ms, 60 ms at the centre.
    float gateReleaseMs (float x) noexcept;
    // 20 log10 (0.06^(2x)): 0 to -48.87 dB.
    float gateRangeDb (float x) noexcept;
    // 0.06^(2x), x clamped to 0..1: the closed gate's gain.
    float gateFloorGain (float x) noexcept;
    // The inverse of base^(2x - 1), clamped to 0..1.
    float expCurveToNormalised (float base, float v) noexcept;

    struct GateDsp
    {
        float sampleRate = 48000.0f;
        bool in = true;
        float threshold = 0.35f, attack = 0.5f, release = 0.5f, range = 0.5f;
        float envelope = 0.0f;
        float gain = 1.0f;
        float reduction = 0.0f;   // dB, 0 or positive: the deepest attenuation of the last block
        bool open = true;

        void reset() noexcept;
        // In place over n samples; right may be null (mono).
        void process (float* left, float* right, int n) noexcept;
    };
}
