// The Spring Reverb against its formulas: a double-precision model of the four damped springs
// and the dispersion pair with the ramped mix, over sines, DC, impulses and silence, mono and
// stereo; the wet-peak meter, the tail, texts and parsers.
#include "units/rack/common/RackTesting.h"
#include "units/rack/springreverb/SpringReverbProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::SpringReverbUnit::SpringReverbProcessor;

namespace
{
    // A circular delay: position is both read and write index, and lowPass is the state of the
    // damping one-pole on its feedback.
    struct Line
    {
        std::vector<double> buffer;
        size_t position = 0;
        double lowPass = 0;
    };

    // SpringModel averages four damped feedback combs per channel, then runs the sum through two
    // dispersion stages. The wet result is blended with the dry input by a mix that ramps across
    // each block. peak is the largest wet magnitude in the latest block, over both channels.
    struct SpringModel
    {
        double rate;
        std::vector<Line> lines[2];
        double currentMix = -1, peak = 0;

        explicit SpringModel (double r) : rate (r)
        {
            // Lengths are floor(rate·ms/1000), never below 2. At 48000 Hz the first is 1425. At
            // 8000 Hz they are 237, 296, 328, 349, 42 and 13.
            for (auto& channel : lines)
                for (double ms : { 29.7, 37.1, 41.1, 43.7, 5.3, 1.7 })
                    channel.push_back ({ std::vector<double> ((size_t) std::max (2, (int) (r * ms / 1000)), 0.0) });
        }

        void process (std::vector<double>& l, std::vector<double>* r, double dwell, double tone, double mix)
        {
            // The feedback g reaches 0.85 at dwell 1 and is 0 at dwell 0. The damping corner runs
            // from 1500 Hz at tone 0 to 8000 Hz at tone 1, and the low-pass coefficient is 1 - a.
            const double g = 0.85 * dwell, a = std::exp (-2 * pi * (1500 + 6500 * tone) / rate);
            // -1 means no block yet, so the first block does not ramp.
            if (currentMix < 0)
                currentMix = mix;
            // The step spreads the mix change over the block, so m equals mix on its last sample.
            const double step = (mix - currentMix) / (double) l.size();
            double candidate = 0;
            for (int ch = 0; ch < (r != nullptr ? 2 : 1); ++ch)
            {
                auto& ls = lines[ch];
                // Each channel restarts from currentMix, so left and right get the same ramp.
                double m = currentMix;
                for (auto& x : (ch == 0 ? l : *r))
                {
                    double sum = 0;
                    for (int k = 0; k < 4; ++k)
                    {
                        auto& line = ls[(size_t) k];
                        // out was written one line length ago, so an impulse first leaves a comb
                        // exactly that many samples later.
                        const double out = line.buffer[line.position];
                        line.lowPass += (out - line.lowPass) * (1 - a);
                        // The comb feeds back its damped output times g, plus the new input. With
                        // dwell 0 it is a plain delay.
                        line.buffer[line.position] = line.lowPass * g + x;
                        line.position = (line.position + 1) % line.buffer.size();
                        sum += out;
                    }
                    // The four combs are averaged. With dwell 0, each delayed input arrives at a
                    // quarter of its level.
                    const double s = sum * 0.25;
                    double y = s;
                    // Each stage writes y + 0.5e and outputs e - y. While e is still 0 it outputs
                    // -y, so two stages give back +y. That is why the impulse comes out at +0.25
                    // at sample 1425.
                    for (int k = 4; k < 6; ++k)
                    {
                        auto& line = ls[(size_t) k];
                        const double e = line.buffer[line.position];
                        line.buffer[line.position] = y + 0.5 * e;
                        y = e - y;
                        line.position = (line.position + 1) % line.buffer.size();
                    }
                    m += step;
                    // A linear dry/wet crossfade: m = 0 returns the dry sample exactly.
                    x = (1 - m) * x + m * y;
                    // The wet peak is measured even at mix 0, so the ringing tank still shows on
                    // the meter.
                    candidate = std::max (candidate, std::abs (y));
                }
            }
            currentMix = mix;
            peak = candidate;
        }
    };
}

