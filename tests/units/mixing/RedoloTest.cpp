#include "units/mixing/redolo/RedoloProcessor.h"
#include "ForgelineTestSupport.h"

#include <gtest/gtest.h>

using namespace fltest;
using forgeline::RedoloDsp;
using forgeline::RedoloProcessor;

namespace
{
    struct Echo
    {
        double centre = 0, sum = 0;
    };

    // Centre of mass and sum of the samples from start to end.
    Echo measure (const std::vector<float>& y, int start, int end)
    {
        Echo e;
        double weighted = 0;
        for (int k = start; k < end; ++k)
        {
            e.sum += y[(size_t) k];
            weighted += (double) k * y[(size_t) k];
        }
        e.centre = e.sum != 0 ? weighted / e.sum : -1;
        return e;
    }

    // Where the echo of an impulse at sample `at` lands, and how much of it comes back: the wow
    // (1.2 ms deep, 0.6 Hz) moves the read point, which stretches or squeezes the echo by the
    // read point's speed, 1 / (1 - d'(n)).
    Echo predicted (double at, double delay, double rate)
    {
        const double depth = 0.0012 * rate, w = 2.0 * juce::MathConstants<double>::pi * 0.6 / rate;
        double n = at + delay;
        for (int i = 0; i < 8; ++i)
            n = at + delay + depth * std::sin (w * (n + 1));
        return { n, 1.0 / (1.0 - depth * w * std::cos (w * (n + 1))) };
    }
}

// Without feedback an impulse comes back exactly once, at the delay time (plus or minus the
// 1.2 ms wow), whole: the first echo is the unfiltered input.
TEST (Redolo, OneEchoAtTheDelayTimeWithoutFeedback)
{
    struct Row { float time; double delayMs; double rate; };
    const Row rows[] = {
        { 0.0f, 40.0, 48000.0 }, { 0.35f, 341.0, 48000.0 }, { 1.0f, 900.0, 48000.0 },
        { 0.5f, 470.0, 44100.0 }, { 0.1f, 126.0, 8000.0 }, { 1.0f, 900.0, 96000.0 },
    };
    for (const auto& r : rows)
    {
        RedoloDsp d;
        d.sampleRate = (float) r.rate;
        d.time = r.time;
        d.feedback = 0.0f;
        d.mix = 1.0f;
        const double delay = r.delayMs * 0.001 * r.rate, depth = 0.0012 * r.rate;
        const int at = 100, length = (int) (delay + depth) + 2000;
        std::vector<float> y ((size_t) length, 0.0f);
        y[at] = 1.0f;
        d.process (y.data(), length);

        EXPECT_EQ (y[at], 1.0f);
        const auto echo = measure (y, at + 1, length);
        const auto expected = predicted (at, delay, r.rate);
        EXPECT_NEAR (echo.sum, expected.sum, 2.0e-4) << r.delayMs;
        EXPECT_NEAR (echo.centre, expected.centre, 1.0) << r.delayMs << " ms at " << r.rate;
        EXPECT_NEAR (echo.centre - at, delay, depth + 1.0);
        for (int k = at + 1; k < length; ++k)
        {
            if (std::abs (k - at - delay) > depth + 2.0)
            {
                ASSERT_EQ (y[(size_t) k], 0.0f) << "sample " << k << ", " << r.delayMs << " ms";
            }
        }
    }
}

TEST (Redolo, DelayIsCappedToTheLoopAtVeryHighRates)
{
    RedoloProcessor unit;
    unit.prepareToPlay (384000.0, 512);
    EXPECT_EQ (unit.dsp[0].sampleRate, 384000.0f);
    auto& d = unit.dsp[0];
    d.time = 1.0f;   // 900 ms would be 345600 samples
    d.feedback = 0.0f;
    d.mix = 1.0f;
    const double depth = 0.0012 * 384000.0, capped = 199996.0 - depth;
    std::vector<float> y (210000, 0.0f);
    y[10] = 1.0f;
    d.process (y.data(), (int) y.size());
    EXPECT_DOUBLE_EQ (d.smoothedDelay, capped);
    const auto echo = measure (y, 11, (int) y.size());
    const auto expected = predicted (10, capped, 384000.0);
    EXPECT_NEAR (echo.sum, expected.sum, 2.0e-4);
    EXPECT_NEAR (echo.centre, expected.centre, 1.0);
    EXPECT_LE (echo.centre - 10, 199997.0);
}

