/*
 * Tests a six-band peaking EQ by running sines and noise through a stereo ConsoleProcessor and
 * comparing output with input, in dB or bit for bit. A fresh unit is prepared, switched in and
 * given raw band positions for each measurement, so no filter state carries from one case to the
 * next. The checks cover gain at each centre, bell shape away from it, bands adding in series,
 * exact pass-through for near-flat bands, skipping of bands too high for the rate, a 48 kHz
 * fallback rate, and states settling to exact zero. ConsoleDsp is also driven directly through its
 * gainDb, z1 and z2 arrays.
 */
#include "units/mixing/console/ConsoleProcessor.h"
#include "ForgelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fltest;
using forgeline::ConsoleDsp;
using forgeline::ConsoleProcessor;

namespace
{
    // The same index picks a band's centre below and, in ConsoleDsp, its gainDb, z1 and z2
    // entries.
    const char* const bandIds[] = { "b80", "b220", "b500", "b1k2", "b3k2", "b8k" };
    const double centres[] = { 80.0, 220.0, 500.0, 1200.0, 3200.0, 8000.0 };

    // Maps -12..+12 dB onto the raw range 0..1: +12 gives 1, 0 gives 0.5, -12 gives 0; the raw 1.0
    // used later means +12 dB.
    float position (double gainDb) { return (float) ((gainDb + 12.0) / 24.0); }

    // The unit's gain in dB for a sine, measured on the settled second half of two seconds.
    double measureGain (double rate, double freq, const std::vector<std::pair<int, double>>& bands)
    {
        ConsoleProcessor unit;
        unit.prepareToPlay (rate, 512);
        switchIn (unit);
        for (auto& [band, gainDb] : bands)
            setRaw (unit, bandIds[band], position (gainDb));
        // Two seconds of samples; only the second half, after the filters settle, is measured.
        const int n = (int) (2 * rate);
        const auto in = sine (2, n, freq, rate, 0.1f);
        auto out = in;
        run (unit, out);
        // Both channels must end on the same sample, so left and right are filtered identically.
        EXPECT_EQ (out.getSample (0, n - 1), out.getSample (1, n - 1));
        // The gain is the output RMS over the input RMS on the same half, in dB.
        return dB (rms (out, 0, n / 2, n)) - dB (rms (in, 0, n / 2, n));
    }
}

TEST (VarloQ, EachBandLiftsOrCutsTwelveDecibelsAtItsCentre)
{
    for (int b = 0; b < 6; ++b)
        for (double g : { 12.0, -12.0, 6.0 })
            EXPECT_NEAR (measureGain (48000.0, centres[b], { { b, g } }), g, 0.03) << bandIds[b] << " " << g;

    // Other sample rates land on the same centre gain, so the coefficients follow the rate.
    EXPECT_NEAR (measureGain (44100.0, 8000.0, { { 5, 12.0 } }), 12.0, 0.03);
    EXPECT_NEAR (measureGain (96000.0, 80.0, { { 0, -12.0 } }), -12.0, 0.03);
}

// Away from the centre the bell of Q 1 falls off as the peaking filter of the Audio EQ
// Cookbook does; at 8 kHz the 3.2 kHz band still works.
TEST (VarloQ, BellShapeAwayFromTheCentre)
{
    // At an 8 kHz rate the 3.2 kHz band sits at 0.4 of the rate, under the 0.45 limit, so it still
    // gives the full 12 dB at its centre.
    struct Row { int band; double gainDb, freq, rate, expectDb; };
    const Row rows[] = {
        { 3,  12.0,   600.0, 48000.0,  3.952 },
        { 3,  12.0,  2400.0, 48000.0,  3.916 },
        { 3, -12.0,  2400.0, 48000.0, -3.916 },
        { 0,  12.0,    40.0, 48000.0,  3.964 },
        { 5,  12.0,  4000.0, 48000.0,  3.423 },
        { 5,  12.0, 16000.0, 48000.0,  1.780 },
        { 4,  12.0,  3200.0,  8000.0, 12.0 },
        { 4,  12.0,  1600.0,  8000.0,  0.897 },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (measureGain (r.rate, r.freq, { { r.band, r.gainDb } }), r.expectDb, 0.03)
            << bandIds[r.band] << " at " << r.freq << " Hz, " << r.rate;
}

// A boost in one band and a cut in the next add in dB wherever they overlap, as two filters in
// series multiply.
TEST (VarloQ, NeighbouringBandsAddUpInSeries)
{
    for (double f : { 350.0, 700.0, 1200.0 })
    {
        const double a = measureGain (48000.0, f, { { 2, 12.0 } });
        const double b = measureGain (48000.0, f, { { 3, -9.0 } });
        const double both = measureGain (48000.0, f, { { 2, 12.0 }, { 3, -9.0 } });
        EXPECT_NEAR (both, a + b, 0.02) << f;
    }
}

TEST (VarloQ, FlatBandsPassTheSignalBitForBit)
{
    ConsoleProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    switchIn (unit);
    // Both gains are below the 0.1 dB threshold, so both bands stay out and the output must match
    // the input bit for bit.
    setRaw (unit, "b500", position (0.09));
    setRaw (unit, "b8k", position (-0.09));
    const auto in = sine (2, 5000, 1234.0, 48000.0, 0.7f);
    auto out = in;
    run (unit, out, 200);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (out.getReadPointer (c), in.getReadPointer (c), 5000 * sizeof (float)), 0);
}

