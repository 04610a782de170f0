// The Tape Saturator against its formulas: a double-precision model of the normalised tanh
// curve, its blend, the slow low-pass mixed back and the ramped trim, over sines, DC, impulses
// and silence, mono and stereo; the driven-peak meter, texts and parsers.
#include "units/rack/common/RackTesting.h"
#include "units/rack/tapesaturator/TapeSaturatorProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::TapeSaturatorUnit::TapeSaturatorProcessor;

namespace
{
    // TapeModel ramps drive and the linear trim gain across each block from their previous values.
    // It blends a normalised tanh curve with the input, mixes 18 % of a slow low-pass back in, and
    // applies the trim. peak is the largest |k·x| in the block: the input scaled by the drive
    // before the curve.
    struct TapeModel
    {
        double rate;
        // The low-pass states carry over between blocks. peak is reset on every call.
        double lowPass[2] {};
        // -1 means no block yet, so the first block does not ramp.
        double prevDrive = -1, prevGain = -1, peak = 0;

        void process (std::vector<double>& l, std::vector<double>* r, double drive, double output)
        {
            // A time constant of 0.0714 s gives a corner near 2.2 Hz. At 48000 Hz, alpha ≈
            // 0.000292.
            const double alpha = 1 - std::exp (-1 / (0.071428575 * rate));
            // Output 0..1 maps linearly in dB to -12..+12: 0.5 is unity and 0.75 is +6 dB. The
            // ramp runs on the linear gain.
            const double gain = std::pow (10.0, (24 * output - 12) / 20);
            if (prevDrive < 0) prevDrive = drive;
            if (prevGain < 0) prevGain = gain;
            const double n = (double) l.size();
            peak = 0;
            for (size_t i = 0; i < l.size(); ++i)
            {
                const double f = (double) (i + 1) / n;
                const double d = prevDrive + (drive - prevDrive) * f, g = prevGain + (gain - prevGain) * f;
                // k spans 1 to 10 and beta spans 0.25 to 1. norm = 1/tanh(k) puts the curve
                // through 1 at x = 1. At drive 0.3, k = 3.7 and beta = 0.475.
                const double k = 9 * d + 1, norm = 1 / std::tanh (k), beta = 0.75 * d + 0.25;
                for (int c = 0; c < (r != nullptr ? 2 : 1); ++c)
                {
                    double& x = c == 0 ? l[i] : (*r)[i];
                    // At x = 1 the curve term is 1, so y = 1 whatever the drive.
                    const double y = x + (norm * std::tanh (k * x) - x) * beta;
                    lowPass[c] += (y - lowPass[c]) * alpha;
                    peak = std::max (peak, std::abs (k * x));
                    // On DC the low-pass settles at y, so the output is y·g. A tone far above 2 Hz
                    // leaves the low-pass near 0, so the output is about 0.82·y·g.
                    x = (0.82 * y + 0.18 * lowPass[c]) * g;
                }
            }
            prevDrive = drive;
            prevGain = gain;
        }
    };
}

TEST (TapeSaturator, FollowsItsFormulasOverTheTestSignals)
{
    // Drive and output apply to blocks 0–9, then drive2 and output2 to blocks 10–19.
    const struct { float drive, output, drive2, output2; } settings[] = {
        { 0.3f, 0.5f, 0.3f, 0.5f }, { 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f, 1.0f }, { 0.1f, 0.3f, 0.9f, 0.8f },
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::sineLoud })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, drive "
                              + juce::String (s.drive) + " -> " + juce::String (s.drive2));
                auto unit = make<TapeSaturatorProcessor> (48000, 480, channels, { { "drive", s.drive }, { "output", s.output } });
                auto buffer = make (signal, channels, 9600);
                TapeModel model { 48000.0 };
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();

                juce::MidiBuffer midi;
                for (int block = 0; block < 20; ++block)
                {
                    if (block == 10)
                    {
                        set (*unit, "drive", s.drive2);
                        set (*unit, "output", s.output2);
                    }
                    const int start = block * 480;
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 480);
                    unit->processBlock (view, midi);
                    std::vector<double> bl (l.begin() + start, l.begin() + start + 480), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 480);
                    // The model gets the values the unit stores, not the floats that were written.
                    model.process (bl, channels > 1 ? &br : nullptr, param (*unit, "drive")->getValue(), param (*unit, "output")->getValue());
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);
                    ASSERT_NEAR (unit->drivenPeak.load(), model.peak, 1.0e-4) << "block " << block;
                }
                // The allowed error here is 2e-4, twice that of the other units.
                EXPECT_LT (maxError (buffer, 0, l), 2.0e-4);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 2.0e-4);
                }
            }
}

