#include "units/mixing/orvostressor/OrvostressorProcessor.h"
#include "ForgelineTestSupport.h"

#include <gtest/gtest.h>

using namespace fltest;
using forgeline::OrvostressorDsp;
using forgeline::OrvostressorProcessor;

// A constant input settles where the static curve puts it: the driven level E dB over the
// fixed threshold of -12.04 dBFS comes out at -12.04 + E / ratio, at most 30 dB reduced, then
// trimmed by the output control.
TEST (Orvostressor, DcSettlesOnTheStaticCurve)
{
    struct Row { float input; int ratio; float dc; float output; double expectDb; };
    const Row rows[] = {
        { 0.0f,  3,  0.5f, 0.5f,  -10.5360 },   // 4:1, 6.02 dB over -> -12.04 + 1.505
        { 0.5f,  3,  0.5f, 0.5f,   -8.0360 },   // +10 dB drive
        { 0.0f,  0,  0.5f, 0.5f,   -6.0206 },   // 1:1 takes nothing
        { 0.0f,  1,  1.0f, 0.5f,   -6.0206 },   // 2:1
        { 0.0f,  7,  1.0f, 0.5f,  -12.0292 },   // RAD! holds the threshold
        { 1.0f,  6,  1.0f, 0.5f,  -10.0000 },   // 20:1 would take 30.4 dB: 30 at most
        { 0.0f,  3,  0.2f, 0.5f,  -13.9794 },   // under the threshold: untouched
        { 0.0f,  3,  0.5f, 1.0f,    1.4640 },   // output +12 dB
        { 0.25f, 5, -0.8f, 0.25f, -16.5309 },   // negative DC, 10:1, +5 dB drive, -6 dB output
    };

    for (const auto& r : rows)
    {
        OrvostressorProcessor unit;
        unit.prepareToPlay (48000.0, 512);
        switchIn (unit);
        setRaw (unit, "input", r.input);
        setRaw (unit, "ratio", (float) r.ratio);
        setRaw (unit, "output", r.output);
        setRaw (unit, "attack", 0.0f);

        auto b = constant (2, 48000, r.dc);
        run (unit, b);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (dB (std::abs (b.getSample (ch, 47999))), r.expectDb, 0.01)
                << "input " << r.input << " ratio " << r.ratio << " dc " << r.dc;
            EXPECT_EQ (b.getSample (ch, 47999) < 0, r.dc < 0);
        }
    }
}

TEST (Orvostressor, SinePeaksFollowTheCurveAndOneToOneIsOnlyGain)
{
    {   // 1 kHz at full scale, 4:1, fast attack, slow release: peaks 12.04 dB over -> -9.03 dBFS
        OrvostressorProcessor unit;
        unit.prepareToPlay (48000.0, 512);
        switchIn (unit);
        setRaw (unit, "input", 0.0f);
        setRaw (unit, "attack", 0.0f);
        setRaw (unit, "release", 1.0f);
        auto b = sine (1, 48000, 1000.0, 48000.0, 1.0f);
        run (unit, b);
        EXPECT_NEAR (dB (peak (b, 0, 24000, 48000)), -12.0412 + 12.0412 / 4, 0.1);
    }
    {   // 1:1: the driven, trimmed input whatever its level
        OrvostressorProcessor unit;
        unit.prepareToPlay (44100.0, 512);
        switchIn (unit);
        setRaw (unit, "ratio", 0.0f);
        setRaw (unit, "input", 0.6f);    // +12 dB
        setRaw (unit, "output", 0.25f);  // -6 dB
        const auto in = sine (2, 4096, 440.0, 44100.0, 3.0f);
        auto b = in;
        run (unit, b, 300);
        const double gain = std::pow (10.0, 6.0 / 20.0);
        for (int k = 0; k < 4096; k += 7)
            EXPECT_NEAR (b.getSample (1, k), in.getSample (1, k) * gain, 1.0e-5 * 3.0 * gain) << k;
    }
}

