#pragma once
// The De-Ess signal path: a detector on the band between 0.7 and 1.4 times the centre frequency,
// and a reduction of up to 90 % of what lies above the centre while the band's envelope is above
// the threshold set by the amount. Listen replaces the output with the detector band.
namespace vxui::DeEssUnit
{
    struct DeEssDsp
    {
        float sampleRate = 48000.0f;
        bool in = true;
        bool listen = false;
        float freq = 0.5f, amount = 0.4f;
        float a14[2] {}, a07[2] {}, a10[2] {};   // low-passes at 1.4 f0, 0.7 f0 and f0, per channel
        float envelope = 0.0f;
        float reduction = 0.0f;   // dB, 0 to 20: the deepest reduction of the last block

        void reset() noexcept;
        // In place over n samples; right may be null (mono).
        void process (float* left, float* right, int n) noexcept;
    };
}
