#pragma once
// The CLASKO bus compressor's signal path, stereo-linked: one detector looks at both channels
// (after a side-chain high-pass) and one gain is applied to both. RMS and peak detection, a
// 6 dB soft knee, fixed or automatic ratio, stepped attack and release with a two-stage
// automatic release, make-up gain and a parallel mix.
#include <cstdint>

namespace forgeline
{
    struct ClaskoDsp
    {
        ClaskoDsp() { prepare (48000.0); }

        // Sets the sample rate (at least 8000 Hz) and the coefficients that follow from it, and
        // forces the switched coefficients to be rebuilt at the next block.
        void prepare (double rate);

        // Clears the detector, the reduction and the side-chain filter, and snaps the glides
        // to their targets.
        void clearRunningState();

        // Rebuilds the side-chain filter and the attack and release coefficients when their
        // switches changed.
        void updateCoefficients();

        // One sample of the detector: the gain reduction in dB.
        float computeGainReduction (float peak, float square) noexcept;

        void processMono (float* samples, int count) noexcept;
        void processStereo (float* left, float* right, int count) noexcept;

        // Settings, written before each block.
        float thresholdDb = -12.0f;
        int32_t ratio = 1, attack = 3, release = 4;   // item indexes
        float makeupDb = 0.0f;
        float mix = 1.0f;
        int32_t schpf = 0;

        double sampleRate = 48000.0;
        float thresholdSmoothed = thresholdDb;
        float makeupSmoothed = 1.0f;   // linear
        float mixSmoothed = mix;
        float detectorMs = 0.0f;
        float gainReductionDb = 0.0f;
        float autoReleaseDb = 0.0f;
        int32_t hpfIndex = -1;
        float hpB0 = 1.0f, hpB1 = 0.0f, hpB2 = 0.0f, hpA1 = 0.0f, hpA2 = 0.0f;
        float leftZ1 = 0.0f, leftZ2 = 0.0f, rightZ1 = 0.0f, rightZ2 = 0.0f;
        int32_t attackIndex = -1;
        float attackCoef = 0.0f;
        int32_t releaseIndex = -1;
        float releaseCoef = 0.0f;
        float detectorCoef = 0.0f, smoothCoef = 0.0f, autoFastCoef = 0.0f, autoSlowFallCoef = 0.0f,
              autoSlowRiseCoef = 0.0f;

    private:
        struct Targets
        {
            float threshold, makeup, mix;
        };

        Targets beginBlock();
        void glide (const Targets& t) noexcept;
        float gainFor (float peak, float square) noexcept;
    };
}
