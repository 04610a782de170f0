// The CLASKO bus compressor: its parameters and state, the static curve with its knee and the
// AUTO ratio, the time constants and the two-stage AUTO release, the stereo link, the parallel
// mix and the side-chain high-pass.
#include "../LimiterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using forgeline::ClaskoDsp;
using forgeline::ClaskoProcessor;
using namespace vzdtest::limiter;

namespace
{
    // Each pair is a parameter id and a value in that parameter's own units, applied after the
    // processor has been prepared at 512 samples, stereo unless mono is true.
    std::unique_ptr<ClaskoProcessor> clasko (std::initializer_list<std::pair<const char*, float>> settings,
                                             double rate = 48000.0, bool mono = false)
    {
        return make<ClaskoProcessor> (rate, 512, mono, [&] (ClaskoProcessor& u)
        {
            for (auto [id, v] : settings)
                set (u, id, v);
        });
    }

    // A prepared DSP with a threshold and switches, its glides already at their targets.
    ClaskoDsp dspWith (float thresholdDb, int ratio, int attack, int release)
    {
        // Prepared at 48 kHz, so one millisecond is 48 samples in every test that uses this
        // helper.
        ClaskoDsp d;
        d.prepare (48000.0);
        d.thresholdDb = thresholdDb;
        d.ratio = ratio;
        d.attack = attack;
        d.release = release;
        // The switches are written before updateCoefficients so the coefficients are worked out
        // from them; clearing first starts the detector and the reduction from rest.
        d.clearRunningState();
        d.updateCoefficients();
        return d;
    }

    // Feeds the detector a steady level (peak and mean square of a constant) n times.
    float feed (ClaskoDsp& d, float level, int n)
    {
        float gr = 0.0f;
        // Preloading the mean-square state with level² means the detector reads the steady level
        // from the first call instead of ramping up to it; with n = 0 the loop never runs and 0 is
        // returned.
        d.detectorMs = level * level;
        for (int i = 0; i < n; ++i)
            gr = d.computeGainReduction (level, level * level);
        return gr;
    }

    // A gain of 0.5 gives about -6.02 dB; a gain of 0 gives minus infinity.
    float dbOf (float gain) { return 20.0f * std::log10 (gain); }
}

TEST (ClaskoUnit, ParametersNameAndFixedAnswers)
{
    ClaskoProcessor unit;
    EXPECT_EQ (unit.getName(), "CLASKO");
    EXPECT_EQ (unit.getStateType(), "CLASKO");
    EXPECT_EQ (unit.getLatencySamples(), 0);
    EXPECT_EQ (unit.getTailLengthSeconds(), 0.0);

    // The choice defaults are indices into their lists: ratio 1 is 2:1, attack 3 is 3 ms, release
    // 4 is AUTO and schpf 1 is 60 Hz.
    ASSERT_NO_FATAL_FAILURE (expectParameters (unit, {
        { "in", "In", 0.0f, {}, true },
        { "threshold", "Threshold", 0.6f, {}, false },
        { "ratio", "Ratio", 1.0f, { "1.5:1", "2:1", "4:1", "10:1", "AUTO" }, false },
        { "attack", "Attack", 3.0f, { "0.1", "0.3", "1", "3", "10", "30" }, false },
        { "release", "Release", 4.0f, { "0.1", "0.3", "0.6", "1.2", "AUTO" }, false },
        { "makeup", "Make-Up", 0.15f, {}, false },
        { "mix", "Mix", 1.0f, {}, false },
        { "schpf", "SC HPF", 1.0f, { "OFF", "60", "90", "150" }, false },
    }));

    // out of circuit until switched in
    unit.prepareToPlay (48000, 512);
    auto x = noise (2000, 3, 2.0f);
    auto b = buffer (x, x);
    run (unit, b);
    // The vectors are compared whole, so every sample has to come back exactly as it went in.
    EXPECT_EQ (channel (b, 1), x);
}