TEST (SpringReverb, FollowsItsFormulasOverTheTestSignals)
{
    // Dwell, tone and the first mix hold throughout. mix2 applies from block 10, so only the mix
    // ramps.
    const struct { float dwell, tone, mix, mix2; } settings[] = {
        { 0.4f, 0.5f, 0.25f, 0.25f }, { 0.0f, 0.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 0.5f, 0.5f }, { 0.7f, 0.3f, 0.1f, 0.9f },
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::tone8k })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, dwell " + juce::String (s.dwell)
                              + ", mix " + juce::String (s.mix) + " -> " + juce::String (s.mix2));
                auto unit = make<SpringReverbProcessor> (48000, 480, channels, { { "dwell", s.dwell }, { "tone", s.tone }, { "mix", s.mix } });
                auto buffer = make (signal, channels, 9600);
                SpringModel model (48000);
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();

                juce::MidiBuffer midi;
                for (int block = 0; block < 20; ++block)
                {
                    if (block == 10)
                        set (*unit, "mix", s.mix2);
                    const int start = block * 480;
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 480);
                    unit->processBlock (view, midi);
                    std::vector<double> bl (l.begin() + start, l.begin() + start + 480), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 480);
                    // The mix comes from the unit's stored parameter value, so the model ramps to
                    // the same number the unit holds.
                    model.process (bl, channels > 1 ? &br : nullptr, s.dwell, s.tone, param (*unit, "mix")->getValue());
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);
                    ASSERT_NEAR (unit->wetPeak.load(), model.peak, 1.0e-4) << "block " << block;
                }
                EXPECT_LT (maxError (buffer, 0, l), 1.0e-4);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 1.0e-4);
                }
            }
}

TEST (SpringReverb, MixEndsAndPlainDelays)
{
    // MIX 0: the input exactly
    {
        auto unit = make<SpringReverbProcessor> (48000, 512, 2, { { "mix", 0.0f }, { "dwell", 1.0f } });
        auto buffer = make (Signal::sine, 2, 9600);
        // Copied for an exact comparison. With m at 0, the crossfade returns each input sample
        // unchanged.
        const auto original = buffer;
        run (*unit, buffer, 512);
        EXPECT_TRUE (identical (buffer, original));
        EXPECT_GT (unit->wetPeak.load(), 0.0f) << "the tank still rings and is measured";
    }

    // MIX 1, DWELL 0: an impulse comes out only from the springs' plain delays, each at
    // a quarter before the dispersion pair, the first one 1425 samples late (29.7 ms)
    {
        // A 4096-sample block spans the first echo at 1425 within one call.
        auto unit = make<SpringReverbProcessor> (48000, 4096, 1, { { "mix", 1.0f }, { "dwell", 0.0f } });
        juce::AudioBuffer<float> buffer (1, 4096);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        run (*unit, buffer);
        // Until the shortest comb returns, every line holds only zeros, so the output stays at
        // zero.
        for (int k = 0; k < 1425; ++k)
            ASSERT_NEAR (buffer.getSample (0, k), 0.0f, 1e-12f) << k;
        // the first spring's echo through the two dispersion stages: -s at once (both stages pass -x)
        EXPECT_NEAR (buffer.getSample (0, 1425), 0.25f, 1e-6f);
    }
}

TEST (SpringReverb, LineSizesAndTail)
{
    auto unit = make<SpringReverbProcessor> (8000, 512, 2);
    const int expected[] = { 237, 296, 328, 349, 42, 13 };
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 6; ++k)
        {
            // For every line on both channels, the stored length and the buffer size must both
            // match.
            EXPECT_EQ (unit->getDsp().channels[(size_t) ch].lines[(size_t) k].length, expected[k]) << k;
            EXPECT_EQ ((int) unit->getDsp().channels[(size_t) ch].lines[(size_t) k].buffer.size(), expected[k]);
        }
    auto low = make<SpringReverbProcessor> (1000, 512, 2);
    // At 1000 Hz the first line still holds 237 samples, not the 29 that rate·ms would give.
    EXPECT_EQ (low->getDsp().channels[0].lines[0].length, 237);

    // The tail grows with dwell, from 0.0507 s at 0 to 1.908 s at 1, within 1.5 ms.
    const struct { float dwell; double tail; } tails[] = { { 0.0f, 0.0507 }, { 0.4f, 0.331 }, { 1.0f, 1.908 } };
    for (const auto& t : tails)
    {
        SpringReverbProcessor p;
        set (p, "dwell", t.dwell);
        EXPECT_NEAR (p.getTailLengthSeconds(), t.tail, 0.0015) << t.dwell;
    }
    // A negative dwell gives the same tail as dwell 0.
    EXPECT_NEAR (vxui::SpringReverbUnit::springTailSeconds (-1.0f), 0.0507, 1e-6);
    EXPECT_EQ (vxui::SpringReverbUnit::springTailSeconds (0.0f), 0.0507f);
}

