// The tube unit's signal path, its voices and its filter designs.
#include "GorvelTubeTesting.h"

#include <gtest/gtest.h>
#include <complex>

using namespace vzdtest::gorvel;
using gtui::GorvelTubeProcessor;

namespace
{
    // Gives the largest absolute sample over all channels in [start, end). An end of -1 means the
    // buffer's end, and an empty range gives 0.
    float peakOf (const juce::AudioBuffer<float>& b, int start = 0, int end = -1)
    {
        if (end < 0)
            end = b.getNumSamples();
        float peak = 0.0f;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = start; k < end; ++k)
                peak = std::max (peak, std::abs (b.getSample (c, k)));
        return peak;
    }

    // ASSERT inside a void helper only returns from the helper, so the calling test goes on even
    // if a layout is refused.
    void mono (GorvelTubeProcessor& unit)
    {
        ASSERT_TRUE (unit.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
        ASSERT_TRUE (unit.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
    }

    // The magnitude of a biquad's response at f.
    double magnitude (const gtui::Biquad& q, double rate, double f)
    {
        // Evaluates H at z⁻¹ = e^(-jω), with ω = 2π·f/rate and a0 taken as 1. At f = 0 this is
        // |b0+b1+b2| / |1+a1+a2|.
        const auto z = std::polar (1.0, -6.283185307179586 * f / rate);
        return std::abs ((q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z));
    }

    // A gain of 0.5 gives about -6.02 dB.
    double db (double gain) { return 20.0 * std::log10 (gain); }
}

//==============================================================================
TEST (GorvelTubeSignal, SilenceStaysSilentAtDefaults)
{
    // Exactly zero is required: no noise, DC or denormal residue at default settings.
    for (double rate : { 44100.0, 48000.0 })
    {
        auto unit = make (rate, 512);
        juce::AudioBuffer<float> buffer (2, 48000);
        buffer.clear();
        run (*unit, buffer, 512);
        EXPECT_EQ (peakOf (buffer), 0.0f) << rate;
    }
}

TEST (GorvelTubeSignal, PowerOffIsTheInputDelayedByTheLatency)
{
    struct Case { double rate; int block; bool heavy; bool mono; };
    // The rates run from 8 to 192 kHz. The block sizes include 333 and 100, which split the signal
    // unevenly. Heavy means every stage is on, and mono runs one-channel buses.
    const Case cases[] = {
        { 48000, 512, false, false }, { 44100, 333, true, false }, { 96000, 1024, true, false },
        { 48000, 100, true, true },   { 8000, 64, false, true },   { 192000, 4096, true, false },
    };
    for (const auto& c : cases)
    {
        auto unit = make (c.rate, c.block, [&] (GorvelTubeProcessor& u)
        {
            if (c.mono)
                mono (u);
            if (c.heavy)
                everyStageOn (u);
            set (u, "power", 0);
        });
        const int latency = unit->getLatencySamples();
        ASSERT_GT (latency, 0);

        const auto in = signal (c.mono ? 1 : 2, (int) c.rate, c.rate);
        auto out = in;
        run (*unit, out, c.block);

        // exact stops both loops at the first mismatch, so one failure doesn't log a message for
        // every sample.
        bool exact = true;
        for (int ch = 0; ch < in.getNumChannels() && exact; ++ch)
            for (int k = 0; k < in.getNumSamples() && exact; ++k)
            {
                // The output must be zero for the first latency samples and then match the input
                // shifted by latency, bit for bit.
                const float want = k < latency ? 0.0f : in.getSample (ch, k - latency);
                exact = out.getSample (ch, k) == want;
                EXPECT_EQ (out.getSample (ch, k), want) << c.rate << " Hz, block " << c.block << ", sample " << k;
            }
    }
}

TEST (GorvelTubeSignal, SwitchingThePowerOffLeavesOnlyTheDelayedInput)
{
    auto unit = make (48000, 512, everyStageOn);
    const int latency = unit->getLatencySamples();
    auto in = signal (2, 48000, 48000);
    auto out = in;
    juce::MidiBuffer midi;

    // The first half second is processed as one 24000-sample block over the buffer's memory; power
    // is then switched off and the rest runs in 512-sample blocks.
    juce::AudioBuffer<float> first (out.getArrayOfWritePointers(), 2, 0, 24000);
    unit->processBlock (first, midi);
    set (*unit, "power", 0);
    juce::AudioBuffer<float> rest (out.getArrayOfWritePointers(), 2, 24000, 24000);
    // The check below starts at 24000 + 4800 + 512: 4800 samples is 100 ms at 48 kHz, plus one
    // block of slack.
    run (*unit, rest, 512);

    // within 100 ms (the power ramp, then the mixer's own) only the dry signal is left
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 24000 + 4800 + 512; k < 48000; ++k)
            ASSERT_EQ (out.getSample (ch, k), in.getSample (ch, k - latency)) << k;
    // 100 samples after the switch the output still differs from the delayed input.
    EXPECT_NE (out.getSample (0, 24000 + 100), in.getSample (0, 24000 + 100 - latency)) << "faded, not switched";
}

