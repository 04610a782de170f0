// The Preamp against its formulas: a double-precision model of the transformer curve, the iron
// band and the air lift with their per-block ramps, over sines, DC, impulses and silence, mono
// and stereo; the VU and saturation meters, texts and parsers.
#include "units/rack/common/RackTesting.h"
#include "units/rack/preamp/PreampProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::PreampUnit::PreampProcessor;

namespace
{
    // PreampModel is a double-precision reference for the unit's chain, run one block at a time.
    // Each control ramps linearly from its previous block's value. A biased tanh curve comes
    // first, then an iron band taken from two one-pole low-passes, then an air lift above a third
    // low-pass. It also keeps the VU mean square and a per-block saturation reading. All of its
    // state carries over between calls, so one model must see every block in order, just as the
    // unit does.
    struct PreampModel
    {
        double rate;
        // Each coefficient is 1 - exp(-2π f / rate), the one-pole form. meterK uses the same form
        // for a 0.1 s time constant. At 44100 Hz, c420 = 1 - exp(-0.0598) ≈ 0.058 and meterK ≈
        // 0.000227.
        double c420, c180, c11k, meterK;
        // -1 means no block has been seen yet. The first call adopts its targets, so the first
        // block has no ramp.
        double prevDrive = -1, prevIron = -1, prevAir = -1;
        // Filter states for each channel: index 0 is left and 1 is right. The mono path uses only
        // index 0.
        double s420[2] {}, s180[2] {}, s11k[2] {};
        double meanSquare = 0, saturation = 0;

        explicit PreampModel (double r)
            : rate (r),
              c420 (1 - std::exp (-2 * pi * 420 / r)), c180 (1 - std::exp (-2 * pi * 180 / r)),
              c11k (1 - std::exp (-2 * pi * 11000 / r)), meterK (1 - std::exp (-1 / (0.1 * r))) {}

        // Works on the vectors in place. A null r means mono, and both channels share one ramp and
        // one meter.
        void process (std::vector<double>& l, std::vector<double>* r, double drive, double iron, double air)
        {
            const double n = (double) l.size();
            if (prevDrive < 0) prevDrive = drive;
            if (prevIron < 0) prevIron = iron;
            if (prevAir < 0) prevAir = air;
            double peak = 0;
            for (size_t i = 0; i < l.size(); ++i)
            {
                // k runs from 1/n up to exactly 1, so the new value is reached on the block's last
                // sample. For example, drive moving from 0.1 to 0.9 over 441 samples gives 0.1 +
                // 0.8·(i+1)/441.
                const double k = (double) (i + 1) / n;
                const double d = prevDrive + (drive - prevDrive) * k;
                const double ir = prevIron + (iron - prevIron) * k;
                const double a = prevAir + (air - prevAir) * k;
                // g spans 1 to 4 and the bias b spans 0 to 0.1. Subtracting t0 = tanh(b) makes
                // zero input give zero output. Dividing by g keeps the small-signal gain near
                // sech²(b), which is about 1. At drive 0.3, g = 1.9 and b = 0.03.
                const double g = 3 * d + 1, b = 0.1 * d, t0 = std::tanh (b);
                for (int c = 0; c < (r != nullptr ? 2 : 1); ++c)
                {
                    double& x = c == 0 ? l[i] : (*r)[i];
                    const double u = g * x + b;
                    // The peak is the largest driven and biased level u in the block, taken over
                    // both channels, before the curve is applied.
                    peak = std::max (peak, std::abs (u));
                    const double y = (std::tanh (u) - t0) / g;
                    s420[c] += (y - s420[c]) * c420;
                    s180[c] += (y - s180[c]) * c180;
                    // The 420 Hz low-pass minus the 180 Hz low-pass leaves a band between the two
                    // corners.
                    const double band = s420[c] - s180[c];
                    // Iron adds 0.7 times the band plus a softened 0.15·tanh(2·band), both scaled
                    // by ir. With iron 0, z equals y.
                    const double z = y + 0.7 * ir * band + 0.15 * ir * std::tanh (2 * band);
                    s11k[c] += (z - s11k[c]) * c11k;
                    // Air adds 1.5·a times the part of z above the 11 kHz low-pass. With air 0, x
                    // is just z, though s11k keeps tracking it.
                    x = z + 1.5 * a * (z - s11k[c]);
                }
                // The meter's input is the squared output, averaged over L and R in stereo. It is
                // smoothed sample by sample with the 0.1 s one-pole.
                meanSquare += meterK * ((r != nullptr ? (l[i] * l[i] + (*r)[i] * (*r)[i]) * 0.5 : l[i] * l[i]) - meanSquare);
            }
            // These are stored after the block so that the next block ramps from here.
            prevDrive = drive;
            prevIron = iron;
            prevAir = air;
            // Reads how far the curve falls below a straight line at the block's peak. Peaks of
            // 0.001 or less read exactly 0. A peak of 4.1 gives 20·log10(4.1 / 0.99945) ≈ 12.26
            // dB.
            saturation = peak > 0.001 ? 20 * std::log10 (peak / std::tanh (peak)) : 0;
        }
    };
}

