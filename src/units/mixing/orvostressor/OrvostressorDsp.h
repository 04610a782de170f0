#pragma once
// One channel of the FET compressor: drive into a fixed threshold of 0.25 (-12.04 dBFS), a peak
// envelope with attack and release, a ratio up to "RAD!" (1000:1) and an output trim.
namespace forgeline
{
    struct OrvostressorDsp
    {
        double sampleRate = 48000.0;
        float input = 0.35f;     // drive 0..+20 dB
        float output = 0.5f;     // trim -12..+12 dB
        float attack = 0.3f;     // 0.1..50 ms
        float release = 0.4f;    // 50..1000 ms
        int ratio = 3;           // item of 1:1, 2:1, 3:1, 4:1, 6:1, 10:1, 20:1, RAD!
        float envelope = 0.0f;   // peak envelope of the driven signal, linear

        // Processes one block in place; the settings above are read once for it.
        void process (float* samples, int numSamples) noexcept;

        static constexpr float threshold = 0.25f;
        static constexpr float maxReductionDb = 30.0f;
        static const double ratios[8];
    };
}