TEST (GorvelTubeSignal, TubeChangeCrossfadesForTwentyMilliseconds)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto unit = make (rate, 64);
        // For example, 0.02 × 48000 = 960 samples, 0.02 × 44100 = 882, and 0.02 × 8000 = 160.
        const int length = (int) std::lround (0.02 * rate);
        EXPECT_EQ (unit->getCrossfadeLength(), length) << rate;

        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        const auto step = [&] { block.clear(); unit->processBlock (block, midi); };

        step();
        set (*unit, "tube", 4);   // EL84
        int processed = 0;
        // Silent 64-sample blocks run until the current tube changes, capped at ten crossfade
        // lengths so a stuck fade ends the loop.
        while (unit->getCurrentTube() == 0 && processed < 10 * length)
        {
            step();
            processed += 64;
        }
        EXPECT_EQ (unit->getCurrentTube(), 4) << rate;
        // the voices swap in the sub-block where the countdown runs out
        EXPECT_GE (processed, length) << rate;
        EXPECT_LT (processed - 64, length) << rate;
        EXPECT_EQ (unit->getCrossfadeRemaining(), 0);
    }
}

TEST (GorvelTubeSignal, ASecondChangeDuringACrossfadeWaitsForItsEnd)
{
    auto unit = make (48000, 64);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    const auto step = [&] { block.clear(); unit->processBlock (block, midi); };

    set (*unit, "tube", 4);   // EL84
    step();
    // One 64-sample block into a 960-sample fade leaves 896.
    EXPECT_EQ (unit->getCrossfadeRemaining(), 960 - 64);
    set (*unit, "tube", 5);   // 6V6, asked for meanwhile
    // 13 more blocks take 832 samples, leaving 64; the tube is still 0, and the pending request
    // for tube 5 doesn't restart the fade.
    for (int i = 0; i < 13; ++i)
        step();
    EXPECT_EQ (unit->getCurrentTube(), 0);
    EXPECT_EQ (unit->getCrossfadeRemaining(), 64);
    step();
    EXPECT_EQ (unit->getCurrentTube(), 4) << "the first change completes as asked";
    EXPECT_EQ (unit->getCrossfadeRemaining(), 0);

    step();
    // The second fade starts in the next block; 14 more blocks use up its remaining 896 samples.
    EXPECT_EQ (unit->getCrossfadeRemaining(), 960 - 64) << "then the second one starts";
    for (int i = 0; i < 14; ++i)
        step();
    EXPECT_EQ (unit->getCurrentTube(), 5);
}

