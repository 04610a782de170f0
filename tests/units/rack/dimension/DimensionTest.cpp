// The Dimension against its formulas: a double-precision model of the two modulated taps, the
// voice balance and the ramped depth, mix and width, over sines, DC, impulses and silence, mono
// and stereo; the published LFO phase and stereo flag, texts and parsers; an unprepared unit.
#include "units/rack/common/RackTesting.h"
#include "units/rack/dimension/DimensionProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::DimensionUnit::DimensionProcessor;

namespace
{
    // A model of the Dimension: each channel has a circular line of max(2, 0.03·rate) samples,
    // 1440 at 48 kHz, read by two interpolated taps; depth, mix and width start at −1 as "not
    // set", so the first call takes its targets without a ramp.
    struct DimensionModel
    {
        double rate;
        int n;
        std::vector<double> line[2];
        int position[2] {};
        float phase = 0;   // the LFO is kept in single precision, as the unit keeps it
        double depth = -1, mix = -1, width = -1;

        explicit DimensionModel (double r) : rate (r), n (std::max (2, (int) (0.03 * r)))
        {
            line[0].assign ((size_t) n, 0.0);
            line[1].assign ((size_t) n, 0.0);
        }

        // Reads delay samples behind the write position with linear interpolation; position 5 and
        // delay 2.25 give r = 2.75, that is 0.25·line[2] + 0.75·line[3]; a delay of 1 is the
        // newest sample, and a delay of 0 wraps to the oldest.
        double tap (int ch, double delay) const
        {
            double r = position[ch] - delay;
            while (r < 0)
                r += n;
            const int i = (int) r;
            const double f = r - i;
            return (1 - f) * line[ch][(size_t) (i % n)] + f * line[ch][(size_t) ((i % n + 1) % n)];
        }

        void process (std::vector<double>& l, std::vector<double>* r, double rateParam, double d1, double m1, double w1)
        {
            // The step is computed in single precision: RATE 1 is 4 Hz, about 5.236e−4 radians per
            // sample at 48 kHz; 6.2831855f is 2π as a float.
            const float step = 6.2831855f * (0.1f + 3.9f * (float) rateParam) / (float) rate;
            // The centre is 720 samples at 48 kHz; clamping delays to n − 2 keeps both
            // interpolation indices inside the line.
            const double centre = 0.015 * rate, longest = n - 2;
            if (depth < 0) depth = d1;
            if (mix < 0) mix = m1;
            if (width < 0) width = w1;
            const double count = (double) l.size();
            for (size_t s = 0; s < l.size(); ++s)
            {
                phase += step;
                if (phase > 6.2831855f)
                    phase -= 6.2831855f;
                // The ramp factor reaches 1 on the last sample, so each block ends exactly on its
                // targets; with 480 samples the first sample moves 1/480 of the way.
                const double f = (double) (s + 1) / count;
                const double d = depth + (d1 - depth) * f, m = mix + (m1 - mix) * f, w = width + (w1 - width) * f;
                // The swing is depth·10 ms: depth 1 at 48 kHz swings 480 samples, so the taps move
                // between 240 and 1200.
                const double swing = d * 0.01 * rate;
                const double da = std::clamp (centre + swing * std::sin ((double) phase), 0.0, longest);
                const double db = std::clamp (centre + swing * std::sin ((double) phase + pi / 2), 0.0, longest);
                // WIDTH 0 gives each side half of both voices; WIDTH 1 gives the left only voice A
                // and the right only voice B; MIX 1 halves the dry signal.
                const double nearGain = 0.5 + 0.5 * w, farGain = 0.5 - 0.5 * w, dry = 1 - 0.5 * m;
                for (int ch = 0; ch < (r != nullptr ? 2 : 1); ++ch)
                {
                    double& x = ch == 0 ? l[s] : (*r)[s];
                    // The taps read before the current input is written, so a voice never contains
                    // the sample it is added to.
                    const double a = tap (ch, da), b = tap (ch, db);
                    line[ch][(size_t) position[ch]] = x;
                    position[ch] = (position[ch] + 1) % n;
                    x = dry * x + m * (ch == 0 ? nearGain * a + farGain * b : farGain * a + nearGain * b);
                }
            }
            // This block's targets become the starting values for the next block's ramp.
            depth = d1;
            mix = m1;
            width = w1;
        }
    };
}

