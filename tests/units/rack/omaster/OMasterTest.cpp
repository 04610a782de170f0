// O'Master against its formulas: a double-precision model of the tilt, the air lift, the ceiling
// and the mid-delay widener, over sines, DC, impulses and silence, mono and stereo; the output
// peak meter, texts and parsers; the width stage of a unit that was never prepared.
#include "units/rack/common/RackTesting.h"
#include "units/rack/omaster/OMasterProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::OMasterUnit::OMasterProcessor;

namespace
{
    // Double-precision reference for the processor: a tilt split at 700 Hz, an air lift above 9
    // kHz, a hard ceiling at ±1, and a mid-delay widener for stereo. Filter and line state carry
    // over between process calls, so it must be fed blocks in the same order as the unit.
    struct OMasterModel
    {
        double rate;
        // Per-channel one-pole lowpass states: t tracks the band below 700 Hz, u tracks the tilted
        // signal below 9 kHz.
        double t[2] {}, u[2] {};
        std::vector<double> line;
        // Line size in samples, delay of the read tap, and the write position, which wraps at
        // length.
        int length, tap, w = 0;

        explicit OMasterModel (double r) : rate (r)
        {
            // Both sizes truncate: 48000 Hz gives 1152 and 720, and 8000 Hz gives 192 and 120, as
            // the second test expects.
            length = (int) (r * 24 / 1000);
            tap = (int) (r * 15 / 1000);
            line.assign ((size_t) length, 0.0);
        }

        void process (std::vector<double>& l, std::vector<double>* r, double air, double tone, double wide)
        {
            // One-pole coefficients exp(-2π·fc/rate); each state then moves by (1 - coefficient)
            // of its distance to the input every sample.
            const double a = std::exp (-2 * pi * 700 / rate), c = std::exp (-2 * pi * 9000 / rate);
            // f runs from -0.4 at tone 0 to +0.4 at tone 1. The high band is scaled by 1 + f and
            // the low band by 1 - f, so tone 0.5 leaves the signal unchanged. Air 1 adds twice the
            // content above 9 kHz.
            const double f = (tone - 0.5) * 0.8, A = 2 * air;
            for (int ch = 0; ch < (r != nullptr ? 2 : 1); ++ch)
                for (auto& x : (ch == 0 ? l : *r))
                {
                    t[ch] += (x - t[ch]) * (1 - a);
                    const double y = (x - t[ch]) * (1 + f) + t[ch] * (1 - f);
                    u[ch] += (y - u[ch]) * (1 - c);
                    // The clamp is the ceiling, so no model sample exceeds magnitude 1, which the
                    // last check of the first test relies on.
                    x = std::clamp (y + (y - u[ch]) * A, -1.0, 1.0);
                }
            // Mono input gets no width stage and leaves the mid line untouched.
            if (r == nullptr)
                return;
            for (size_t i = 0; i < l.size(); ++i)
            {
                // The read happens before the write, so m is the mid sample from exactly tap
                // samples ago: 720 samples, or 15 ms, at 48 kHz.
                const double m = line[(size_t) ((w - tap + length) % length)];
                // The mid line is written even when WIDE is below 0.01, so raising WIDE later
                // finds the line already filled.
                line[(size_t) w] = (l[i] + (*r)[i]) / 2;
                w = (w + 1) % length;
                if (wide >= 0.01)
                {
                    // Mid is added to left and subtracted from right. At WIDE 1, h is 0.5, giving
                    // l = 0.5·l + 0.5·m and r = 0.5·r - 0.5·m.
                    const double h = wide / 2;
                    l[i] = (1 - h) * l[i] + h * m;
                    (*r)[i] = (1 - h) * (*r)[i] - h * m;
                }
            }
        }
    };
}

TEST (OMaster, FollowsItsFormulasOverTheTestSignals)
{
    // The settings are a mid setting, both extremes, and a WIDE of 0.005 that falls under the 0.01
    // threshold and so must bypass the widener.
    const struct { float air, tone, wide; } settings[] = {
        { 0.3f, 0.5f, 0.35f }, { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, { 0.6f, 0.2f, 0.005f },
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::sineLoud, Signal::tone8k })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, air " + juce::String (s.air)
                              + ", tone " + juce::String (s.tone) + ", wide " + juce::String (s.wide));
                auto unit = make<OMasterProcessor> (48000, 480, channels, { { "air", s.air }, { "tone", s.tone }, { "wide", s.wide } });
                auto buffer = make (signal, channels, 4800);
                OMasterModel model (48000);
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();

                juce::MidiBuffer midi;
                for (int start = 0; start < 4800; start += 480)
                {
                    // The view aliases the buffer at offset start, so the unit rewrites the block
                    // in place. The model is given the identical 480 samples.
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 480);
                    unit->processBlock (view, midi);
                    std::vector<double> bl (l.begin() + start, l.begin() + start + 480), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 480);
                    model.process (bl, channels > 1 ? &br : nullptr, s.air, s.tone, s.wide);
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);

                    double peak = 0;
                    for (int c = 0; c < channels; ++c)
                        for (int k = start; k < start + 480; ++k)
                            peak = std::max (peak, std::abs (c == 0 ? l[(size_t) k] : r[(size_t) k]));
                    // The meter must match this block's output peak, taken as the largest absolute
                    // value over all channels of the model output.
                    ASSERT_NEAR (unit->outputPeak.load(), peak, 1.0e-4) << "block at " << start;
                }
                EXPECT_LT (maxError (buffer, 0, l), 1.0e-4);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 1.0e-4);
                }
                EXPECT_LE (buffer.getMagnitude (0, 4800), 1.0f);
            }
}