TEST (ClaskoUnit, StateRoundTripAndValuesThatAreNotNumbers)
{
    ClaskoProcessor source, restored;
    // In the expected values, the NaN threshold, the infinite ratio, the -inf mix and the absent
    // schpf all come back at their defaults, while in and makeup keep the values given in the XML.
    expectStateRoundTrip (source, restored,
                          { { "in", 1 }, { "threshold", 0.125f }, { "ratio", 4 }, { "attack", 0 }, { "release", 2 },
                            { "makeup", 0.75f }, { "mix", 0.3f }, { "schpf", 3 } },
                          "<clasko><PARAM id=\"in\" value=\"1\"/>"
                          "<PARAM id=\"threshold\" value=\"nan\"/><PARAM id=\"mix\" value=\"-inf\"/>"
                          "<PARAM id=\"ratio\" value=\"inf\"/><PARAM id=\"makeup\" value=\"0.5\"/></clasko>",
                          { { "in", 1 }, { "threshold", 0.6f }, { "mix", 1.0f }, { "ratio", 1 }, { "makeup", 0.5f },
                            { "schpf", 1 } });
}

TEST (ClaskoSignal, StaticCurveKneeAndAutoRatio)
{
    // A steady level `over` dB above the -16 dB threshold (side-chain filter off, no make-up),
    // after three seconds: the reduction the curve gives. AUTO's ratio is 1.5 + 0.35 dB⁻¹ of
    // overshoot, at most 10; the knee spans 3 dB either side of the threshold.
    struct Row { int ratio; float over, reduction; };
    // Inside the knee the reduction is (over + 3)² / 12 × (1 − 1/ratio), and past it over × (1 −
    // 1/ratio). For example, AUTO at 2 dB over has a ratio of 2.2, so 25/12 × 0.5455 gives 1.136;
    // at 30 dB over the ratio is capped at 10, so 30 × 0.9 gives 27.
    const Row rows[] = {
        { 4, -5.0f, 0.0f },   { 4, -3.0f, 0.0f },     { 4, -1.0f, 0.11111f }, { 4, 0.0f, 0.25f },
        { 4, 2.0f, 1.13636f }, { 4, 3.0f, 1.82353f }, { 4, 10.0f, 8.0f },      { 4, 20.0f, 17.64706f },
        { 4, 30.0f, 27.0f },  { 0, 10.0f, 3.33333f }, { 1, 10.0f, 5.0f },      { 2, 10.0f, 7.5f },
        { 3, 10.0f, 9.0f },   { 1, 0.0f, 0.375f },    { 3, 1.0f, 1.2f },
    };
    for (const auto& r : rows)
    {
        auto unit = clasko ({ { "ratio", (float) r.ratio }, { "schpf", 0 }, { "makeup", 0 } });
        // the detector reads a constant as 0.7071 (scaled RMS) + 0.5 (peak) of it
        const float level = std::pow (10.0f, (r.over - 16.0f) / 20.0f) / 1.2071f;
        // 144000 samples are three seconds at 48 kHz, which lets even the AUTO release settle.
        auto b = buffer (std::vector<float> (144000, level), std::vector<float> (144000, level));
        run (*unit, b);
        // With make-up at 0, output divided by input at the last sample is the reduction alone.
        EXPECT_NEAR (-dbOf (b.getSample (0, 143999) / level), r.reduction, 0.003f)
            << "ratio " << r.ratio << ", " << r.over << " dB over";
        // Both channels carry the same input, so the linked gain has to leave them bit-identical.
        EXPECT_EQ (b.getSample (0, 143999), b.getSample (1, 143999));
    }
}