TEST (Dimension, FollowsItsFormulasOverTheTestSignals)
{
    // Only the last setting changes depth, mix and width at block 10, which exercises the ramp;
    // rate never changes partway through.
    const struct { float rate, depth, mix, width, depth2, mix2, width2; } settings[] = {
        { 0.3f, 0.4f, 0.3f, 0.0f, 0.4f, 0.3f, 0.0f },
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f },
        { 0.6f, 0.2f, 0.2f, 0.1f, 0.9f, 0.8f, 0.7f },
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::tone8k })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, rate " + juce::String (s.rate)
                              + ", depth " + juce::String (s.depth) + " -> " + juce::String (s.depth2));
                auto unit = make<DimensionProcessor> (48000, 480, channels,
                                                      { { "rate", s.rate }, { "depth", s.depth }, { "mix", s.mix }, { "width", s.width } });
                auto buffer = make (signal, channels, 9600);
                DimensionModel model (48000);
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();

                juce::MidiBuffer midi;
                for (int block = 0; block < 20; ++block)
                {
                    if (block == 10)
                    {
                        set (*unit, "depth", s.depth2);
                        set (*unit, "mix", s.mix2);
                        set (*unit, "width", s.width2);
                    }
                    const int start = block * 480;
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 480);
                    unit->processBlock (view, midi);
                    std::vector<double> bl (l.begin() + start, l.begin() + start + 480), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 480);
                    // The model is given the unit's parameter values as they stand after the
                    // block, which are the values set at block 0 or block 10.
                    model.process (bl, channels > 1 ? &br : nullptr, param (*unit, "rate")->getValue(), param (*unit, "depth")->getValue(),
                                   param (*unit, "mix")->getValue(), param (*unit, "width")->getValue());
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);
                    ASSERT_NEAR (unit->lfoPhase.load(), model.phase, 1.0e-3) << "block " << block;
                    // The stereo flag must follow the channel count of the processed buffer.
                    ASSERT_EQ (unit->stereo.load(), channels > 1);
                }
                // the unit ramps by running sums in single precision: the taps may differ by a
                // hundredth of a sample, which a 7 kHz tone shows at about 1e-3
                EXPECT_LT (maxError (buffer, 0, l), 2.0e-3);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 2.0e-3);
                }
            }
}

TEST (Dimension, MixWidthAndTapEnds)
{
    // MIX 0: the input exactly
    {
        auto unit = make<DimensionProcessor> (48000, 512, 2, { { "mix", 0.0f }, { "depth", 1.0f }, { "width", 1.0f } });
        auto buffer = make (Signal::sine, 2, 4800);
        const auto original = buffer;
        run (*unit, buffer, 512);
        EXPECT_TRUE (identical (buffer, original));
    }

    // an impulse at rate 0, depth 0: both taps sit at the 15 ms centre (720 samples); with MIX 1
    // half the dry signal plus both voices; WIDTH 1 puts voice A alone on the left
    for (float width : { 0.0f, 1.0f })
    {
        // One 2048-sample block holds both the impulse and its copy at 720 samples.
        auto unit = make<DimensionProcessor> (48000, 2048, 2, { { "mix", 1.0f }, { "depth", 0.0f }, { "rate", 0.0f }, { "width", width } });
        juce::AudioBuffer<float> buffer (2, 2048);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        run (*unit, buffer);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.5f);
        EXPECT_NEAR (buffer.getSample (0, 720), 1.0f, 1e-6f) << "voice A and voice B at 720 samples, weights " << width;
        // The impulse is only on the left, and the channels never mix, so the right channel stays
        // silent.
        EXPECT_NEAR (buffer.getMagnitude (1, 0, 2048), 0.0f, 1e-6f);
    }

    // full depth at 48 kHz: the taps swing between 240 and 1200 samples of the 1440-sample line
    auto unit = make<DimensionProcessor> (48000, 512, 2, { { "depth", 1.0f } });
    // The line is 0.03·rate samples: 1440 at 48 kHz and 240 at 8 kHz.
    EXPECT_EQ (unit->getDsp().lineLength, 1440);
    auto slow = make<DimensionProcessor> (8000, 512, 2);
    EXPECT_EQ (slow->getDsp().lineLength, 240);
    EXPECT_EQ (slow->getDsp().channels[1].buffer.size(), 240u);
}