TEST (GorvelTubeSignal, ChangesWhilePlayingMakeNoStep)
{
    // A low sine and a high one: a switch without a ramp or a crossfade would jump.
    struct Case { const char* id; float from, to; };
    const Case cases[] = {
        { "tube", 0, 4 }, { "tube", 4, 3 }, { "load", 1, 2 }, { "load", 2, 0 }, { "load", 0, 1 },
        { "hype", 0, 1 }, { "power", 1, 0 }, { "mix", 100, 0 }, { "input", 0, 12 },
    };
    for (const auto& c : cases)
    {
        // The starting value is set before processing, so the unit begins settled at from.
        auto unit = make (48000, 256, [&] (GorvelTubeProcessor& u) { set (u, c.id, c.from); });
        // 188 blocks of 256 samples is about one second at 48 kHz, and the change lands at the
        // start of block 94.
        const int n = 256 * 188, change = 256 * 94;
        juce::AudioBuffer<float> buffer (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < n; ++k)
                buffer.setSample (ch, k, (float) (0.5 * std::sin (6.283185307179586 * 80.0 * k / 48000.0)
                                                  + 0.05 * std::sin (6.283185307179586 * 4000.0 * k / 48000.0)));

        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += 256)
        {
            if (start == change)
                set (*unit, c.id, c.to);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 256);
            unit->processBlock (view, midi);
        }

        const auto maxStep = [&] (int from, int to)
        {
            float m = 0.0f;
            for (int k = from + 1; k < to; ++k)
                m = std::max (m, std::abs (buffer.getSample (0, k) - buffer.getSample (0, k - 1)));
            return m;
        };
        // The largest sample-to-sample step on channel 0 is measured over 250 ms before the
        // change, 100 ms after it, and the last 250 ms. The limit uses the larger of the before
        // and after steps, because settings like mix 100 to 0 change the steady level.
        const float before = maxStep (change - 12000, change);
        const float during = maxStep (change, change + 4800);
        const float after = maxStep (n - 12000, n);
        // Shows that signal really reached the output, so a silent unit can't pass.
        EXPECT_GT (before, 0.0f);
        EXPECT_LT (during, 1.2f * std::max (before, after)) << c.id << " " << c.from << " -> " << c.to
                                                             << ": " << before << " " << during << " " << after;
    }
}

TEST (GorvelTubeSignal, NonFiniteInputIsTreatedAsSilence)
{
    for (bool heavy : { false, true })
    {
        const auto setUp = [heavy] (GorvelTubeProcessor& u) { if (heavy) everyStageOn (u); };
        auto withBad = make (48000, 512, setUp);
        auto withZeros = make (48000, 512, setUp);

        auto bad = signal (2, 24000, 48000);
        auto zeros = bad;
        const float nasty[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
        int i = 0;
        // Each of the eight bad samples takes the next of NaN, +inf and -inf in turn; the same
        // positions hold 0 in the twin buffer.
        for (int k : { 100, 101, 5000, 9000 })
            for (int c = 0; c < 2; ++c)
            {
                bad.setSample (c, k, nasty[(i++) % 3]);
                zeros.setSample (c, k, 0.0f);
            }
        for (int k = 12000; k < 12512; ++k)   // a whole block of NaN in one channel
        {
            bad.setSample (1, k, std::numeric_limits<float>::quiet_NaN());
            zeros.setSample (1, k, 0.0f);
        }

        run (*withBad, bad, 512);
        run (*withZeros, zeros, 512);
        EXPECT_TRUE (allFinite (bad)) << heavy;
        // Bit-identical output means a bad sample acts exactly like 0 and leaves nothing behind in
        // filter or oversampler state.
        EXPECT_TRUE (identical (bad, zeros)) << heavy;
        // The last 4000 samples must still carry signal, so processing resumes after the bad
        // samples.
        EXPECT_GT (peakOf (bad, 20000, 24000), 0.01f) << "the unit goes on working";
    }
}

TEST (GorvelTubeSignal, ParameterValuesThatAreNotNumbersPlayAsTheirDefaults)
{
    // A host may hand a parameter anything; the unit then plays that parameter's default.
    auto odd = make (48000, 512);
    auto plain = make (48000, 512);
    for (const char* id : { "input", "saturation", "air", "mix", "output" })
        param (*odd, id).setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    auto a = signal (2, 24000, 48000);
    auto b = a;
    run (*odd, a, 512);
    run (*plain, b, 512);
    EXPECT_TRUE (allFinite (a));
    // Identical output shows that NaN plays exactly as the default, not as either end of the
    // range.
    EXPECT_TRUE (identical (a, b));
}

TEST (GorvelTubeSignal, EveryRateFrom8To192kHzStaysFiniteAndSettles)
{
    const double rates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    // The settings are defaults, every stage on, everything at its top (both gains +24 dB, source
    // PIANO, load AMP), and program 4 with source DRUMS option 2.
    const std::function<void (GorvelTubeProcessor&)> settings[] = {
        [] (GorvelTubeProcessor&) {},
        everyStageOn,
        [] (GorvelTubeProcessor& u)
        {
            everyStageOn (u);
            set (u, "input", 24);
            set (u, "output", 24);
            set (u, "saturation", 100);
            set (u, "air", 100);
            set (u, "fatter", 100);
            set (u, "mix", 100);
            set (u, "source", 3);
            set (u, "load", 1);
        },
        [] (GorvelTubeProcessor& u) { u.setCurrentProgram (4); set (u, "source", 5); set (u, "subsource", 2); },
    };

    for (double rate : rates)
        for (size_t s = 0; s < std::size (settings); ++s)
        {
            auto unit = make (rate, 480, settings[s]);
            // One second of signal followed by one second of silence.
            const int loud = (int) rate, quiet = (int) rate;
            auto buffer = signal (2, loud + quiet, rate, 1.0f, 0.05 * rate);
            for (int c = 0; c < 2; ++c)
                buffer.clear (c, loud, quiet);

            juce::MidiBuffer midi;
            for (int start = 0; start < loud + quiet; start += 480)
            {
                // In the block at the half second, the tube is set to s % 6, which gives tubes 0
                // to 3 for the four settings.
                if (start >= loud / 2 && start < loud / 2 + 480)
                    set (*unit, "tube", (float) (s % 6));   // a change of tube while it plays
                // The last view is shorter when the length isn't a multiple of 480. At 11025 Hz,
                // 22050 samples give 45 full blocks and 450 left over.
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (480, loud + quiet - start));
                unit->processBlock (view, midi);
            }

            ASSERT_TRUE (allFinite (buffer)) << rate << " Hz, setting " << s;
            EXPECT_LT (peakOf (buffer), 64.0f) << rate << " Hz, setting " << s;
            // The second half of the silence must stay below 1e-3, so the tail dies away within
            // half a second.
            EXPECT_LT (peakOf (buffer, loud + quiet / 2), 1.0e-3f) << rate << " Hz, setting " << s << ": the tail dies away";
        }
}