TEST (TapeSaturator, CurveEndsAndTrim)
{
    // a single full-scale sample through a fresh unit: the curve leaves 1 at 1 before the mix
    // with the low-pass and the trim (0.82 y + 0.18 s, s one α-step from 0)
    for (float drive : { 0.0f, 1.0f })
    {
        auto unit = make<TapeSaturatorProcessor> (48000, 512, 1, { { "drive", drive } });
        juce::AudioBuffer<float> one (1, 1);
        one.setSample (0, 0, 1.0f);
        run (*unit, one);
        const double alpha = 1 - std::exp (-1.0 / (0.071428575 * 48000));
        EXPECT_NEAR (one.getSample (0, 0), 0.82 + 0.18 * alpha, 1e-6) << drive;
    }

    // drive 1: tanh (10 x) / tanh (10) fully blended in
    {
        auto unit = make<TapeSaturatorProcessor> (48000, 512, 1, { { "drive", 1.0f } });
        juce::AudioBuffer<float> x (1, 1);
        x.setSample (0, 0, 0.05f);
        run (*unit, x);
        const double alpha = 1 - std::exp (-1.0 / (0.071428575 * 48000));
        // At drive 1, k = 10 and beta = 1, so y is the bare normalised curve: tanh(0.5)/tanh(10) ≈
        // 0.462.
        const double y = std::tanh (0.5) / std::tanh (10.0);
        EXPECT_NEAR (x.getSample (0, 0), (0.82 + 0.18 * alpha) * y, 1e-6);
    }

    // the trim: output 0, 0.5 and 1 are -12 dB, unity and +12 dB on a settled DC level
    const struct { float output; double gain; } trims[] = { { 0.0f, std::pow (10.0, -0.6) }, { 0.5f, 1.0 }, { 1.0f, std::pow (10.0, 0.6) } };
    for (const auto& t : trims)
    {
        // Two seconds is about 28 time constants, so the low-pass equals y and the last sample is
        // the curve level times the gain.
        auto unit = make<TapeSaturatorProcessor> (48000, 4800, 1, { { "drive", 0.0f }, { "output", t.output } });
        auto dc = make (Signal::dc, 1, 48000 * 2);
        run (*unit, dc, 4800);
        // At drive 0, k = 1 and beta = 0.25. The expression is evaluated at the DC level of 0.5.
        const double k = 1, curve = 0.5 + (std::tanh (k * 0.5) / std::tanh (k) - 0.5) * 0.25;
        EXPECT_NEAR (dc.getSample (0, 48000 * 2 - 1), curve * t.gain, 1e-4) << t.output;
    }
}

TEST (TapeSaturator, DrivenPeakAndSwitchingOut)
{
    // a 0 dBFS sine at the default drive reads 3.7 (k = 3.7)
    auto unit = make<TapeSaturatorProcessor>();
    auto sine = make (Signal::sineLoud, 2, 4800);
    run (*unit, sine, 480);
    // The default drive 0.3 gives k = 3.7, and a peak input of 1 reads as 3.7.
    EXPECT_NEAR (unit->drivenPeak.load(), 3.7f, 1e-3f);

    // a tone without low end leaves at about 0.82 of its curve level
    auto tone = make (Signal::tone8k, 1, 48000);
    auto quiet = make<TapeSaturatorProcessor> (48000, 512, 1, { { "drive", 0.0f } });
    const auto in = tone;
    run (*quiet, tone, 512);
    // Only the second half is measured, once the low-pass has settled near 0. The curve is
    // evaluated at a peak of 0.6.
    const float outPeak = tone.getMagnitude (0, 24000, 24000);
    const double curve = 0.6 + (std::tanh (0.6) / std::tanh (1.0) - 0.6) * 0.25;
    EXPECT_NEAR (outPeak, 0.82 * curve, 0.01);

    // Switched out, the sine passes bit for bit and the driven-peak meter drops to 0.
    set (*unit, "in", 0.0f);
    auto again = make (Signal::sineLoud, 2, 512);
    const auto original = again;
    run (*unit, again);
    EXPECT_TRUE (identical (again, original));
    EXPECT_EQ (unit->drivenPeak.load(), 0.0f);
    (void) in;
}

TEST (TapeSaturator, TextsAndParsers)
{
    using namespace vxui::TapeSaturatorUnit;
    // The texts follow 24·v - 12 dB.
    EXPECT_EQ (outputText (0.0f), "-12.0 dB");
    EXPECT_EQ (outputText (0.5f), "+0.0 dB");
    EXPECT_EQ (outputText (1.0f), "+12.0 dB");
    // Parsing inverts the mapping, so "+6" gives 18/24 = 0.75. Text that is not a number gives
    // 0.5, which is unity, and "40" clamps to 1.
    EXPECT_FLOAT_EQ (outputValue ("+6"), 0.75f);
    EXPECT_FLOAT_EQ (outputValue ("-12.0 dB"), 0.0f);
    EXPECT_FLOAT_EQ (outputValue ("loud"), 0.5f);
    EXPECT_FLOAT_EQ (outputValue ("40"), 1.0f);

    TapeSaturatorProcessor unit;
    // Drive defaults to 0.3 and output to 0.5.
    EXPECT_EQ (param (unit, "drive")->getCurrentValueAsText(), "30 %");
    EXPECT_EQ (param (unit, "output")->getCurrentValueAsText(), "+0.0 dB");
    EXPECT_EQ (param (unit, "output")->getLabel(), "dB");
}