TEST (ClaskoSignal, AttackAndReleaseTimes)
{
    // From no reduction to 7.5 dB (4:1, 10 dB over) and back, on a one-pole curve with the
    // switch's time constant.
    const float attackMs[] = { 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f };
    for (int a = 0; a < 6; ++a)
    {
        // Ratio index 2 is 4:1, and -20 dB with a -10 dBFS detector reading is 10 dB over, so the
        // target is 7.5 dB.
        auto d = dspWith (-20.0f, 2, a, 0);
        const float level = std::pow (10.0f, -10.0f / 20.0f) / 1.2071f;
        // One time constant in samples: 0.1 ms rounds 4.8 up to 5, which is why the expected
        // fraction uses n and not the unrounded count.
        const int n = (int) std::lround (attackMs[a] * 48.0f);
        const float gr = feed (d, level, n);
        EXPECT_NEAR (gr / 7.5f, 1.0f - std::exp (-(float) n / (attackMs[a] * 48.0f)), 0.005f) << attackMs[a] << " ms";
    }

    const float releaseS[] = { 0.1f, 0.3f, 0.6f, 1.2f };
    for (int r = 0; r < 4; ++r)
    {
        auto d = dspWith (-20.0f, 2, 0, r);
        const float level = std::pow (10.0f, -10.0f / 20.0f) / 1.2071f;
        // 4800 samples, or 100 ms, is more than three time constants of even the slowest 30 ms
        // attack, so the reduction sits at its target before the release starts.
        EXPECT_NEAR (feed (d, level, 4800), 7.5f, 0.01f);
        const float gr = feed (d, 0.0f, (int) std::lround (releaseS[r] * 48000.0f));
        // After one release time constant of silence, the reduction is e⁻¹ of 7.5, about 2.76 dB.
        EXPECT_NEAR (gr / 7.5f, std::exp (-1.0f), 0.005f) << releaseS[r] << " s";
        EXPECT_EQ (d.autoReleaseDb, 0.0f) << "the slow stage rests unless AUTO";
    }
}

TEST (ClaskoSignal, AutoReleaseFastAfterPeaksSlowAfterSustainedCompression)
{
    struct Row { const char* label; int release; int heldFor; double timeConstant; };
    const Row rows[] = {
        { "AUTO after a 10 ms peak", 4, 480, 0.1 },
        { "AUTO after 4 s of compression", 4, 192000, 1.2 },
        { "0.3 s after 4 s of compression", 1, 192000, 0.3 },
    };
    for (const auto& r : rows)
    {
        auto d = dspWith (-20.0f, 2, 0, r.release);
        const float level = std::pow (10.0f, -10.0f / 20.0f) / 1.2071f;
        const float held = feed (d, level, r.heldFor);
        EXPECT_NEAR (held, 7.5f, 0.02f) << r.label;
        const float after = feed (d, 0.0f, (int) std::lround (r.timeConstant * 48000.0));
        EXPECT_NEAR (after / held, std::exp (-1.0f), 0.01f) << r.label;

        // and it does reach 0
        EXPECT_EQ (feed (d, 0.0f, 48000 * 20), 0.0f) << r.label;
        EXPECT_EQ (d.gainReductionDb, 0.0f);
        EXPECT_EQ (d.autoReleaseDb, 0.0f);
    }
}