TEST (Redolo, MixZeroLeavesTheInputWhileTheLoopRecords)
{
    RedoloProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    switchIn (unit);
    setRaw (unit, "mix", 0.0f);
    setRaw (unit, "time", 0.0f);   // 40 ms
    setRaw (unit, "feedback", 0.0f);

    const auto in = sine (2, 1024, 440.0, 48000.0, 0.8f);
    auto b = in;
    run (unit, b, 512);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 1024; ++k)
            ASSERT_EQ (b.getSample (c, k), in.getSample (c, k)) << k;

    // the loop has the sine: with the echo level up, it plays back 40 ms after it went in
    setRaw (unit, "mix", 1.0f);
    auto tail = constant (2, 4096, 0.0f);
    run (unit, tail, 512);
    EXPECT_GT (peak (tail, 0, 1920 - 1024 - 60, 1920 + 60), 0.7);
    EXPECT_EQ (peak (tail, 0, 1920 + 60, 4096), 0.0);
}

TEST (Redolo, FeedbackRepeatsDecayAndLoudInputStaysInTheLoopBounds)
{
    {   // full feedback, brightest tone: each pass keeps at most 1.3 x 0.9 x 0.85 of a small
        // repeat (less the tone filter's and the saturation's share), besides the wow's stretch
        RedoloDsp d;
        d.time = 0.0f;   // 1920 samples at 48 kHz
        d.feedback = 1.0f;
        d.tone = 1.0f;
        d.mix = 1.0f;
        std::vector<float> y (1920 * 12, 0.0f);
        y[0] = 0.05f;
        d.process (y.data(), (int) y.size());
        // the tone filter in the loop delays each further repeat by its group delay, (1 - c) / c
        const double c = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 7900.0 / 48000.0);
        double at = 0, previous = 0.05, product = 1;
        for (int n = 1; n <= 10; ++n)
        {
            const auto expected = predicted (n == 1 ? at : at + (1.0 - c) / c, 1920.0, 48000.0);
            const auto echo = measure (y, (int) expected.centre - 300, (int) expected.centre + 300);
            EXPECT_NEAR (echo.centre, expected.centre, 0.5) << "repeat " << n;
            const double perPass = echo.sum / previous / expected.sum;
            if (n == 1)
            {
                EXPECT_NEAR (perPass, 1.0, 1.0e-4);   // the first echo is the input itself
            }
            else
            {
                // one echo's sum is known to about 0.1 %: an interpolated impulse read at a
                // moving point does not sum to exactly the stretch
                EXPECT_LT (perPass, 1.3 * 0.9 * 0.85 + 0.001) << "repeat " << n;
                EXPECT_GT (perPass, 0.98) << "repeat " << n;
                product *= perPass;
            }
            previous = echo.sum;
            at = echo.centre;
        }
        EXPECT_LT (std::pow (product, 1.0 / 9.0), 1.3 * 0.9 * 0.85 + 0.0002);
    }
    {   // a loud input with full feedback never drives the loop past +-4
        RedoloProcessor unit;
        unit.prepareToPlay (44100.0, 512);
        switchIn (unit);
        setRaw (unit, "feedback", 1.0f);
        setRaw (unit, "time", 0.0f);
        setRaw (unit, "mix", 1.0f);
        auto b = sine (2, 44100 * 2, 100.0, 44100.0, 100.0f);
        run (unit, b);
        for (auto& d : unit.dsp)
        {
            float m = 0;
            for (float v : d.loop)
                m = std::max (m, std::abs (v));
            EXPECT_LE (m, 4.0f);
            EXPECT_GT (m, 3.9f);
        }
        EXPECT_LE (peak (b, 0, 0, b.getNumSamples()), 104.0);
    }
}

