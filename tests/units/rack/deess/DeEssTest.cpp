// The De-Ess against its formulas: a double-precision model of the detector band, the envelope
// and the reduction above the centre, over sines, DC, impulses and silence, mono and stereo,
// with and without LISTEN; the reduction meter, texts and parsers.
#include "units/rack/common/RackTesting.h"
#include "units/rack/deess/DeEssProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::DeEssUnit::DeEssProcessor;

namespace
{
    // A double-precision model of the De-Ess whose filter and envelope state carry over between
    // calls, so successive blocks must pass through one instance in order; reduction is recomputed
    // on each call from that block's deepest cut only.
    struct DeEssModel
    {
        double rate;
        double a14[2] {}, a07[2] {}, a10[2] {};
        double envelope = 0, reduction = 0;

        void process (std::vector<double>& l, std::vector<double>* r, double freq, double amount, bool listen)
        {
            // freq 0.5 gives f0 = 6500 Hz, matching freqText's "6.5 kHz"; 0 gives 4000 Hz and 1
            // gives 9000 Hz.
            const double f0 = 4000 + 5000 * freq;
            // One-pole coefficients of the form 1 − exp(−2π·fc/rate), which always lie between 0
            // and 1.
            const double c14 = 1 - std::exp (-2 * pi * 1.4 * f0 / rate), c07 = 1 - std::exp (-2 * pi * 0.7 * f0 / rate);
            const double c10 = 1 - std::exp (-2 * pi * f0 / rate);
            // Attack and release coefficients for time constants of 1 ms and 60 ms.
            const double attack = 1 - std::exp (-1 / (0.001 * rate)), release = 1 - std::exp (-1 / (0.06 * rate));
            // The threshold falls as amount rises: 0 gives 0.15, 0.4 gives 0.096, and 1 gives
            // 0.015.
            const double theta = (1 - 0.9 * amount) * 0.15;
            double deepest = 0;
            for (size_t i = 0; i < l.size(); ++i)
            {
                const int channels = r != nullptr ? 2 : 1;
                // The band is the difference of the 1.4·f0 and 0.7·f0 low-passes; the detector
                // takes the larger magnitude across channels, so both channels share one envelope
                // and one cut.
                double band[2] {}, detector = 0;
                for (int c = 0; c < channels; ++c)
                {
                    const double x = c == 0 ? l[i] : (*r)[i];
                    a14[c] += (x - a14[c]) * c14;
                    a07[c] += (x - a07[c]) * c07;
                    band[c] = a14[c] - a07[c];
                    detector = std::max (detector, std::abs (band[c]));
                }
                envelope += (detector - envelope) * (detector > envelope ? attack : release);
                double h = 0;
                if (envelope > theta)
                {
                    // For example, a threshold of 0.096 and an envelope of 0.192 give h = 0.45;
                    // the cap of 0.9 is reached only as the envelope grows without bound.
                    h = std::min (0.9, 0.9 * (1 - theta / envelope));
                    deepest = std::max (deepest, h);
                }
                for (int c = 0; c < channels; ++c)
                {
                    double& x = c == 0 ? l[i] : (*r)[i];
                    a10[c] += (x - a10[c]) * c10;
                    // The f0 low-pass is updated from the input before it is overwritten; the
                    // output keeps the low-passed part and removes a fraction h of the rest, or
                    // with LISTEN it is the detector band itself.
                    x = listen ? band[c] : x - (x - a10[c]) * h;
                }
            }
            // A deepest cut of 0.45 reads 20·log10(1/0.55) ≈ 5.19 dB; the floor of 0.1 caps the
            // reading at 20 dB.
            reduction = -20 * std::log10 (std::max (1 - deepest, 0.1));
        }
    };
}

TEST (DeEss, FollowsItsFormulasOverTheTestSignals)
{
    // The settings cover both ends of freq and amount, and one setting with LISTEN.
    const struct { float freq, amount; bool listen; } settings[] = {
        { 0.5f, 0.4f, false }, { 0.0f, 1.0f, false }, { 1.0f, 0.0f, false }, { 0.3f, 0.8f, true },
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::tone8k })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, freq " + juce::String (s.freq)
                              + ", amount " + juce::String (s.amount) + (s.listen ? ", listen" : ""));
                auto unit = make<DeEssProcessor> (48000, 480, channels,
                                                  { { "freq", s.freq }, { "amount", s.amount }, { "listen", s.listen ? 1.0f : 0.0f } });
                auto buffer = make (signal, channels, 4800);
                // The rate is set by aggregate initialisation; every filter and envelope starts at
                // zero, as an unprepared unit's state would.
                DeEssModel model { 48000.0 };
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();

                juce::MidiBuffer midi;
                // The model takes the same 480-sample blocks as the unit, because the meter is
                // compared block by block.
                for (int start = 0; start < 4800; start += 480)
                {
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 480);
                    unit->processBlock (view, midi);
                    std::vector<double> bl (l.begin() + start, l.begin() + start + 480), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 480);
                    model.process (bl, channels > 1 ? &br : nullptr, s.freq, s.amount, s.listen);
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);
                    ASSERT_NEAR (unit->reductionDb.load(), model.reduction, 0.01) << "block at " << start;
                }
                // 1e-4 allows for the unit running in single precision against the double model.
                EXPECT_LT (maxError (buffer, 0, l), 1.0e-4);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 1.0e-4);
                }
            }
}