TEST (ClaskoSignal, OneSidedSignalReducesBothChannelsAlike)
{
    const int n = 48000;
    // The second argument is in cycles per sample, so 0.0123 is about 590 Hz at 48 kHz.
    const auto loud = sine (n, 0.0123, 0.9f);
    const auto quiet = sine (n, 0.0371, 0.01f);
    const std::vector<float> silence ((size_t) n, 0.0f);
    // Ratio 3 is 10:1 and attack 0 is 0.1 ms.
    const std::initializer_list<std::pair<const char*, float>> hard = { { "threshold", 0.3f }, { "ratio", 3 },
                                                                        { "attack", 0 }, { "makeup", 0.2f } };

    // the loud channel comes out the same on either side and on a mono bus; silence stays silent
    auto left = buffer (loud, silence), right = buffer (silence, loud);
    run (*clasko (hard), left);
    run (*clasko (hard), right);
    juce::AudioBuffer<float> mono (1, n);
    std::copy (loud.begin(), loud.end(), mono.getWritePointer (0));
    run (*clasko (hard, 48000.0, true), mono);
    EXPECT_EQ (channel (left, 0), channel (right, 1));
    EXPECT_EQ (channel (left, 0), channel (mono, 0));
    // The linked gain only ever multiplies the silent side, so that side stays at exactly zero.
    EXPECT_EQ (peakOf (channel (left, 1)), 0.0f);
    EXPECT_EQ (peakOf (channel (right, 0)), 0.0f);

    // with a quiet signal on the other side, every sample of both is scaled by the same gain
    for (bool loudOnLeft : { true, false })
    {
        auto b = loudOnLeft ? buffer (loud, quiet) : buffer (quiet, loud);
        const auto in = b;
        run (*clasko (hard), b);
        float leastGain = 1.0f;
        for (int k = 0; k < n; ++k)
        {
            // Near a zero crossing the output-to-input quotient loses precision, so samples where
            // either input is below 1e-3 are skipped.
            if (std::abs (in.getSample (0, k)) < 1.0e-3f || std::abs (in.getSample (1, k)) < 1.0e-3f)
                continue;
            const float g0 = b.getSample (0, k) / in.getSample (0, k);
            const float g1 = b.getSample (1, k) / in.getSample (1, k);
            // The tolerance scales with g0, so it is relative to the gain.
            ASSERT_NEAR (g0, g1, 2.0e-5f * g0) << "sample " << k;
            leastGain = std::min (leastGain, g0);
        }
        EXPECT_LT (dbOf (leastGain), -6.0f) << "the quiet side is reduced as much as the loud one";
    }
}

TEST (ClaskoSignal, MixZeroGivesBackTheInputAfterItsGlide)
{
    struct Row { const char* label; double rate; bool mono; std::initializer_list<std::pair<const char*, float>> settings; };
    const Row rows[] = {
        { "defaults", 48000, false, {} },
        { "everything hard", 48000, false, { { "threshold", 0 }, { "ratio", 3 }, { "attack", 0 }, { "release", 0 }, { "makeup", 1 } } },
        { "AUTO, mono", 44100, true, { { "threshold", 0.2f }, { "ratio", 4 }, { "makeup", 0.5f } } },
        { "8 kHz", 8000, false, { { "threshold", 0.1f }, { "schpf", 3 } } },
        { "96 kHz", 96000, false, { { "threshold", 0.1f }, { "makeup", 0.8f } } },
    };
    for (const auto& r : rows)
    {
        auto unit = clasko (r.settings, r.rate, r.mono);
        // n is one second of samples at the row's rate.
        const int n = (int) r.rate;   // half a second compressed, then mix 0 for half a second
        const auto x = noise (n, 9, 0.8f);
        juce::AudioBuffer<float> b (r.mono ? 1 : 2, n);
        for (int c = 0; c < b.getNumChannels(); ++c)
            std::copy (x.begin(), x.end(), b.getWritePointer (c));
        const auto in = b;

        // These views point into b's own memory, so processing the two halves in turn writes the
        // result back into b.
        juce::AudioBuffer<float> first (b.getArrayOfWritePointers(), b.getNumChannels(), 0, n / 2);
        run (*unit, first);
        set (*unit, "mix", 0);
        juce::AudioBuffer<float> second (b.getArrayOfWritePointers(), b.getNumChannels(), n / 2, n - n / 2);
        run (*unit, second);

        // At 48 kHz the glide is expected to be over by sample 24000 + 14400 = 38400.
        const int glideEnd = n / 2 + (int) (0.3 * r.rate);
        // Five milliseconds after mix is set to 0, the output must still differ from the input,
        // which shows the change is gradual.
        EXPECT_NE (b.getSample (0, n / 2 + (int) (0.005 * r.rate)), in.getSample (0, n / 2 + (int) (0.005 * r.rate)))
            << r.label << ": the mix glides";
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = glideEnd; k < n; ++k)
                ASSERT_EQ (b.getSample (c, k), in.getSample (c, k)) << r.label << ", channel " << c << ", sample " << k;
    }
}