TEST (SpringReverb, UnpreparedPassesAndInOffFreezesTheTail)
{
    // Without preparation the unit passes the signal unchanged and its meter stays 0.
    SpringReverbProcessor fresh;
    auto buffer = make (Signal::sine, 2, 1024);
    const auto original = buffer;
    run (fresh, buffer, 512);
    EXPECT_TRUE (identical (buffer, original));
    EXPECT_EQ (fresh.wetPeak.load(), 0.0f);

    // ring the tank, switch out (the tail is frozen), switch in: the tail goes on
    auto unit = make<SpringReverbProcessor> (48000, 480, 2, { { "dwell", 1.0f }, { "mix", 1.0f } });
    auto hit = make (Signal::impulse, 2, 4800);
    run (*unit, hit, 480);
    set (*unit, "in", 0.0f);
    auto silent = make (Signal::silence, 2, 4800);
    run (*unit, silent, 480);
    // While switched out, silence in gives silence out and the meter reads 0.
    EXPECT_EQ (silent.getMagnitude (0, 4800), 0.0f);
    EXPECT_EQ (unit->wetPeak.load(), 0.0f);
    set (*unit, "in", 1.0f);
    auto tail = make (Signal::silence, 2, 4800);
    run (*unit, tail, 480);
    // After switching back in, silence still brings out more than 1e-3, because the tank kept what
    // it held.
    EXPECT_GT (tail.getMagnitude (0, 4800), 1.0e-3f);

    // reset sets currentMix back to -1, the mark for "no block yet", and empties the tank, so
    // later silence stays below 1e-12.
    unit->reset();
    EXPECT_EQ (unit->getDsp().currentMix, -1.0f);
    auto after = make (Signal::silence, 2, 4800);
    run (*unit, after, 480);
    EXPECT_LT (after.getMagnitude (0, 4800), 1.0e-12f);
}

TEST (SpringReverb, TextsAndParsers)
{
    using namespace vxui::SpringReverbUnit;
    // The texts follow 1500 + 6500·tone Hz, so 0.5 gives 4750 Hz, shown as "4.8 kHz".
    EXPECT_EQ (toneText (0.0f), "1.5 kHz");
    EXPECT_EQ (toneText (0.5f), "4.8 kHz");
    EXPECT_EQ (toneText (1.0f), "8.0 kHz");
    // "8" and "4750" both parse, the first read as kHz and the second as Hz. Values under 1500 Hz,
    // and text that is not a number, clamp to 0.
    EXPECT_NEAR (toneValue ("8"), 1.0f, 1e-6f);
    EXPECT_NEAR (toneValue ("4750"), 0.5f, 1e-6f);
    EXPECT_NEAR (toneValue ("4.75 kHz"), 0.5f, 1e-6f);
    EXPECT_NEAR (toneValue ("100"), 0.0f, 1e-6f);
    EXPECT_NEAR (toneValue ("dark"), 0.0f, 1e-6f);

    SpringReverbProcessor unit;
    // Dwell defaults to 0.4 and mix to 0.25. "150" clamps to 1.
    EXPECT_EQ (param (unit, "dwell")->getCurrentValueAsText(), "40 %");
    EXPECT_EQ (param (unit, "mix")->getCurrentValueAsText(), "25 %");
    EXPECT_FLOAT_EQ (param (unit, "mix")->getValueForText ("150"), 1.0f);
    EXPECT_EQ (param (unit, "tone")->getLabel(), "kHz");
}