TEST (DeEss, ReductionIsCappedAt20dB)
{
    // a loud 7 kHz tone at full amount: 90 % of the highs go and the meter tops out at 20 dB
    auto unit = make<DeEssProcessor> (48000, 512, 2, { { "amount", 1.0f }, { "freq", 0.6f } });
    auto buffer = make (Signal::silence, 2, 9600);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 9600; ++k)
            buffer.setSample (c, k, (float) (50.0 * std::sin (2 * pi * 7000.0 * k / 48000.0)));
    run (*unit, buffer, 512);
    EXPECT_LE (unit->reductionDb.load(), 20.0f);
    EXPECT_NEAR (unit->reductionDb.load(), 20.0f, 0.1f);

    // so loud that the threshold vanishes beside it: H reaches 0.9 and the reading stops at 20.0
    auto hard = make<DeEssProcessor> (48000, 512, 2, { { "amount", 1.0f }, { "freq", 0.6f } });
    buffer.applyGain (1.0e7f);
    run (*hard, buffer, 512);
    EXPECT_NEAR (hard->reductionDb.load(), 20.0f, 1e-4f);
    EXPECT_LE (hard->reductionDb.load(), 20.0f);

    // at 8000 Hz every coefficient stays a proper one-pole coefficient
    auto slow = make<DeEssProcessor> (8000, 512, 2, { { "freq", 1.0f } });
    auto tone = make (Signal::sine, 2, 4000, 8000);
    run (*slow, tone, 512);
    for (int k = 0; k < 4000; ++k)
        ASSERT_TRUE (std::isfinite (tone.getSample (0, k)));
    // The input peaks at 0.5, so a magnitude below 2 means the filters stayed stable.
    EXPECT_LT (tone.getMagnitude (0, 0, 4000), 2.0f);
}

TEST (DeEss, ListenKeepsMeasuring)
{
    // LISTEN outputs the band, but the meter must still show a cut of more than 1 dB.
    auto unit = make<DeEssProcessor> (48000, 512, 2, { { "amount", 1.0f }, { "listen", 1.0f } });
    auto buffer = make (Signal::tone8k, 2, 4800);
    run (*unit, buffer, 512);
    EXPECT_GT (unit->reductionDb.load(), 1.0f);

    // switched out: untouched audio and a reading of 0
    set (*unit, "in", 0.0f);
    auto again = make (Signal::tone8k, 2, 512);
    const auto original = again;
    run (*unit, again);
    EXPECT_TRUE (identical (again, original));
    EXPECT_EQ (unit->reductionDb.load(), 0.0f);
}

TEST (DeEss, TextsAndParsers)
{
    using namespace vxui::DeEssUnit;
    // freqText clamps values above 1: 1.7 reads like 1.0, as "9.0 kHz".
    EXPECT_EQ (freqText (0.0f), "4.0 kHz");
    EXPECT_EQ (freqText (0.5f), "6.5 kHz");
    EXPECT_EQ (freqText (1.0f), "9.0 kHz");
    EXPECT_EQ (freqText (1.7f), "9.0 kHz");
    // The cases expect a bare 99 to be read as kHz (clamped to 1) and a bare 100 as Hz (clamped to
    // 0), a minus sign to be ignored, and text with no number to give 0.
    const struct { const char* text; float value; } parses[] = {
        { "6.5", 0.5f }, { "6.5 kHz", 0.5f }, { "6500", 0.5f }, { "  6500 Hz ", 0.5f }, { "100", 0.0f },
        { "99", 1.0f }, { "-6.5k", 0.5f }, { "4k", 0.0f }, { "12 kHz", 1.0f }, { "hiss", 0.0f },
    };
    for (const auto& p : parses)
        EXPECT_NEAR (freqValue (p.text), p.value, 1e-5f) << p.text;

    DeEssProcessor unit;
    EXPECT_EQ (param (unit, "listen")->getCurrentValueAsText(), "OUT");
    EXPECT_EQ (param (unit, "listen")->getText (1.0f, 0), "LISTEN");
    // The default amount of 0.4 reads "40 %".
    EXPECT_EQ (param (unit, "amount")->getCurrentValueAsText(), "40 %");
    EXPECT_EQ (param (unit, "freq")->getLabel(), "kHz");
    unit.prepareToPlay (48000, 512);
    EXPECT_EQ (unit.getLatencySamples(), 0);
}
