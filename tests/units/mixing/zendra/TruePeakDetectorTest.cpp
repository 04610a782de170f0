// The oversampling peak detector: its reading between samples and its history arithmetic.
#include "units/mixing/zendra/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using forgeline::TruePeakDetector;

namespace
{
    // The detector's sum written out plainly: phase p of the window ending at `newest` (the
    // index of the newest sample in a linear signal), with zeros before the signal starts.
    double plainPhaseSum (const TruePeakDetector& d, const std::vector<float>& x, int newest, int p)
    {
        double acc = 0.0;
        for (int j = 0; j < 32; ++j)
            if (newest - j >= 0)
                acc += (double) x[(size_t) (newest - j)] * d.getTap (p, j);
        return acc;
    }
}

TEST (TruePeakDetector, QuarterRateSineSampledOffItsPeaks)
{
    // sin(pi/2 k + pi/4): every sample falls on +-0.7071, the peaks lie halfway between them
    struct Row { int factor; double low, high; };
    const Row rows[] = {
        { 1, 0.7071, 0.7072 },   // one phase: the sample magnitude, nothing between
        { 2, 0.995, 1.003 },
        { 4, 0.995, 1.003 },
        { 8, 0.995, 1.003 },
    };
    for (const auto& r : rows)
    {
        TruePeakDetector d;
        d.setOversampling (r.factor);
        float reading = 0.0f;
        for (int k = 0; k < 400; ++k)
        {
            const float p = d.process ((float) std::sin (1.5707963267948966 * k + 0.7853981633974483));
            if (k >= 64)
                reading = std::max (reading, p);
        }
        EXPECT_GE (reading, r.low) << r.factor << "x";
        EXPECT_LE (reading, r.high) << r.factor << "x";
    }
}

TEST (TruePeakDetector, PhasesTapsAndFactorsOutOfRange)
{
    struct Row { int factor, phases; };
    const Row rows[] = { { -3, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 8, 8 }, { 9, 8 }, { 1000, 8 } };
    for (const auto& r : rows)
    {
        TruePeakDetector d;
        d.setOversampling (r.factor);
        EXPECT_EQ (d.getPhases(), r.phases) << r.factor;
        for (int p = 0; p < d.getPhases(); ++p)
        {
            double sum = 0.0;
            for (int j = 0; j < 32; ++j)
                sum += d.getTap (p, j);
            EXPECT_NEAR (sum, 1.0, 1.0e-6) << "phase " << p << " of " << r.factor;   // unity gain at 0 Hz
        }
        // phase 0 gives back the sample of 16 samples ago
        for (int j = 0; j < 32; ++j)
            EXPECT_NEAR (d.getTap (0, j), j == 16 ? 1.0f : 0.0f, 1.0e-12f) << j;
    }
}

TEST (TruePeakDetector, ReadingFollowsThePlainSumAcrossTheHistoryWrap)
{
    // Many times round the 32-sample history, with the oldest samples weighted: a window read
    // from the wrong place shows at once.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x (300);
    for (auto& v : x)
        v = uniform (random);

    for (int factor : { 1, 2, 3, 4, 8 })
    {
        TruePeakDetector d;
        d.setOversampling (factor);
        for (int k = 0; k < (int) x.size(); ++k)
        {
            double expected = std::abs ((double) x[(size_t) k]);
            if (factor > 1)
                for (int p = 0; p < d.getPhases(); ++p)
                    expected = std::max (expected, std::abs (plainPhaseSum (d, x, k, p)));
            ASSERT_NEAR (d.process (x[(size_t) k]), expected, 2.0e-6) << factor << "x, sample " << k;
        }
    }
}

TEST (TruePeakDetector, ANewFactorClearsTheHistory)
{
    TruePeakDetector d;
    d.setOversampling (4);
    for (int k = 0; k < 40; ++k)
        d.process (k % 2 == 0 ? 1.0f : -1.0f);
    d.setOversampling (8);
    EXPECT_EQ (d.process (0.0f), 0.0f);
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ (d.process (0.0f), 0.0f) << k;
}