TEST (Redolo, RepeatsDieAwayToExactSilence)
{
    RedoloProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    switchIn (unit);
    setRaw (unit, "time", 0.0f);
    auto loud = sine (2, 24000, 300.0, 48000.0, 1.0f);
    run (unit, loud);

    // 40 ms repeats at the default feedback keep about a third each pass: 20 s take them
    // far under 1e-20, where the loop and its filter hold exact zeros
    auto quiet = constant (2, 48000 * 20, 0.0f);
    run (unit, quiet);
    for (auto& d : unit.dsp)
    {
        EXPECT_EQ (d.lowpass, 0.0f);
        EXPECT_TRUE (std::all_of (d.loop.begin(), d.loop.end(), [] (float v) { return v == 0.0f; }));
    }
    EXPECT_EQ (quiet.getSample (1, quiet.getNumSamples() - 1), 0.0f);
}

TEST (Redolo, NewDelayTimesGlideAndPreparationSnaps)
{
    RedoloDsp d;
    d.time = 0.0f;
    std::vector<float> y (512, 0.0f);
    d.process (y.data(), 512);
    EXPECT_DOUBLE_EQ (d.smoothedDelay, 1920.0);   // the first block jumps to its delay
    EXPECT_FALSE (d.snapDelay);

    d.time = 1.0f;
    d.process (y.data(), 512);
    const double expected = 43200.0 + (1920.0 - 43200.0) * std::pow (1.0 - 0.0004, 512);
    EXPECT_NEAR (d.smoothedDelay, expected, 1.0e-6 * 43200.0);

    d.reset();
    EXPECT_TRUE (d.snapDelay);
    EXPECT_EQ (d.writePos, 0);
    d.process (y.data(), 512);
    EXPECT_DOUBLE_EQ (d.smoothedDelay, 43200.0);
}

TEST (Redolo, LoopsTailAndPreparation)
{
    RedoloProcessor unit;
    EXPECT_EQ (unit.getTailLengthSeconds(), 1.0);
    for (auto& d : unit.dsp)
        EXPECT_EQ (d.loop.size(), 200000u);

    switchIn (unit);
    auto b = sine (2, 4096, 300.0, 48000.0, 0.5f);
    run (unit, b);
    EXPECT_NE (unit.dsp[1].writePos, 0);
    unit.prepareToPlay (4000.0, 512);
    EXPECT_EQ (unit.dsp[1].sampleRate, 8000.0f);
    EXPECT_EQ (unit.dsp[1].writePos, 0);
    EXPECT_EQ (unit.dsp[1].lowpass, 0.0f);
    EXPECT_TRUE (unit.dsp[1].snapDelay);
    for (float v : unit.dsp[1].loop)
        ASSERT_EQ (v, 0.0f);
}

// The older parameter set had no TONE control: its states restore with the tone it had.
TEST (Redolo, StatesWithoutToneGetTheOlderTone)
{
    struct Row { const char* params; float tone; float time; };
    const Row rows[] = {
        { "<PARAM id=\"time\" value=\"0.2\"/><PARAM id=\"mix\" value=\"0.6\"/>", 0.3714f, 0.2f },
        { "<PARAM id=\"time\" value=\"0.2\"/><PARAM id=\"tone\" value=\"0.8\"/>", 0.8f, 0.2f },
        { "<PARAM id=\"mix\" value=\"0.6\"/>", 0.5f, 0.35f },
        { "<PARAM id=\"tone\" value=\"0.9\"/>", 0.9f, 0.35f },
        { "<PARAM id=\"time\" value=\"nan\"/>", 0.3714f, 0.35f },
    };
    for (const auto& r : rows)
    {
        RedoloProcessor unit;
        setRaw (unit, "tone", 0.1f);
        setRaw (unit, "time", 0.9f);
        restore (unit, juce::String ("<redolo>") + r.params + "</redolo>");
        EXPECT_FLOAT_EQ (raw (unit, "tone"), r.tone) << r.params;
        EXPECT_FLOAT_EQ (raw (unit, "time"), r.time) << r.params;
    }

    RedoloProcessor unit;
    setRaw (unit, "tone", 0.1f);
    restore (unit, "<TAVIK><PARAM id=\"time\" value=\"0.2\"/></TAVIK>");
    EXPECT_FLOAT_EQ (raw (unit, "tone"), 0.1f);
}