// Attack and release are one-pole time constants: after one attack time the envelope has
// covered 1 - 1/e of a step, after one release time it has fallen to 1/e.
TEST (Orvostressor, AttackAndReleaseTimes)
{
    struct Row { float attack, release; double attackMs, releaseMs; };
    const Row rows[] = { { 0.3f, 0.4f, 15.07, 430.0 }, { 1.0f, 0.0f, 50.0, 50.0 }, { 0.0f, 1.0f, 0.1, 1000.0 } };
    for (const auto& r : rows)
    {
        OrvostressorDsp d;
        d.input = 0.0f;
        d.attack = r.attack;
        d.release = r.release;
        const int attackSamples = (int) std::lround (r.attackMs * 48.0);
        std::vector<float> x ((size_t) attackSamples, 1.0f);
        d.process (x.data(), attackSamples);
        EXPECT_NEAR (d.envelope, 1.0 - std::exp (-attackSamples / (r.attackMs * 48.0)), 0.002) << r.attackMs;

        d.envelope = 1.0f;
        const int releaseSamples = (int) std::lround (r.releaseMs * 48.0);
        std::vector<float> silence ((size_t) releaseSamples, 0.0f);
        d.process (silence.data(), releaseSamples);
        EXPECT_NEAR (d.envelope, std::exp (-releaseSamples / (r.releaseMs * 48.0)), 0.002) << r.releaseMs;
    }
}

TEST (Orvostressor, ReductionIsCappedAndRadLimits)
{
    OrvostressorDsp d;
    d.input = 1.0f;    // +20 dB
    d.output = 0.5f;
    d.attack = 0.0f;
    d.ratio = 7;       // RAD!
    std::vector<float> x (48000, 1000.0f);
    d.process (x.data(), (int) x.size());
    // 10000 driven is 92 dB over the threshold: 30 dB is all it takes
    EXPECT_NEAR (dB (x.back()), dB (10000.0) - 30.0, 0.01);

    d = OrvostressorDsp();
    d.input = 0.0f;
    d.attack = 0.0f;
    d.ratio = 7;
    std::vector<float> y (48000, 0.5f);
    d.process (y.data(), (int) y.size());
    EXPECT_NEAR (dB (y.back()), -12.0412 + 6.0206 * 0.001, 0.002);
}

TEST (Orvostressor, RatesUnder8kUseTheCoefficientsOf8k)
{
    const auto render = [] (double rate)
    {
        OrvostressorProcessor unit;
        unit.prepareToPlay (rate, 256);
        switchIn (unit);
        auto b = sine (2, 4000, 300.0, 8000.0, 0.9f);
        run (unit, b, 256);
        return b;
    };
    const auto at4k = render (4000.0);
    const auto at8k = render (8000.0);
    const auto at16k = render (16000.0);
    bool differs = false;
    for (int k = 0; k < 4000; ++k)
    {
        ASSERT_EQ (at4k.getSample (0, k), at8k.getSample (0, k)) << k;
        differs = differs || at16k.getSample (0, k) != at8k.getSample (0, k);
    }
    EXPECT_TRUE (differs);
    OrvostressorProcessor unit;
    unit.prepareToPlay (0.0, 256);
    EXPECT_EQ (unit.dsp[0].sampleRate, 8000.0);
    EXPECT_EQ (unit.dsp[1].sampleRate, 8000.0);
}

TEST (Orvostressor, SilenceDrivesTheEnvelopeToExactlyZero)
{
    OrvostressorProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    switchIn (unit);
    setRaw (unit, "release", 0.0f);
    auto loud = sine (2, 4800, 100.0, 48000.0, 1.0f);
    run (unit, loud);
    EXPECT_GT (unit.dsp[0].envelope, 0.25f);

    // 50 ms release: 46 time constants (2.3 s) take it from 1 under 1e-20, where it stops
    auto quiet = constant (2, 48000 * 3, 0.0f);
    run (unit, quiet);
    EXPECT_EQ (unit.dsp[0].envelope, 0.0f);
    EXPECT_EQ (unit.dsp[1].envelope, 0.0f);
    EXPECT_EQ (quiet.getSample (0, 48000 * 3 - 1), 0.0f);

    // preparing again clears the envelope too
    run (unit, loud);
    unit.prepareToPlay (48000.0, 512);
    EXPECT_EQ (unit.dsp[0].envelope, 0.0f);
}