TEST (Dimension, UnpreparedUnitPassesAudioUntouched)
{
    DimensionProcessor unit;
    // Before preparation the line is empty; processing must leave the audio untouched and the LFO
    // at 0.
    ASSERT_TRUE (unit.getDsp().channels[0].buffer.empty());
    for (int channels : { 1, 2 })
    {
        auto buffer = make (Signal::sine, channels, 2048);
        const auto original = buffer;
        run (unit, buffer, 512);
        EXPECT_TRUE (identical (buffer, original));
    }
    EXPECT_EQ (unit.lfoPhase.load(), 0.0f);
}

TEST (Dimension, PublishedPhaseAndStereoFlag)
{
    // RATE 1 is 4 Hz: one block of 1/8 s moves the phase by pi (modulo the wrap)
    auto unit = make<DimensionProcessor> (48000, 6000, 2, { { "rate", 1.0f } });
    juce::AudioBuffer<float> buffer (2, 6000);
    buffer.clear();
    run (*unit, buffer);
    EXPECT_NEAR (unit->lfoPhase.load(), pi, 1e-3);

    // switched out: the LFO stands still
    set (*unit, "in", 0.0f);
    run (*unit, buffer);
    EXPECT_NEAR (unit->lfoPhase.load(), pi, 1e-3);

    auto mono = make<DimensionProcessor> (48000, 512, 1);
    EXPECT_FALSE (mono->stereo.load()) << "a mono layout is known at preparation";
    auto stereo = make<DimensionProcessor> (48000, 512, 2);
    EXPECT_TRUE (stereo->stereo.load());
    // A one-channel block through a unit prepared for stereo clears the flag, so the flag follows
    // each block, not the layout.
    juce::AudioBuffer<float> one (1, 64);
    one.clear();
    run (*stereo, one);
    EXPECT_FALSE (stereo->stereo.load());
}

TEST (Dimension, TextsAndParsers)
{
    using namespace vxui::DimensionUnit;
    EXPECT_EQ (rateText (0.0f), "0.10 Hz");
    EXPECT_EQ (rateText (1.0f), "4.00 Hz");
    EXPECT_EQ (depthText (0.4f), juce::String::fromUTF8 ("\xc2\xb1 4.0 ms"));
    EXPECT_EQ (mixText (0.3f), "30 %");
    // Rate maps to 0.1 + 3.9·v Hz, so 2 Hz gives 1.9/3.9 ≈ 0.487; "−1" is read as 1 Hz, and 9 Hz
    // clamps to 1.
    EXPECT_NEAR (rateValue ("2 Hz"), (2.0f - 0.1f) / 3.9f, 1e-6f);
    EXPECT_NEAR (rateValue ("-1"), (1.0f - 0.1f) / 3.9f, 1e-6f);
    EXPECT_NEAR (rateValue ("9"), 1.0f, 1e-6f);
    // ±4 ms gives 0.4, so full depth is 10 ms, the same scale as the model's swing.
    EXPECT_NEAR (depthValue (juce::String::fromUTF8 ("\xc2\xb1 4 ms")), 0.4f, 1e-6f);
    EXPECT_NEAR (mixValue ("45 %"), 0.45f, 1e-6f);
    EXPECT_NEAR (mixValue ("none"), 0.0f, 1e-6f);

    DimensionProcessor unit;
    EXPECT_EQ (param (unit, "width")->getCurrentValueAsText(), "0 %");
    // The default rate of 0.3 gives 0.1 + 3.9·0.3 = 1.27 Hz.
    EXPECT_EQ (param (unit, "rate")->getCurrentValueAsText(), "1.27 Hz");
    EXPECT_EQ (param (unit, "depth")->getLabel(), "ms");
}