TEST (GorvelTubeSignal, SourceVoicings)
{
    const auto same = [] (const gtui::GorvelSourceVoicing& a, const gtui::GorvelSourceVoicing& b)
    {
        // memcmp compares raw bytes, so two voicings count as the same only when every field holds
        // identical bits.
        return std::memcmp (&a, &b, sizeof (a)) == 0;
    };

    for (int option = 0; option < 4; ++option)
    {
        // Source 0 is INPUT; every option of it must carry zero filtering, blend and trim.
        const auto v = gtui::getSourceVoicing (0, option);
        EXPECT_TRUE (v.highPassHz == 0 && v.lowShelfDb == 0 && v.peakDb == 0 && v.highShelfDb == 0
                     && v.lowPassBlend == 0 && v.trimDb == 0) << "INPUT leaves the signal alone, option " << option;
    }
    // MIX option 3 equals option 1, and GUITAR option 3 equals option 2. GUITAR's options 1 and 2
    // differ.
    EXPECT_TRUE (same (gtui::getSourceVoicing (6, 3), gtui::getSourceVoicing (6, 1)));
    EXPECT_TRUE (same (gtui::getSourceVoicing (1, 3), gtui::getSourceVoicing (1, 2)));
    EXPECT_FALSE (same (gtui::getSourceVoicing (1, 1), gtui::getSourceVoicing (1, 2)));
    // Each pair of VOCALS options must differ.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE (same (gtui::getSourceVoicing (4, a), gtui::getSourceVoicing (4, b))) << "VOCALS " << a << " " << b;

    const auto row = gtui::getSourceVoicing (2, 2);   // BASS with the cable low-pass
    EXPECT_FLOAT_EQ (row.highPassHz, 30);
    EXPECT_FLOAT_EQ (row.lowShelfHz, 120);
    EXPECT_FLOAT_EQ (row.lowShelfDb, 2);
    EXPECT_FLOAT_EQ (row.peakDb, -1);
    EXPECT_FLOAT_EQ (row.lowPassHz, 3400);
    EXPECT_FLOAT_EQ (row.lowPassQ, 1.3f);
    EXPECT_FLOAT_EQ (row.lowPassBlend, 1);
    EXPECT_FLOAT_EQ (row.trimDb, -0.8f);

    // Through the unit: an option a source does not offer sounds like its last one; the
    // options of a source that has them sound different.
    const auto render = [] (int source, int option)
    {
        auto unit = make (48000, 512, [&] (GorvelTubeProcessor& u) { set (u, "source", (float) source); set (u, "subsource", (float) option); });
        auto b = signal (2, 24000, 48000, 0.3f, 3000.0);
        run (*unit, b, 512);
        return b;
    };
    // render builds a fresh unit for each call, so the comparisons hold only the source and option
    // apart.
    EXPECT_TRUE (identical (render (0, 3), render (0, 0)));
    EXPECT_TRUE (identical (render (6, 3), render (6, 1)));
    EXPECT_FALSE (identical (render (4, 3), render (4, 2)));
    EXPECT_FALSE (identical (render (4, 0), render (0, 0)));
}

