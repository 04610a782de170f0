#pragma once
// One channel of the six-band console EQ: fixed bells at 80, 220, 500, 1200, 3200 and 8000 Hz,
// Q 1, +-12 dB each, in series. Coefficients are worked out once per block.
namespace forgeline
{
    struct ConsoleDsp
    {
        static constexpr int numBands = 6;
        static const double centres[numBands];

        float gainDb[numBands] {};   // band gains in dB, lowest band first
        float sampleRate = 48000.0f;
        float z1[numBands] {};       // filter states, transposed direct form II
        float z2[numBands] {};

        // Processes one block in place. A band within 0.1 dB of flat, or whose centre lies at
        // or above 0.45 of the sample rate (where a bell can no longer be built stably), is
        // skipped: its samples pass unchanged and its states keep their values.
        void process (float* samples, int numSamples) noexcept;
    };
}