TEST (Preamp, FollowsItsFormulasOverTheTestSignals)
{
    // In each row, the first three values hold for blocks 0–9 and the last three for blocks 10–19.
    const struct { float drive, iron, air; float drive2, iron2, air2; } settings[] = {
        { 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f },   // defaults
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },   // tanh of the input only
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { 0.1f, 0.8f, 0.2f, 0.9f, 0.2f, 0.7f },   // every control moves half-way
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::sineLoud, Signal::tone8k })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, drive "
                              + juce::String (s.drive) + " -> " + juce::String (s.drive2));
                // 441-sample blocks at 44100 Hz are 10 ms each, and 20 blocks make 0.2 s.
                auto unit = make<PreampProcessor> (44100, 441, channels, { { "drive", s.drive }, { "iron", s.iron }, { "air", s.air } });
                // The unit overwrites buffer. l and r are copies of the input that the model
                // processes alongside it.
                auto buffer = make (signal, channels, 441 * 20, 44100);
                PreampModel model (44100);
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();

                juce::MidiBuffer midi;
                for (int block = 0; block < 20; ++block)
                {
                    const bool second = block >= 10;
                    const double drive = second ? s.drive2 : s.drive, iron = second ? s.iron2 : s.iron, air = second ? s.air2 : s.air;
                    // Set before block 10 is processed, so the unit ramps within that block just
                    // as the model does.
                    if (block == 10)
                    {
                        set (*unit, "drive", s.drive2);
                        set (*unit, "iron", s.iron2);
                        set (*unit, "air", s.air2);
                    }
                    const int start = block * 441;
                    // The view points into the shared buffer at the block's offset, so the unit's
                    // output lands there in place.
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 441);
                    unit->processBlock (view, midi);

                    // The model works on a copy of the block, and the result is written back into
                    // l and r for the comparison at the end.
                    std::vector<double> bl (l.begin() + start, l.begin() + start + 441), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 441);
                    // the parameters carry 0.0001 steps: the model gets the values the unit holds
                    model.process (bl, channels > 1 ? &br : nullptr, param (*unit, "drive")->getValue(),
                                   param (*unit, "iron")->getValue(), param (*unit, "air")->getValue());
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);
                    (void) drive; (void) iron; (void) air;

                    // Both meters are checked after every block. ASSERT stops at the first block
                    // that differs.
                    ASSERT_NEAR (unit->saturationDb.load(), model.saturation, 2.0e-3) << "block " << block;
                    ASSERT_NEAR (unit->outputRms.load(), std::sqrt (model.meanSquare), 1.0e-4) << "block " << block;
                }
                // A tolerance of 1e-4 covers float processing against the double model.
                EXPECT_LT (maxError (buffer, 0, l), 1.0e-4);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 1.0e-4);
                }
            }
}