TEST (GorvelTubeSignal, AChangeOfSourceFadesTheNewVoicingIn)
{
    auto unit = make (48000, 64);
    auto reference = make (48000, 64);
    auto a = signal (2, 9600, 48000, 0.3f, 3000.0);
    auto b = a;
    run (*unit, a, 64);
    run (*reference, b, 64);
    // Both units have run the same 9600 samples and must still agree before only one of them
    // changes source.
    ASSERT_TRUE (identical (a, b));

    set (*unit, "source", 4);   // VOCALS: presence peak and high-pass
    auto next = signal (2, 4800, 48000, 0.3f, 3000.0, 2);
    auto ref = next;
    run (*unit, next, 64);
    run (*reference, ref, 64);
    const auto differenceAt = [&] (int k) { return std::abs (next.getSample (0, k) - ref.getSample (0, k)); };
    float early = 0.0f, late = 0.0f;
    for (int k = 0; k < 16; ++k) early = std::max (early, differenceAt (k));
    for (int k = 3000; k < 4800; ++k) late = std::max (late, differenceAt (k));
    EXPECT_GT (late, 0.005f);
    // The largest difference over the first 16 samples must stay under a fifth of the later one,
    // so the new voicing fades in rather than switching.
    EXPECT_LT (early, 0.2f * late);
}

//==============================================================================
TEST (GorvelFilters, DesignsKeepTheirShapeAndStayBelowNyquist)
{
    // A Q of 1/√2 makes the low-pass and high-pass half-power, -3.0103 dB, at their corner.
    const double q = 0.70710678118654752;
    struct Case { const char* what; std::function<void (gtui::Biquad&, double rate, double f)> design;
                  double f, probe, wantDb; };
    // Each case designs at 48 kHz and probes one frequency. The peak must reach its 1.5 dB at its
    // centre. Each shelf must give its full gain at one end and 0 dB at the other, and the high
    // shelf is probed at 24000 Hz, Nyquist.
    const Case cases[] = {
        { "low-pass passes DC",     [&] (auto& b, double r, double f) { gtui::designLowPass (b, r, f, q); },       1000, 0, 0 },
        { "low-pass at its corner", [&] (auto& b, double r, double f) { gtui::designLowPass (b, r, f, q); },       1000, 1000, -3.0103 },
        { "high-pass at its corner",[&] (auto& b, double r, double f) { gtui::designHighPass (b, r, f, q); },      150, 150, -3.0103 },
        { "peak at its centre",     [&] (auto& b, double r, double f) { gtui::designPeak (b, r, f, 0.8, 1.5); },   3000, 3000, 1.5 },
        { "low shelf at DC",        [&] (auto& b, double r, double f) { gtui::designLowShelf (b, r, f, q, 3); },   120, 0, 3 },
        { "low shelf above",        [&] (auto& b, double r, double f) { gtui::designLowShelf (b, r, f, q, 3); },   120, 20000, 0 },
        { "high shelf at Nyquist",  [&] (auto& b, double r, double f) { gtui::designHighShelf (b, r, f, q, 6); },  10000, 24000, 6 },
        { "high shelf below",       [&] (auto& b, double r, double f) { gtui::designHighShelf (b, r, f, q, 6); },  10000, 0, 0 },
    };
    for (const auto& c : cases)
    {
        gtui::Biquad b;
        c.design (b, 48000, c.f);
        EXPECT_NEAR (db (magnitude (b, 48000, c.probe)), c.wantDb, 0.05) << c.what;

        // asked for more than the rate carries: designed at 0.45 of the rate, and stable
        for (double rate : { 48000.0, 8000.0 })
        {
            gtui::Biquad high, limited;
            // 30000 Hz is above Nyquist at both rates, so the design must equal one made at 0.45 ×
            // rate: 21600 or 3600 Hz.
            c.design (high, rate, 30000.0);
            c.design (limited, rate, 0.45 * rate);
            EXPECT_EQ (high.b0, limited.b0) << c.what << " at " << rate;
            EXPECT_EQ (high.a1, limited.a1) << c.what << " at " << rate;
            EXPECT_EQ (high.a2, limited.a2) << c.what << " at " << rate;
            // |a2| < 1 and |a1| < 1 + a2 is the stability triangle; both poles lie inside the unit
            // circle.
            EXPECT_LT (std::abs (high.a2), 1.0) << c.what;
            EXPECT_LT (std::abs (high.a1), 1.0 + high.a2) << c.what;
        }
    }
    EXPECT_DOUBLE_EQ (gtui::limitDesignFrequency (48000, 30000), 21600);
}

