#pragma once
// Estimates the peak of a signal between its samples: polyphase windowed-sinc interpolation at
// 1 to 8 phases over the last 32 input samples. Plain data, no heap memory.
namespace forgeline
{
    class TruePeakDetector
    {
    public:
        static constexpr int maxPhases = 8;
        static constexpr int numTaps = 32;

        // Builds the taps for an oversampling factor (clamped to 1..8) and clears the history.
        void setOversampling (int factor);

        // Pushes one sample and returns the peak estimate: the larger of |x| and the magnitudes
        // of the interpolated values, which run 16 samples behind the input (phase 0 gives back
        // the sample of 16 samples ago, phase p the signal p / phases of a sample after it).
        float process (float x) noexcept
        {
            history[historyPos] = x;
            history[historyPos + numTaps] = x;
            float peak = x < 0.0f ? -x : x;

            if (phases > 1)
            {
                // history[historyPos + numTaps - j] is the sample j steps back. All phases are
                // summed side by side (unused phases have zero taps), in four interleaved
                // partial sums so that no one long chain of additions sets the pace.
                const float* newest = history + historyPos + numTaps;
                float acc[4][maxPhases] = {};
                for (int j = 0; j < numTaps; j += 4)
                    for (int q = 0; q < 4; ++q)
                    {
                        const float h = newest[-(j + q)];
                        const float* t = taps[j + q];
                        for (int p = 0; p < maxPhases; ++p)
                            acc[q][p] += h * t[p];
                    }
                for (int p = 0; p < maxPhases; ++p)
                {
                    float a = (acc[0][p] + acc[1][p]) + (acc[2][p] + acc[3][p]);
                    a = a < 0.0f ? -a : a;
                    peak = a > peak ? a : peak;
                }
            }

            historyPos = (historyPos + 1) & (numTaps - 1);
            return peak;
        }

        int getPhases() const noexcept { return phases; }

        // The tap of a phase (0..phases-1) at a history position j (0 = newest sample).
        float getTap (int phase, int j) const noexcept { return taps[j][phase]; }

    private:
        int phases = 4;
        float taps[numTaps][maxPhases] {};       // taps[j][p]: phase p's weight of the sample j steps back
        float history[2 * numTaps] {};           // the last 32 samples, stored twice so a window never wraps
        int historyPos = 0;                      // where the newest sample sits (0..31)
    };
}
