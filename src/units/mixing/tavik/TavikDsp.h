#pragma once
// One channel of the optical leveler: RMS detector, 12 dB soft knee, a release that slows down
// the more gain it is taking, make-up gain, and OPTO (slow) or ELECTRO (fast) behaviour.
namespace forgeline
{
    struct TavikDsp
    {
        float thresh = 0.6f;            // threshold -40..0 dB
        int ratio = 1;                  // item of 1.5:1, 2:1, 2.5:1, 3:1, 4:1, 6:1, 10:1
        float attack = 0.35f;           // 0.5..80 ms
        float release = 0.4f;           // base release 50..1500 ms
        float gain = 0.25f;             // make-up 0..+18 dB
        bool opto = true;
        double sampleRate = 48000.0;
        float meanSquare = 0.0f;        // RMS detector state (mean of x squared)
        float gainReductionDb = 0.0f;   // current smoothed gain reduction, 0 or more

        // Processes one block in place; the settings above are read once for it.
        void process (float* samples, int numSamples) noexcept;

        static constexpr float maxReductionDb = 40.0f;
        static const double ratios[7];
    };
}
