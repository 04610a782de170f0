// The ZENDRA limiter: its parameters and state, the ceiling (between samples too), the delay
// of its lookahead, its steady levels, the release of each character and the dither.
#include "../LimiterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using forgeline::ZendraProcessor;
using namespace vzdtest::limiter;

namespace
{
    // Settings as raw parameter values; -1 leaves a parameter at its default.
    struct Settings
    {
        const char* label;
        float os = -1, character = -1, gain = -1, ceiling = -1, release = -1, autoRelease = -1, truePeak = -1, dither = -1;
    };

    void apply (ZendraProcessor& u, const Settings& s)
    {
        const std::pair<const char*, float> values[] = { { "os", s.os }, { "character", s.character }, { "gain", s.gain },
                                                         { "ceiling", s.ceiling }, { "release", s.release },
                                                         { "auto", s.autoRelease }, { "truepeak", s.truePeak },
                                                         { "dither", s.dither } };
        for (auto [id, v] : values)
            if (v >= 0)
                set (u, id, v);
    }

    std::unique_ptr<ZendraProcessor> zendra (const Settings& s, double rate = 48000.0)
    {
        return make<ZendraProcessor> (rate, 512, false, [&] (ZendraProcessor& u) { apply (u, s); });
    }

    // The ceiling in use for a "ceiling" position, as a level.
    float ceilingFor (ZendraProcessor& u)
    {
        return std::pow (10.0f, (3.0f * raw (u, "ceiling") - 3.0f) / 20.0f);
    }

    // The signal through one channel of the unit (the other gets the same).
    std::vector<float> limit (ZendraProcessor& u, const std::vector<float>& x, int block = 512)
    {
        auto b = buffer (x, x);
        run (u, b, block);
        return channel (b, 0);
    }

    // The peak that the unit's own detector reads at a factor.
    float detectorPeak (const std::vector<float>& x, int factor)
    {
        forgeline::TruePeakDetector d;
        d.setOversampling (factor);
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, d.process (v));
        return p;
    }

    // Index of the first sample whose magnitude exceeds the level, -1 when none does.
    int firstAbove (const std::vector<float>& x, float level)
    {
        for (size_t k = 0; k < x.size(); ++k)
            if (std::abs (x[k]) > level)
                return (int) k;
        return -1;
    }

    const double sineRates[] = { 0.0005, 0.004, 0.0213, 0.05, 0.1011, 0.2017, 0.3013, 0.4006, 0.4893 };
}