TEST (Preamp, EdgeValues)
{
    // drive 0, iron 0, air 0 on a settled unit: the output is tanh of the input
    {
        auto unit = make<PreampProcessor> (48000, 512, 1, { { "drive", 0.0f }, { "iron", 0.0f }, { "air", 0.0f } });
        auto buffer = make (Signal::sineLoud, 1, 512);
        const auto in = channel (buffer, 0);
        run (*unit, buffer);
        std::vector<double> expected;
        for (double x : in)
            expected.push_back (std::tanh (x) + 1.5 * 0.0 * 0.0);
        // the 11 kHz stage is off with air 0; iron 0 removes the band
        EXPECT_LT (maxError (buffer, 0, expected), 1.0e-6);

        auto silent = make (Signal::silence, 1, 512);
        // At drive 0 the bias is 0, so silence gives a peak of 0, which is not above 0.001, and
        // the reading is exactly 0.
        run (*unit, silent);
        EXPECT_EQ (unit->saturationDb.load(), 0.0f);
    }

    // drive 1 with a full-scale sine: driven by 4 with a bias of 0.1, about 12.3 dB flattened
    {
        auto unit = make<PreampProcessor> (48000, 480, 2, { { "drive", 1.0f } });
        auto buffer = make (Signal::sineLoud, 2, 4800);
        run (*unit, buffer, 480);
        EXPECT_NEAR (unit->saturationDb.load(), 20 * std::log10 (4.1 / std::tanh (4.1)), 0.01);
        EXPECT_NEAR (unit->saturationDb.load(), 12.3, 0.05);
    }

    // silence after a settled run: zeros come out, the bias is removed; the meter reads the
    // curve's small flattening of the bias itself
    {
        // Defaults to drive 0.3. On silence, u = b at every sample and y = (tanh b - t0)/g = 0
        // exactly.
        auto unit = make<PreampProcessor>();
        auto buffer = make (Signal::silence, 2, 48000);
        run (*unit, buffer, 512);
        EXPECT_EQ (buffer.getMagnitude (0, 48000 - 512, 512), 0.0f);
        // b = 0.03 gives 20·log10(0.03 / tanh 0.03) ≈ 0.0026 dB, between 0 and 0.01.
        const double b = 0.1 * 0.3;
        EXPECT_NEAR (unit->saturationDb.load(), 20 * std::log10 (b / std::tanh (b)), 1.0e-4);
        EXPECT_GT (unit->saturationDb.load(), 0.0f);
        EXPECT_LT (unit->saturationDb.load(), 0.01f);
    }
}

TEST (Preamp, MeterFollowsTheOutputAlsoWhileSwitchedOut)
{
    // With "in" at 0 the unit is switched out, so the sine passes unchanged.
    auto unit = make<PreampProcessor> (48000, 480, 2, { { "in", 0.0f } });
    auto buffer = make (Signal::silence, 2, 48000);
    // a sine with peaks at -18 dBFS: the meter's 0 VU
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 48000; ++k)
            buffer.setSample (c, k, (float) (0.126 * std::sin (2 * pi * 1000.0 * k / 48000.0)));
    // One second is ten meter time constants. The reading settles at 0.126/√2 ≈ 0.0891, and
    // saturation stays 0.
    run (*unit, buffer, 480);
    EXPECT_NEAR (unit->outputRms.load(), 0.0891, 0.001);
    EXPECT_EQ (unit->saturationDb.load(), 0.0f);

    // reset clears the meter as well.
    unit->reset();
    EXPECT_EQ (unit->outputRms.load(), 0.0f);
}

TEST (Preamp, TextsAndParsers)
{
    using namespace vxui::PreampUnit;
    // These texts match 20·log10(3d + 1): 0.3 gives 20·log10(1.9) ≈ 5.58 and 1 gives 20·log10(4) ≈
    // 12.04.
    EXPECT_EQ (driveText (0.0f), "+0.0 dB");
    EXPECT_EQ (driveText (0.3f), "+5.6 dB");
    EXPECT_EQ (driveText (1.0f), "+12.0 dB");
    // driveValue inverts that formula as (10^(dB/20) - 1)/3 and clamps to 0..1. "12.05" would give
    // about 1.0015, so it becomes 1. "-6" and "none" become 0.
    EXPECT_NEAR (driveValue ("6"), (std::pow (10.0f, 0.3f) - 1.0f) / 3.0f, 1e-5f);
    EXPECT_NEAR (driveValue ("6"), 0.332f, 1e-3f);
    EXPECT_NEAR (driveValue ("+12.0 dB"), 0.9937f, 1e-4f);
    EXPECT_EQ (driveValue ("12.05"), 1.0f);
    EXPECT_EQ (driveValue ("30 dB"), 1.0f);
    EXPECT_EQ (driveValue ("-6"), 0.0f);
    EXPECT_EQ (driveValue ("none"), 0.0f);

    PreampProcessor unit;
    // Iron defaults to 0.3. Percent texts round, so 12.5 shows as "13 %". Parsed values clamp, and
    // "loud" becomes 0.
    EXPECT_EQ (param (unit, "iron")->getCurrentValueAsText(), "30 %");
    EXPECT_EQ (param (unit, "air")->getText (0.125f, 0), "13 %");
    EXPECT_EQ (param (unit, "air")->getText (0.0f, 0), "0 %");
    EXPECT_FLOAT_EQ (param (unit, "iron")->getValueForText ("45 %"), 0.45f);
    EXPECT_FLOAT_EQ (param (unit, "iron")->getValueForText ("250"), 1.0f);
    EXPECT_FLOAT_EQ (param (unit, "iron")->getValueForText ("loud"), 0.0f);
    EXPECT_EQ (param (unit, "drive")->getLabel(), "dB");
    EXPECT_EQ (param (unit, "iron")->getLabel(), "%");
}