TEST (GorvelVoice, ShaperKeepsTheLevelOfAQuarterScaleSine)
{
    gtui::GorvelVoice voice;
    voice.prepareOversampler (64);
    // With tube 0 and zero saturation and hype, the shaper's drive is 0.125 and its slope 1.
    auto shaper = voice.computeShaper (0, 0);
    EXPECT_DOUBLE_EQ (shaper.drive, 0.125);
    EXPECT_DOUBLE_EQ (shaper.slope, 1.0);

    struct Case { int tube; float saturation, hype; };
    for (const auto& c : { Case { 0, 0, 0 }, Case { 0, 0.5f, 1 }, Case { 1, 0.25f, 0 }, Case { 1, 1, 1 } })
    {
        // Each case sets the tube and resets the voice, so no state carries over from the previous
        // case.
        voice.setTube (c.tube);
        voice.reset();
        const int n = 24000;
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int k = 0; k < n; ++k)
            left[(size_t) k] = right[(size_t) k] = 0.25f * (float) std::sin (6.283185307179586 * 1000.0 * k / 48000.0);
        for (int start = 0; start < n; start += 64)
        {
            float* ch[2] = { left.data() + start, right.data() + start };
            voice.process (ch, 2, 64, c.saturation, c.hype);
        }
        double sum = 0;
        for (int k = n / 2; k < n; ++k)
            sum += (double) left[(size_t) k] * left[(size_t) k];
        // A quarter-scale 1 kHz sine is processed in place in 64-sample blocks. The RMS of the
        // left channel's second half must stay 0.25/√2 ≈ 0.1768 within 0.004.
        EXPECT_NEAR (std::sqrt (sum / (n / 2)), 0.25 / std::sqrt (2.0), 0.004) << "tube " << c.tube << ", saturation " << c.saturation;
    }
}

TEST (GorvelVoice, TubesAndTheirCurves)
{
    gtui::GorvelVoice voice;
    EXPECT_EQ (voice.getTube(), 0);
    // setTube clamps: 9 becomes 5, the last tube, and -1 becomes 0.
    voice.setTube (9);
    EXPECT_EQ (voice.getTube(), 5);
    voice.setTube (-1);
    EXPECT_EQ (voice.getTube(), 0);

    for (int tube = 0; tube < gtui::numGorvelTubes; ++tube)
    {
        voice.setTube (tube);
        // The hardness is widened from float because EXPECT_DOUBLE_EQ needs the exact constant.
        // With j = 2, EL84 gives tanh 0.96403 + 0.12 × 0.03597 ≈ 0.96835.
        const double hardness = tube == 4 ? (double) 0.12f : 0.0;   // only the EL84 blends in a hard clip
        for (double j : { -3.0, -0.5, 0.2, 0.9, 2.0 })
            EXPECT_DOUBLE_EQ (voice.shaped (j), std::tanh (j) + hardness * (juce::jlimit (-1.0, 1.0, j) - std::tanh (j)))
                << gtui::gorvelTubeVoicings[tube].name << " at " << j;

        // a silent input leaves every voice silent
        voice.prepareOversampler (64);
        voice.reset();
        float left[64] {}, right[64] {};
        float* ch[2] = { left, right };
        // Twenty silent blocks at saturation 0.7 and hype 1 must leave every sample exactly zero.
        for (int i = 0; i < 20; ++i)
            voice.process (ch, 2, 64, 0.7f, 1.0f);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (left[k], 0.0f) << gtui::gorvelTubeVoicings[tube].name;
    }
}