TEST (ZendraUnit, ParametersNameAndFixedAnswers)
{
    ZendraProcessor unit;
    EXPECT_EQ (unit.getName(), "ZENDRA");
    EXPECT_EQ (unit.getStateType(), "ZENDRA");
    EXPECT_EQ (unit.getLatencySamples(), 0);
    EXPECT_EQ (unit.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (unit.hasEditor());

    ASSERT_NO_FATAL_FAILURE (expectParameters (unit, {
        { "in", "In", 0.0f, {}, true },
        { "gain", "Gain", 0.5f, {}, false },
        { "ceiling", "Ceiling", 0.667f, {}, false },
        { "release", "Release", 0.693f, {}, false },
        { "auto", "Auto", 0.0f, {}, true },
        { "character", "Character", 0.0f, { "CLEAR", "PUNCH", "GLUE", "LOUD" }, false },
        { "os", "Oversampling", 2.0f, { "1x", "2x", "4x", "8x" }, false },
        { "truepeak", "True Peak", 1.0f, {}, true },
        { "dither", "Dither", 0.0f, { "OFF", "16", "24" }, false },
    }, [] (juce::AudioParameterFloat& f)
    {
        EXPECT_EQ (f.range.start, 0.0f);
        EXPECT_EQ (f.range.end, 1.0f);
        EXPECT_EQ (f.range.interval, 0.0f);
    }));

    // a new unit stays out of circuit: the audio passes bit for bit
    unit.prepareToPlay (48000, 512);
    auto x = noise (2000, 3, 3.0f);
    auto b = buffer (x, x);
    run (unit, b);
    EXPECT_EQ (channel (b, 0), x);
    EXPECT_EQ (unit.getLatencySamples(), 0);
}

TEST (ZendraUnit, StateRoundTripAndValuesThatAreNotNumbers)
{
    ZendraProcessor source, restored;
    // a stored value that is not a number brings its parameter back to the default
    expectStateRoundTrip (source, restored,
                          { { "in", 1 }, { "gain", 0.8125f }, { "ceiling", 0.2f }, { "release", 0.05f }, { "auto", 1 },
                            { "character", 3 }, { "os", 3 }, { "truepeak", 0 }, { "dither", 2 } },
                          "<ZENDRA><PARAM id=\"in\" value=\"1\"/>"
                          "<PARAM id=\"gain\" value=\"nan\"/><PARAM id=\"ceiling\" value=\"inf\"/>"
                          "<PARAM id=\"os\" value=\"-inf\"/><PARAM id=\"dither\" value=\"1\"/></ZENDRA>",
                          { { "in", 1 }, { "gain", 0.5f }, { "ceiling", 0.667f }, { "os", 2 }, { "dither", 1 },
                            { "character", 0 }, { "truepeak", 1 } });

    restored.prepareToPlay (48000, 512);
    auto x = noise (4800, 5, 2.0f);
    auto b = buffer (x, x);
    run (restored, b);
    EXPECT_TRUE (allFinite (b));
    EXPECT_LE (peakOf (channel (b, 1)), ceilingFor (restored));
}

TEST (ZendraSignal, NoSampleEverPassesTheCeiling)
{
    const Settings settings[] = {
        { "defaults" },
        { "+12 dB into a 0 dBFS ceiling", -1, -1, 1.0f, 1.0f },
        { "+12 dB into -3 dBFS", -1, -1, 1.0f, 0.0f },
        { "1x, no true peak", 0, -1, 1.0f },
        { "2x", 1, -1, 1.0f },
        { "8x PUNCH, fastest release", 3, 1, 1.0f, -1, 0.0f },
        { "GLUE, slowest release", -1, 2, 1.0f, -1, 1.0f },
        { "LOUD, auto release", -1, 3, 1.0f, -1, -1, 1 },
        { "true peak off, 16-bit dither", -1, -1, 1.0f, 1.0f, -1, -1, 0, 1 },
        { "24-bit dither at 0 dBFS", -1, -1, 0.8f, 1.0f, -1, -1, -1, 2 },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : settings)
        {
            std::vector<std::vector<float>> signals;
            for (double f : sineRates)
                signals.push_back (sine ((int) rate / 4, f));
            signals.push_back (noise ((int) rate / 4, 11));
            for (size_t i = 0; i < signals.size(); ++i)
            {
                auto unit = zendra (s, rate);
                const float ceiling = ceilingFor (*unit);
                const auto y = limit (*unit, signals[i]);
                EXPECT_LE (peakOf (y), ceiling) << s.label << " at " << rate << " Hz, signal " << i;
                EXPECT_GT (peakOf (y), 0.25f * ceiling) << s.label << ", signal " << i;
            }
        }
}

TEST (ZendraSignal, TruePeakHeldWithTheDetectorOn)
{
    // Read by the detector at the unit's own factor, the output's peaks between samples stay
    // under the ceiling for sines up to near half the rate and for full-scale noise.
    const Settings settings[] = {
        { "2x CLEAR", 1, 0, 1.0f },
        { "4x CLEAR", 2, 0, 1.0f },
        { "8x CLEAR", 3, 0, 1.0f },
        { "4x PUNCH, auto", 2, 1, 1.0f, -1, -1, 1 },
        { "8x PUNCH", 3, 1, 0.8f },
        { "4x GLUE", 2, 2, 1.0f },
        { "8x LOUD", 3, 3, 1.0f },
        { "4x defaults" },
    };
    for (const auto& s : settings)
    {
        std::vector<std::vector<float>> signals;
        for (double f : sineRates)
            signals.push_back (sine (24000, f));
        signals.push_back (noise (24000, 12));
        for (size_t i = 0; i < signals.size(); ++i)
        {
            auto unit = zendra (s);
            const auto y = limit (*unit, signals[i]);
            const int factor = 1 << (int) raw (*unit, "os");
            EXPECT_LE (detectorPeak (y, factor), ceilingFor (*unit) * 1.000001f) << s.label << ", signal " << i;
        }
    }

    // Measured apart from the unit, with a much finer reconstruction: at 8x sines up to 0.3 of
    // the rate stay under the ceiling, at 4x those up to a tenth of it.
    struct Row { int os; double highest; };
    for (const auto& r : { Row { 3, 0.3 }, Row { 2, 0.1 } })
        for (double f : { 0.004, 0.0213, 0.05, 0.1011, 0.1533, 0.2017, 0.2519, 0.3013 })
        {
            if (f > r.highest + 0.01)
                continue;
            for (float character : { 0.0f, 1.0f })
            {
                auto unit = zendra ({ "", (float) r.os, character, 1.0f });
                const auto y = limit (*unit, sine (12000, f));
                EXPECT_LE (referenceTruePeak (y), ceilingFor (*unit)) << (1 << r.os) << "x at " << f << " of the rate";
            }
        }
}

TEST (ZendraSignal, DelayOfAnImpulse)
{
    struct Row { double rate; int lookahead; };
    const Row rows[] = { { 4000, 12 },   { 8000, 12 },   { 22050, 33 },   { 32000, 48 },
                         { 44100, 66 },  { 48000, 72 },  { 88200, 132 },  { 96000, 144 }, { 192000, 288 } };
    for (const auto& r : rows)
        for (int os = 0; os < 4; ++os)
            for (int tp = 0; tp < 2; ++tp)
            {
                auto unit = zendra ({ "", (float) os, -1, -1, -1, -1, -1, (float) tp }, r.rate);
                std::vector<float> x (1200, 0.0f);
                x[100] = 0.05f;
                const auto y = limit (*unit, x, 256);
                const int expected = r.lookahead + (tp == 1 && os > 0 ? 16 : 0);
                const int at = firstAbove (y, 0.0f);
                EXPECT_EQ (at - 100, expected) << r.rate << " Hz, " << (1 << os) << "x, true peak " << tp;
                EXPECT_FLOAT_EQ (y[(size_t) at], 0.05f * std::pow (10.0f, 3.0f / 20.0f));
                EXPECT_EQ (firstAbove ({ y.begin() + at + 1, y.end() }, 0.0f), -1);
                EXPECT_EQ (unit->getLatencySamples(), 0);
            }
}

TEST (ZendraSignal, RealDelayAtTheCommonRatesWhileTheReportedLatencyStaysZero)
{
    // At its defaults (4x, true peak on) the unit delays its output by the lookahead plus the
    // detector's 16 samples, and tells the host 0.
    struct Row { double rate; int delay; };
    for (const auto& r : { Row { 44100, 82 }, Row { 48000, 88 } })
    {
        auto unit = zendra ({ "defaults" }, r.rate);
        // a full-scale burst: it comes out limited to the ceiling, the same number of samples late
        std::vector<float> x (4000, 0.0f);
        for (int k = 1000; k < 3000; ++k)
            x[(size_t) k] = (k % 2 == 0 ? 1.0f : -1.0f) * 0.999f;
        const auto y = limit (*unit, x);
        const int at = firstAbove (y, 0.0f);
        EXPECT_EQ (at - 1000, r.delay) << r.rate;
        EXPECT_LE (peakOf (y), ceilingFor (*unit));
        EXPECT_EQ (unit->getLatencySamples(), 0);
        std::printf ("ZENDRA delay at %.0f Hz: %d samples (%.3f ms); reported latency %d\n", r.rate, at - 1000,
                     1000.0 * (at - 1000) / r.rate, unit->getLatencySamples());
    }
}

TEST (ZendraSignal, DelayFollowsTheSwitchesAtTheNextBlock)
{
    // One impulse per block; the switches change between blocks.
    struct Step { float os, truePeak; int delay; };
    const Step steps[] = { { 2, 1, 88 }, { 1, 1, 88 }, { 3, 1, 88 }, { 0, 1, 72 }, { 2, 1, 88 },
                           { 2, 0, 72 }, { 3, 0, 72 }, { 3, 1, 88 }, { 1, 1, 88 } };
    auto unit = zendra ({ "defaults" });
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    int impulse = 0;
    for (const auto& s : steps)
    {
        set (*unit, "os", s.os);
        set (*unit, "truepeak", s.truePeak);
        audio.clear();
        audio.setSample (0, 10, 0.05f);
        unit->processBlock (audio, midi);
        out.insert (out.end(), audio.getReadPointer (0), audio.getReadPointer (0) + 512);
        const int at = firstAbove ({ out.begin() + impulse * 512 + 11, out.end() }, 0.0f);
        EXPECT_EQ (at + 1, s.delay) << "step " << impulse;
        ++impulse;
    }
}

TEST (ZendraSignal, GainComesDownWithinTheLookaheadBeforeASpike)
{
    // A low, steady level with one spike; without true-peak detection the gain starts to fall
    // exactly one lookahead before the delayed spike, and has gone 99.3 % of its way by then.
    for (double rate : { 44100.0, 48000.0 })
    {
        auto unit = zendra ({ "", 0 }, rate);
        const int lookahead = (int) (rate * 0.0015);
        std::vector<float> x (3000, 0.1f);
        x[1500] = 2.0f;
        const auto y = limit (*unit, x);

        const float drive = std::pow (10.0f, 3.0f / 20.0f);
        std::vector<float> gain (y.size(), 1.0f);
        for (size_t k = (size_t) lookahead; k < y.size(); ++k)
            gain[k] = y[k] / (x[k - (size_t) lookahead] * drive);

        int firstFall = -1;
        for (size_t k = (size_t) lookahead; k < y.size(); ++k)
            if (gain[k] < 0.9999f)
            {
                firstFall = (int) k;
                break;
            }
        const int spikeOut = 1500 + lookahead;
        EXPECT_EQ (spikeOut - firstFall, lookahead) << rate;

        const float target = 0.98855f * ceilingFor (*unit) / (2.0f * drive);
        const float covered = (1.0f - gain[(size_t) spikeOut]) / (1.0f - target);
        EXPECT_GE (covered, 0.993f) << rate;
        EXPECT_LE (covered, 1.0f) << rate;
        EXPECT_LE (std::abs (y[(size_t) spikeOut]), ceilingFor (*unit));
    }
}

TEST (ZendraSignal, SteadyLevels)
{
    // A constant input, faded in over 0.2 s, after two seconds: passed with the input gain below the limiter's
    // threshold (0.1 dB under the ceiling, 0.3 dB for LOUD), held at the threshold above it;
    // LOUD first shapes the level with its soft saturation.
    struct Row { Settings s; float in, out; };
    const Row rows[] = {
        { { "quiet" }, 0.1f, 0.1412538f },
        { { "loud" }, 0.9f, 0.8811476f },
        { { "loud, negative" }, -0.9f, -0.8811476f },
        { { "-6 dB gain", -1, -1, 0.0f }, 0.9f, 0.4510685f },
        { { "+12 dB gain", -1, -1, 1.0f }, 0.3f, 0.8811476f },
        { { "-3 dBFS ceiling", -1, -1, -1, 0.0f }, 0.9f, 0.6998398f },
        { { "0 dBFS ceiling", -1, -1, -1, 1.0f }, 0.9f, 0.98855f },
        { { "PUNCH", -1, 1 }, 0.9f, 0.8811476f },
        { { "GLUE", -1, 2 }, 0.9f, 0.8811476f },
        { { "LOUD, below", -1, 3 }, 0.2f, 0.3881181f },
        { { "LOUD, above", -1, 3 }, 0.9f, 0.8611367f },
        { { "1x", 0 }, 0.9f, 0.8811476f },
    };
    for (const auto& r : rows)
    {
        auto unit = zendra (r.s);
        std::vector<float> x (96000, r.in);
        for (int k = 0; k < 9600; ++k)
            x[(size_t) k] *= (float) k / 9600.0f;
        const auto y = limit (*unit, x);
        // (a 32-bit one-pole release stalls up to about 1e-4 short of its target)
        EXPECT_NEAR (y.back(), r.out, 3.0e-4f) << r.s.label;
    }
}

TEST (ZendraSignal, ReleaseOfEachCharacter)
{
    // After a long burst the gain recovers toward 1 on a one-pole curve of h samples, where h is
    // the release (10^(3x) ms, or 90 ms with auto) times the character's factor; GLUE averages
    // that with a stage three times as slow. The table gives the remaining reduction h samples on.
    const float glueRatio = 0.5f * (std::exp (-1.0f) + std::exp (-1.0f / 3.0f));
    struct Row { Settings s; double ms; float ratio; };
    const Row rows[] = {
        { { "CLEAR, default release", 0, 0 }, 119.9, std::exp (-1.0f) },
        { { "CLEAR, 10 ms", 0, 0, -1, -1, 1.0f / 3.0f }, 10.0, std::exp (-1.0f) },
        { { "CLEAR, 1 s", 0, 0, -1, -1, 1.0f }, 1000.0, std::exp (-1.0f) },
        { { "PUNCH, 100 ms", 0, 1, -1, -1, 2.0f / 3.0f }, 45.0, std::exp (-1.0f) },
        { { "GLUE, 100 ms", 0, 2, -1, -1, 2.0f / 3.0f }, 190.0, glueRatio },
    };
    for (const auto& r : rows)
    {
        auto unit = zendra (r.s);
        const int burst = 24000, after = 150000;
        std::vector<float> x ((size_t) (burst + after), 0.01f);
        for (int k = 0; k < burst; ++k)
            x[(size_t) k] = 0.9f;
        const auto y = limit (*unit, x);

        const float drive = std::pow (10.0f, 3.0f / 20.0f);
        const auto reduction = [&] (int k) { return 1.0f - y[(size_t) k] / (0.01f * drive); };
        const int start = burst + 72 + 73 + 10;   // the burst has left the output and the window
        const int h = (int) std::lround (r.ms * 48.0);
        EXPECT_NEAR (reduction (start + h) / reduction (start), r.ratio, 0.01f) << r.s.label;
    }

    // The automatic release follows the reduction: 90 ms while it is 8 dB or more (here 12 dB
    // after the burst), 350 ms once it is nearly gone.
    auto unit = zendra ({ "auto", 0, 0, 1.0f, -1, -1, 1 });
    std::vector<float> x (24000 + 240000, 0.01f);
    for (int k = 0; k < 24000; ++k)
        x[(size_t) k] = 0.9f;
    const auto y = limit (*unit, x);
    const float drive = std::pow (10.0f, 12.0f / 20.0f);
    const auto reduction = [&] (int k) { return 1.0f - y[(size_t) k] / (0.01f * drive); };
    const int start = 24000 + 72 + 73 + 10;
    EXPECT_GT (-20.0f * std::log10 (1.0f - reduction (start)), 11.5f);
    EXPECT_NEAR (reduction (start + 480) / reduction (start), std::exp (-10.0f / 90.0f), 0.003f);

    int late = start;
    while (reduction (late) > 0.01f)
        ++late;
    EXPECT_NEAR (reduction (late + 16800) / reduction (late), std::exp (-1.0f), 0.01f);
}

TEST (ZendraSignal, DitherStaysWithinItsStepAlsoInSilence)
{
    struct Row { float dither; float step; };
    const Row rows[] = { { 0, 0.0f }, { 1, 1.0f / 32768.0f }, { 2, 1.0f / 8388608.0f } };
    for (const auto& r : rows)
    {
        // silence: the noise alone, high-passed, never beyond one step
        auto quiet = zendra ({ "", -1, -1, -1, -1, -1, -1, -1, r.dither });
        const auto y = limit (*quiet, std::vector<float> (48000, 0.0f));
        EXPECT_LE (peakOf (y), r.step) << r.dither;
        if (r.step > 0)
        {
            EXPECT_GT (peakOf (y), 0.5f * r.step) << r.dither;
            int nonZero = 0;
            for (float v : y)
                nonZero += v != 0.0f;
            EXPECT_GT (nonZero, 47000) << r.dither;
        }
        else
        {
            EXPECT_EQ (peakOf (y), 0.0f);
        }

        // a loud signal: within one step of the undithered output, and still clamped
        auto plain = zendra ({ "", -1, -1, 1.0f, 1.0f });
        auto dithered = zendra ({ "", -1, -1, 1.0f, 1.0f, -1, -1, -1, r.dither });
        const auto x = noise (48000, 4);
        const auto a = limit (*plain, x);
        const auto b = limit (*dithered, x);
        float most = 0.0f;
        for (size_t k = 0; k < a.size(); ++k)
            most = std::max (most, std::abs (a[k] - b[k]));
        EXPECT_LE (most, r.step) << r.dither;
        EXPECT_LE (peakOf (b), 1.0f);
    }
}