TEST (ClaskoSignal, MixBlendsTheDryAndTheCompressedSignal)
{
    const auto x = noise (48000, 2, 0.7f);
    std::vector<std::vector<float>> out;
    for (float mix : { 0.0f, 0.5f, 1.0f })
    {
        auto unit = clasko ({ { "threshold", 0.2f }, { "ratio", 2 }, { "makeup", 0.4f }, { "mix", mix } });
        auto b = buffer (x, x);
        run (*unit, b);
        out.push_back (channel (b, 0));
    }
    // Only the second half is compared, once the detector has settled; separate units run the same
    // input, so the mix-0.5 output must be the mean of the dry signal and the mix-1 output.
    for (int k = 24000; k < 48000; ++k)
    {
        ASSERT_EQ (out[0][(size_t) k], x[(size_t) k]);
        ASSERT_NEAR (out[1][(size_t) k], 0.5f * (x[(size_t) k] + out[2][(size_t) k]), 2.0e-6f) << k;
    }
    // Without this check, a compressor that did nothing would pass the blend checks above.
    EXPECT_GT (std::abs (out[2][30000] - x[30000]), 1.0e-3f);
}

TEST (ClaskoSignal, SideChainHighPassKeepsTheBassFromDrivingIt)
{
    // a 40 Hz tone: the higher the side-chain corner, the less it is compressed; a 2 kHz tone
    // hardly notices the filter
    const auto bass = sine (96000, 40.0 / 48000.0, 0.5f);
    const auto mid = sine (96000, 2000.0 / 48000.0, 0.5f);
    float lastBass = -1.0f;
    float midFirst = 0.0f;
    // Corner 0 is OFF, 1 is 60 Hz, 2 is 90 Hz and 3 is 150 Hz.
    for (int corner = 0; corner < 4; ++corner)
    {
        float rms[2] {};
        int i = 0;
        for (const auto* x : { &bass, &mid })
        {
            auto unit = clasko ({ { "threshold", 0.25f }, { "ratio", 3 }, { "makeup", 0 }, { "schpf", (float) corner } });
            auto b = buffer (*x, *x);
            run (*unit, b);
            double sum = 0.0;
            // The RMS is taken over the second second only.
            for (int k = 48000; k < 96000; ++k)
                sum += (double) b.getSample (0, k) * b.getSample (0, k);
            rms[i++] = (float) std::sqrt (sum / 48000.0);
        }
        // Starting lastBass at -1 lets corner 0 pass; each higher corner must raise the bass RMS
        // by more than 0.003.
        EXPECT_GT (rms[0], lastBass + 0.003f) << "corner " << corner;
        lastBass = rms[0];
        if (corner == 0)
            midFirst = rms[1];
        // The 2 kHz tone is measured against its own reading at corner 0 and must stay within 0.1
        // dB of it.
        EXPECT_NEAR (dbOf (rms[1] / midFirst), 0.0f, 0.1f) << "corner " << corner;
    }

    // a new corner starts the filter from rest; the same corner keeps it running
    ClaskoDsp d;
    d.prepare (48000.0);
    d.schpf = 1;
    auto x = noise (512, 4);
    d.processMono (x.data(), 512);
    ASSERT_NE (d.leftZ1, 0.0f);
    // Recomputing with an unchanged corner keeps the filter's state.
    d.updateCoefficients();
    EXPECT_NE (d.leftZ1, 0.0f);
    // A different corner clears all four state values on both channels.
    d.schpf = 3;
    d.updateCoefficients();
    EXPECT_EQ (d.leftZ1, 0.0f);
    EXPECT_EQ (d.leftZ2, 0.0f);
    EXPECT_EQ (d.rightZ1, 0.0f);
    EXPECT_EQ (d.rightZ2, 0.0f);
}