// ConsoleDsp is driven directly: 0.05 and -0.0999 dB leave the signal untouched, while 0.1 and
// -0.1 dB change it, so a band engages once its magnitude reaches 0.1 dB.
TEST (VarloQ, TheFilterEngagesFromATenthOfADecibel)
{
    const auto in = sine (1, 2000, 500.0, 48000.0, 0.5f);
    const auto render = [&] (float gainDb)
    {
        ConsoleDsp d;
        d.gainDb[2] = gainDb;
        std::vector<float> y (in.getReadPointer (0), in.getReadPointer (0) + 2000);
        d.process (y.data(), 2000);
        return y;
    };
    EXPECT_EQ (render (0.05f), std::vector<float> (in.getReadPointer (0), in.getReadPointer (0) + 2000));
    EXPECT_EQ (render (-0.0999f), std::vector<float> (in.getReadPointer (0), in.getReadPointer (0) + 2000));
    EXPECT_NE (render (0.1f), std::vector<float> (in.getReadPointer (0), in.getReadPointer (0) + 2000));
    EXPECT_NE (render (-0.1f), std::vector<float> (in.getReadPointer (0), in.getReadPointer (0) + 2000));

    // a skipped band keeps its states for when it comes back
    ConsoleDsp d;
    d.gainDb[2] = 6.0f;
    std::vector<float> y (in.getReadPointer (0), in.getReadPointer (0) + 1000);
    d.process (y.data(), 1000);
    // The band's states are captured after 1000 samples with it engaged.
    const float z1 = d.z1[2], z2 = d.z2[2];
    EXPECT_NE (z1, 0.0f);
    d.gainDb[2] = 0.0f;
    d.process (y.data(), 1000);
    // While the band is bypassed its states neither reset nor advance.
    EXPECT_EQ (d.z1[2], z1);
    EXPECT_EQ (d.z2[2], z2);
}

// A band at or above 0.45 of the sample rate cannot be built as a stable bell: it is left out,
// where the formulas would otherwise blow the output up.
TEST (VarloQ, BandsTooHighForTheRateAreLeftOut)
{
    struct Row { double rate; int band; bool skipped; };
    // Limit 0.45 of the rate: 8000 Hz needs at least 17777.8 Hz, so 17777 skips and 17800 keeps;
    // 3200 Hz is 0.5 of 6400 (skip) but 0.4 of 8000 (kept); 500 Hz is 0.5 of 1000 (skip).
    const Row rows[] = {
        { 12000.0, 5, true },  { 16000.0, 5, true },  { 17777.0, 5, true },  { 17800.0, 5, false },
        { 6400.0, 4, true },   { 8000.0, 4, false },  { 8000.0, 5, true },   { 1000.0, 2, true },
    };
    for (const auto& r : rows)
    {
        ConsoleProcessor unit;
        unit.prepareToPlay (r.rate, 512);
        switchIn (unit);
        setRaw (unit, bandIds[r.band], 1.0f);   // +12 dB
        juce::Random random (7);
        // One second of seeded noise, so each row runs on the same input.
        juce::AudioBuffer<float> in (2, (int) r.rate);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < in.getNumSamples(); ++k)
                in.setSample (c, k, random.nextFloat() - 0.5f);
        auto out = in;
        run (unit, out);
        const bool same = std::memcmp (out.getReadPointer (0), in.getReadPointer (0), sizeof (float) * (size_t) in.getNumSamples()) == 0;
        EXPECT_EQ (same, r.skipped) << bandIds[r.band] << " at " << r.rate;
        // The peak stays bounded whether or not the band is engaged.
        EXPECT_LT (peak (out, 0, 0, out.getNumSamples()), 4.0) << bandIds[r.band] << " at " << r.rate;
    }
}

TEST (VarloQ, NoUsableRateMeansTheDefaultRate)
{
    const auto render = [] (double rate)
    {
        ConsoleProcessor unit;
        unit.prepareToPlay (rate, 512);
        switchIn (unit);
        setRaw (unit, "b3k2", 0.9f);
        setRaw (unit, "b80", 0.2f);
        // The sine is made at 48 kHz whatever rate the unit was given, so every render shares one
        // input.
        auto b = sine (2, 4096, 3000.0, 48000.0, 0.5f);
        run (unit, b);
        // A zero or negative rate falls back to 48000, and the output must then match the 48 kHz
        // render exactly.
        EXPECT_EQ (unit.dsp[0].sampleRate, rate > 0 ? (float) rate : 48000.0f);
        return b;
    };
    const auto reference = render (48000.0);
    for (double rate : { 0.0, -44100.0 })
    {
        const auto b = render (rate);
        EXPECT_EQ (std::memcmp (b.getReadPointer (1), reference.getReadPointer (1), 4096 * sizeof (float)), 0) << rate;
    }
}

TEST (VarloQ, SilenceLeavesEveryFilterStateAtExactlyZero)
{
    ConsoleProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    switchIn (unit);
    for (auto* id : bandIds)
        setRaw (unit, id, 1.0f);
    // Every band at +12 dB driven hard fills the states, which the next check confirms are
    // non-zero.
    auto loud = sine (2, 48000, 100.0, 48000.0, 0.9f);
    run (unit, loud);
    EXPECT_NE (unit.dsp[0].z1[0], 0.0f);

    // Four seconds of zeros must bring every state to exactly 0, not merely close to it.
    auto quiet = constant (2, 48000 * 4, 0.0f);
    run (unit, quiet);
    for (auto& d : unit.dsp)
        for (int b = 0; b < ConsoleDsp::numBands; ++b)
        {
            EXPECT_EQ (d.z1[b], 0.0f) << bandIds[b];
            EXPECT_EQ (d.z2[b], 0.0f) << bandIds[b];
        }
    EXPECT_EQ (quiet.getSample (0, quiet.getNumSamples() - 1), 0.0f);
}