TEST (OMaster, TiltEndsAndMidLine)
{
    // tone 0.5 is transparent; the tilt's ends weigh the bands 0.6 / 1.4
    for (float tone : { 0.0f, 0.5f, 1.0f })
    {
        auto unit = make<OMasterProcessor> (48000, 512, 1, { { "air", 0.0f }, { "tone", tone } });
        // One second of DC lets the 700 Hz lowpass settle, leaving no high band at the last
        // sample.
        auto dc = make (Signal::silence, 1, 48000);
        for (int k = 0; k < 48000; ++k)
            dc.setSample (0, k, 0.25f);
        run (*unit, dc, 512);
        const double lowWeight = 1 - (tone - 0.5) * 0.8;   // DC sits entirely in the band below 700 Hz
        EXPECT_NEAR (dc.getSample (0, 47999), 0.25 * lowWeight, 1e-5) << tone;
    }

    // wide under 0.01 keeps the line filled: raising it later finds 15 ms of mid signal
    auto unit = make<OMasterProcessor> (48000, 480, 2, { { "wide", 0.0f }, { "air", 0.0f } });
    auto sine = make (Signal::sine, 2, 4800);
    run (*unit, sine, 480);
    // 4800 writes wrap the 1152-sample line, leaving the write index at 4800 % 1152 = 192.
    EXPECT_EQ (unit->getDsp().writeIndex, 4800 % 1152);
    EXPECT_EQ (unit->getDsp().delayLength, 1152);
    EXPECT_EQ (unit->getDsp().tap, 720);
    const auto& line = unit->getDsp().midLine;
    // The newest write went to 4799 % 1152 = 191.
    const int last = (4800 - 1) % 1152;
    EXPECT_NEAR (line[(size_t) last], (sine.getSample (0, 4799) + sine.getSample (1, 4799)) / 2, 1e-7);

    auto slow = make<OMasterProcessor> (8000, 480, 2);
    EXPECT_EQ (slow->getDsp().delayLength, 192);
    EXPECT_EQ (slow->getDsp().tap, 120);
}

TEST (OMaster, UnpreparedUnitSkipsTheWidthStage)
{
    // a unit that was never prepared has no mid line: it must not touch one
    OMasterProcessor unit;
    ASSERT_TRUE (unit.getDsp().midLine.empty());
    auto buffer = make (Signal::sine, 2, 2048);
    // The copy is taken before processing, so the reference unit starts from the same input.
    auto expected = buffer;
    run (unit, buffer, 512);

    // what a prepared unit with WIDE at 0 gives: tone, air and ceiling only
    auto reference = make<OMasterProcessor> (48000, 512, 2, { { "wide", 0.0f } });
    run (*reference, expected, 512);
    EXPECT_TRUE (identical (buffer, expected));
}

TEST (OMaster, MeterFollowsTheOutputWhileSwitchedOut)
{
    // With "in" at 0 the unit is switched out, yet the meter still reports what leaves it.
    auto unit = make<OMasterProcessor> (48000, 512, 2, { { "in", 0.0f } });
    auto buffer = make (Signal::sineLoud, 2, 4800);
    run (*unit, buffer, 480);
    // The last 480-sample block starts at 4320.
    EXPECT_NEAR (unit->outputPeak.load(), buffer.getMagnitude (0, 4320, 480), 1e-6);
    EXPECT_GT (unit->outputPeak.load(), 0.99f);

    auto mono = make<OMasterProcessor> (48000, 512, 1, { { "in", 0.0f } });
    juce::AudioBuffer<float> one (1, 64);
    one.clear();
    one.setSample (0, 5, -0.5f);
    run (*mono, one);
    // A single sample of -0.5 must read as 0.5, because the meter takes absolute values.
    EXPECT_EQ (mono->outputPeak.load(), 0.5f);
}

TEST (OMaster, TextsAndParsers)
{
    using namespace vxui::OMasterUnit;
    // Percentages count the distance from 0.5 in halves: 0.3 gives (0.5 - 0.3) / 0.5 = 40 %.
    // 0.5024 gives 0.48 %, which rounds to FLAT.
    const struct { float x; const char* text; } texts[] = {
        { 0.5f, "FLAT" }, { 0.3f, "WARM 40 %" }, { 0.0f, "WARM 100 %" }, { 1.0f, "BRIGHT 100 %" }, { 0.5024f, "FLAT" }, { 0.7f, "BRIGHT 40 %" },
    };
    for (const auto& t : texts)
        EXPECT_EQ (toneText (t.x), t.text) << t.x;

    // WARM n maps to 0.5 - n/200 and BRIGHT n to 0.5 + n/200. Results clamp to 0..1, so BRIGHT 150
    // and "3" both give 1. Plain numbers are taken as values, text with no number gives 0, and
    // WARM without a number gives 0.5.
    const struct { const char* text; float value; } parses[] = {
        { "flat", 0.5f }, { " FLAT ", 0.5f }, { "WARM 20", 0.4f }, { "warm 20 %", 0.4f }, { "BRIGHT 150", 1.0f },
        { "bright 10", 0.55f }, { "0.8", 0.8f }, { "3", 1.0f }, { "letters", 0.0f }, { "WARM", 0.5f },
    };
    for (const auto& p : parses)
        EXPECT_NEAR (toneValue (p.text), p.value, 1e-6f) << p.text;

    OMasterProcessor unit;
    EXPECT_EQ (param (unit, "tone")->getName (100), "Warm/Bright");
    EXPECT_EQ (param (unit, "tone")->getLabel(), "");
    // The default WIDE value is shown as 35 %.
    EXPECT_EQ (param (unit, "wide")->getCurrentValueAsText(), "35 %");
    EXPECT_EQ (param (unit, "air")->getLabel(), "%");
}
