// BRISALO's audio: bypass, the ceiling, the phone check, mono buffers, empty blocks, host blocks
// larger than the prepared size (no heap), clean output at every rate from 8 to 96 kHz, the
// latency the unit reports against the delay its audio really has, and the valve fade-in.
#include "BrisaloTesting.h"
#include "support/alloc/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace vzdtest::brisalo;

namespace
{
    // Largest absolute sample across all channels, from sample from to the end. The from argument
    // lets a test skip a settling stretch.
    float peakOf (const juce::AudioBuffer<float>& b, int from = 0)
    {
        float peak = 0.0f;
        for (int c = 0; c < b.getNumChannels(); ++c)
            peak = juce::jmax (peak, b.getMagnitude (c, from, b.getNumSamples() - from));
        return peak;
    }

    float rmsOf (const juce::AudioBuffer<float>& b, int channel, int from, int length)
    {
        return b.getRMSLevel (channel, from, length);
    }

    // 6.283185307179586 is 2π, so sample k is amplitude · sin(2π · hz · k / rate). Every channel
    // gets the same wave, starting at phase 0.
    juce::AudioBuffer<float> sine (int channels, int samples, double rate, double hz, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
                b.setSample (c, k, amplitude * (float) std::sin (6.283185307179586 * hz * k / rate));
        return b;
    }

    // Compares the raw bytes with memcmp, which is stricter than ==: 0.0 and -0.0 count as
    // different. Buffers of unequal length never match.
    bool sameSamples (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
    {
        if (a.getNumSamples() != b.getNumSamples())
            return false;
        return std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB),
                            sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }

    constexpr float minusPoint3dB = 0.96605f;   // 10^(-0.3 / 20)
}

//==============================================================================
TEST (BrisaloSignal, BypassIsBitExactAndMetersTheInput)
{
    for (bool mono : { false, true })
    {
        // Bypass is tested with phoneCheck also on, so the comparison is made against active
        // processing settings.
        auto unit = make (48000, 512, [&] (brui::BrisaloProcessor& u)
        {
            if (mono)
                useMonoLayout (u);
            everythingUp (u);
            set (u, "phoneCheck", 1);
            set (u, "bypass", 1);
        });
        const auto input = signal (mono ? 1 : 2, 48000, 48000, 0.9f);
        auto output = input;
        juce::MidiBuffer midi;
        // Block sizes follow n = n % 700 + 37: 1, 38, 75 and so on, growing by 37 up to 704 and
        // then wrapping to 41. Many blocks are larger than the prepared 512, and the last block is
        // cut to what remains.
        for (int start = 0, n = 1; start < output.getNumSamples(); start += n, n = n % 700 + 37)
        {
            n = juce::jmin (n, output.getNumSamples() - start);
            // The view points into output at offset start, so processing writes straight into
            // output.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            unit->processBlock (view, midi);
            // Under bypass, each block's output meters must equal its input meters exactly. The
            // input meter must equal this block's own peak.
            EXPECT_EQ (unit->outputPeakL.load(), unit->inputPeakL.load());
            EXPECT_EQ (unit->outputPeakR.load(), unit->inputPeakR.load());
            EXPECT_EQ (unit->inputPeakL.load(), view.getMagnitude (0, 0, n));
        }
        // After all blocks, every channel must match the input bit for bit.
        for (int c = 0; c < input.getNumChannels(); ++c)
            EXPECT_TRUE (sameSamples (input, c, output, c)) << (mono ? "mono" : "stereo") << " channel " << c;
    }
}

TEST (BrisaloSignal, CeilingIsNeverExceeded)
{
    struct Setting { const char* what; std::function<void (brui::BrisaloProcessor&)> apply; };
    const Setting settings[] = {
        { "defaults", [] (brui::BrisaloProcessor&) {} },
        { "+12 dB out", [] (brui::BrisaloProcessor& u) { set (u, "outputGain", 12.0f); } },
        { "everything up", [] (brui::BrisaloProcessor& u) { everythingUp (u); } },
        { "TikTok / Reels Loud", [] (brui::BrisaloProcessor& u) { u.setCurrentProgram (15); set (u, "outputGain", 12.0f); } },
        { "everything up, phone check", [] (brui::BrisaloProcessor& u) { everythingUp (u); set (u, "phoneCheck", 1); } },
        { "half mix", [] (brui::BrisaloProcessor& u) { everythingUp (u); set (u, "mix", 0.5f); } },
    };
    // 3 rates × 6 settings × 2 levels = 36 fresh units. Each processes one second of signal, then
    // one second of a 1 kHz sine at the same level; level 4 is about +12 dBFS.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& s : settings)
            for (float level : { 1.0f, 4.0f })
            {
                auto unit = make (rate, 480, s.apply);
                auto audio = signal (2, (int) rate, rate, level, 110.0);
                auto full = sine (2, (int) rate, rate, 1000.0, level);
                run (*unit, audio, 480);
                run (*unit, full, 480);
                EXPECT_LE (peakOf (audio), minusPoint3dB) << s.what << " at " << rate << ", level " << level;
                EXPECT_LE (peakOf (full), minusPoint3dB) << s.what << " at " << rate << ", level " << level;
            }

    // without the ceiling the same settings do go over full scale
    auto open = make (48000, 480, [] (brui::BrisaloProcessor& u) { everythingUp (u); set (u, "ceilingOn", 0); });
    auto audio = signal (2, 48000, 48000, 1.0f, 110.0);
    run (*open, audio, 480);
    // With ceilingOn at 0, the same settings must go past 1.5. This shows that the bound above
    // comes from the ceiling, not from quiet settings.
    EXPECT_GT (peakOf (audio), 1.5f);
}

TEST (BrisaloSignal, CeilingCurve)
{
    // Up to 0.794, about -2 dBFS, the curve must pass values through exactly, negatives included.
    for (float v : { 0.0f, 0.1f, -0.5f, 0.794f, -0.794f })
        EXPECT_EQ (brui::ceilingClip (v), v);
    float previous = 0.794f;
    // About 75 points, each ×1.1 larger than the last, from 0.8 to 1000. At each one the curve
    // must rise or hold, stay at or under 0.966, and be odd: f(-v) = -f(v).
    for (float v = 0.8f; v < 1000.0f; v *= 1.1f)
    {
        const float y = brui::ceilingClip (v);
        EXPECT_GE (y, previous);
        EXPECT_LE (y, 0.966f);
        EXPECT_EQ (brui::ceilingClip (-v), -y);
        previous = y;
    }
    // At 1e30 the output must be within 1e-6 of 0.966, so that level is actually reached, not
    // merely never exceeded.
    EXPECT_NEAR (brui::ceilingClip (1.0e30f), 0.966f, 1e-6f);
}

TEST (BrisaloSignal, PhoneCheckGivesIdenticalChannelsAndAPhoneBand)
{
    auto unit = make (48000, 512, [] (brui::BrisaloProcessor& u) { u.setCurrentProgram (13); set (u, "phoneCheck", 1); });
    auto audio = signal (2, 48000, 48000, 0.8f, 180.0, 9);
    // very different channels going in
    for (int k = 0; k < audio.getNumSamples(); ++k)
        audio.setSample (1, k, 0.5f * std::sin (0.37f * (float) k));
    run (*unit, audio, 512);
    EXPECT_TRUE (sameSamples (audio, 0, audio, 1));
    // The output must not be silent; two silent channels would also be equal.
    EXPECT_GT (peakOf (audio), 0.01f);

    // the audition band: low bass and the top end fall away against the middle
    auto levelAt = [] (double hz)
    {
        // The tone controls are set to 0, so that phoneCheck alone shapes the measured response.
        auto u = make (48000, 512, [] (brui::BrisaloProcessor& p)
        {
            for (const char* id : { "brightness", "warmth", "phoneTranslate" })
                set (p, id, 0.0f);
            set (p, "phoneCheck", 1);
        });
        auto tone = sine (2, 48000, 48000, hz, 0.05f);
        run (*u, tone, 512);
        // RMS over the second half-second only, which leaves out the filters' start-up.
        return rmsOf (tone, 0, 24000, 24000);
    };
    const float middle = levelAt (1500.0);
    EXPECT_LT (levelAt (100.0), middle * 0.03f);    // more than 30 dB down
    // 0.2 is about 14 dB down at 200 Hz.
    EXPECT_LT (levelAt (200.0), middle * 0.2f);
    EXPECT_LT (levelAt (15000.0), middle * 0.3f);   // more than 10 dB down
}

TEST (BrisaloSignal, MonoBufferIsAStereoPairOfEqualChannels)
{
    const auto setUp = [] (brui::BrisaloProcessor& u) { everythingUp (u); set (u, "outputGain", 0.0f); set (u, "phoneTranslate", 0.6f); };
    // A mono-layout unit fed one channel must produce, bit for bit, what the stereo unit produces
    // on channel 0 when both of its channels carry that same signal.
    auto monoUnit = make (48000, 256, [&] (brui::BrisaloProcessor& u) { useMonoLayout (u); setUp (u); });
    auto stereoUnit = make (48000, 256, setUp);

    const auto source = signal (1, 24000, 48000, 0.7f);
    auto mono = source;
    juce::AudioBuffer<float> pair (2, source.getNumSamples());
    pair.copyFrom (0, 0, source, 0, 0, source.getNumSamples());
    pair.copyFrom (1, 0, source, 0, 0, source.getNumSamples());

    run (*monoUnit, mono, 256);
    run (*stereoUnit, pair, 256);
    EXPECT_TRUE (sameSamples (mono, 0, pair, 0));
    EXPECT_EQ (monoUnit->outputPeakL.load(), monoUnit->outputPeakR.load());
    EXPECT_EQ (monoUnit->inputPeakL.load(), monoUnit->inputPeakR.load());
    // The output must differ from the source, so the match above is not two units passing audio
    // through untouched.
    EXPECT_FALSE (sameSamples (mono, 0, source, 0));

    // a one-channel buffer handed to the stereo unit: only that channel is written
    auto one = source;
    auto again = make (48000, 256, setUp);
    run (*again, one, 256);
    // A fresh stereo unit given a one-channel buffer must give the same samples as the left
    // channel of a full pair.
    EXPECT_TRUE (sameSamples (one, 0, pair, 0));
}

TEST (BrisaloSignal, ZeroLengthBlockChangesNothing)
{
    // Two units with the same settings. Only unit sees the empty blocks, so any later difference
    // comes from them.
    auto reference = make (48000, 512, [] (brui::BrisaloProcessor& u) { u.setCurrentProgram (15); });
    auto unit = make (48000, 512, [] (brui::BrisaloProcessor& u) { u.setCurrentProgram (15); });
    auto a = signal (2, 9600, 48000, 0.6f);
    auto b = a;
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> first (a.getArrayOfWritePointers(), 2, 0, 4800);
    reference->processBlock (first, midi);
    juce::AudioBuffer<float> firstB (b.getArrayOfWritePointers(), 2, 0, 4800);
    unit->processBlock (firstB, midi);

    const float meters[] = { unit->inputPeakL, unit->inputPeakR, unit->outputPeakL, unit->outputPeakR,
                             unit->airActivity, unit->tubeActivity };
    // A buffer with no samples and a buffer with no channels must each leave every meter where it
    // was.
    juce::AudioBuffer<float> empty (2, 0);
    juce::AudioBuffer<float> noChannels (0, 64);
    unit->processBlock (empty, midi);
    unit->processBlock (noChannels, midi);
    const float after[] = { unit->inputPeakL, unit->inputPeakR, unit->outputPeakL, unit->outputPeakR,
                            unit->airActivity, unit->tubeActivity };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (after[i], meters[i]) << "meter " << i;
    // The input meter must be above zero, or the unchanged check would prove nothing.
    EXPECT_GT (meters[0], 0.0f);

    juce::AudioBuffer<float> second (a.getArrayOfWritePointers(), 2, 4800, 4800);
    reference->processBlock (second, midi);
    juce::AudioBuffer<float> secondB (b.getArrayOfWritePointers(), 2, 4800, 4800);
    // The second halves must match bit for bit, showing that the empty calls advanced no internal
    // state.
    unit->processBlock (secondB, midi);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (sameSamples (a, c, b, c)) << "channel " << c;

    // an unprepared unit leaves audio alone
    brui::BrisaloProcessor fresh;
    auto untouched = signal (2, 256, 48000);
    auto copy = untouched;
    // An unprepared unit must leave the audio as it is, and reset must also be callable before any
    // prepare.
    fresh.processBlock (copy, midi);
    fresh.reset();
    EXPECT_TRUE (sameSamples (copy, 0, untouched, 0) && sameSamples (copy, 1, untouched, 1));
    EXPECT_EQ (fresh.inputPeakL.load(), 0.0f);
}

TEST (BrisaloSignal, HostBlockLargerThanTheSubBlockWithoutAllocation)
{
    for (bool monoLayout : { false, true })
    {
        SCOPED_TRACE (monoLayout ? "mono" : "stereo");
        // prepared for 64 samples, then handed blocks of up to 4096: cut into sub-blocks
        auto small = make (48000, 64, [&] (brui::BrisaloProcessor& u) { if (monoLayout) useMonoLayout (u); });
        auto large = make (48000, 4096, [&] (brui::BrisaloProcessor& u) { if (monoLayout) useMonoLayout (u); });
        // Prepared at 64, the unit works in 64-sample sub-blocks. Prepared at 4, it still uses 16.
        EXPECT_EQ (small->getSubBlockSize(), 64);
        EXPECT_EQ (make (48000, 4)->getSubBlockSize(), 16);

        const int channels = monoLayout ? 1 : 2;
        const auto input = signal (channels, 96000, 48000, 0.8f);
        juce::AudioBuffer<float> outSmall (channels, 96000), outLarge (channels, 96000);
        juce::MidiBuffer midi;
        int allocations = 0;
        int start = 0;
        for (int i = 0; start < input.getNumSamples(); ++i)
        {
            // Sizes are 1 + (i · 997) mod 4096: 1, 998, 1995, 2992, 3989, 890 and so on, most of
            // them many times the small unit's 64.
            const int n = juce::jmin (input.getNumSamples() - start, 1 + (i * 997) % 4096);
            // automation every block: mode, switches and every control
            for (auto* unit : { small.get(), large.get() })
            {
                if (i % 7 == 0) set (*unit, "mode", (float) ((i / 7) % 2));
                if (i % 11 == 0) set (*unit, "phoneCheck", (float) ((i / 11) % 2));
                if (i % 13 == 0) set (*unit, "ceilingOn", (float) ((i / 13) % 2));
                set (*unit, "brightness", (float) (i % 10) / 9.0f);
                set (*unit, "tubeDrive", (float) (i % 6) / 5.0f);
                set (*unit, "tubeTone", (float) (i % 4) / 3.0f);
                set (*unit, "depth", (float) (i % 5) / 4.0f);
                set (*unit, "phoneTranslate", (float) (i % 3) / 2.0f);
                set (*unit, "mix", (float) (i % 8) / 7.0f);
                // outputGain steps through -4..+4 dB.
                set (*unit, "outputGain", (float) (i % 9) - 4.0f);
            }
            // Each block's input is copied into both outputs and then processed in place through a
            // view.
            for (auto* out : { &outSmall, &outLarge })
                for (int c = 0; c < channels; ++c)
                    out->copyFrom (c, start, input, c, start, n);

            juce::AudioBuffer<float> viewSmall (outSmall.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> viewLarge (outLarge.getArrayOfWritePointers(), channels, start, n);
            // Only the small unit's processBlock and reset are counted; the large unit serves as
            // the reference.
            vzdtest::startCountingAllocations();
            small->processBlock (viewSmall, midi);
            allocations += vzdtest::stopCountingAllocations();
            large->processBlock (viewLarge, midi);
            start += n;
        }
        vzdtest::startCountingAllocations();
        small->reset();
        allocations += vzdtest::stopCountingAllocations();

        EXPECT_EQ (allocations, 0);
        // The outputs must match bit for bit, so cutting blocks into sub-blocks changes nothing.
        for (int c = 0; c < channels; ++c)
            EXPECT_TRUE (sameSamples (outSmall, c, outLarge, c)) << "sub-blocks change nothing, channel " << c;
        EXPECT_TRUE (allFinite (outSmall));
    }
}

TEST (BrisaloSignal, NoNanOrInfAtAnyRateWithLoudNoise)
{
    struct Setting { const char* what; std::function<void (brui::BrisaloProcessor&)> apply; };
    const Setting settings[] = {
        { "Air, bright and warm", [] (brui::BrisaloProcessor& u)
          { set (u, "brightness", 1.0f); set (u, "warmth", 1.0f); set (u, "ceilingOn", 0); } },
        { "everything up, no ceiling", [] (brui::BrisaloProcessor& u) { everythingUp (u); set (u, "ceilingOn", 0); } },
        { "everything up, phone check", [] (brui::BrisaloProcessor& u) { everythingUp (u); set (u, "phoneCheck", 1); } },
        { "Phone Speaker Master", [] (brui::BrisaloProcessor& u) { u.setCurrentProgram (13); } },
    };
    // 7 rates × 4 settings, each with two seconds of noise.
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0 })
        for (const auto& s : settings)
        {
            SCOPED_TRACE (juce::String (s.what) + " at " + juce::String (rate));
            auto unit = make (rate, 512, s.apply);
            auto audio = noise (2, (int) rate * 2, 8.0f);   // +18 dBFS
            run (*unit, audio, 512);
            ASSERT_TRUE (allFinite (audio));
            // Some settings turn the ceiling off, so this only checks that the output stays
            // bounded.
            EXPECT_LT (peakOf (audio), 1000.0f);
            EXPECT_TRUE (std::isfinite (unit->outputPeakL.load()) && std::isfinite (unit->airActivity.load())
                         && std::isfinite (unit->tubeActivity.load()));

            // and the tail after the noise dies away into silence
            juce::AudioBuffer<float> silence (2, (int) rate);
            silence.clear();
            run (*unit, silence, 512);
            EXPECT_TRUE (allFinite (silence));
            EXPECT_LT (peakOf (silence, (int) rate / 2), 1.0e-3f);
        }
}

TEST (BrisaloSignal, DesignFrequenciesStayBelowTheirRate)
{
    // untouched where the rate can carry them ...
    EXPECT_EQ (brui::BrisaloBiquad::limitFrequency (22050.0, 8500.0f), 8500.0f);
    EXPECT_EQ (brui::BrisaloBiquad::limitFrequency (22050.0, 7500.0f), 7500.0f);
    EXPECT_EQ (brui::BrisaloBiquad::limitFrequency (44100.0, 16000.0f), 16000.0f);
    // ... held at 0.45 of the rate where it cannot
    EXPECT_FLOAT_EQ (brui::BrisaloBiquad::limitFrequency (8000.0, 8500.0f), 3600.0f);
    EXPECT_FLOAT_EQ (brui::BrisaloBiquad::limitFrequency (16000.0, 16000.0f), 7200.0f);

    // every design is stable at every rate (poles inside the unit circle)
    for (double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0 })
        for (float hz : { 30.0f, 1000.0f, 3600.0f, 4000.0f, 7500.0f, 8500.0f, 16000.0f, 30000.0f })
        {
            brui::BrisaloBiquad f[6];
            f[0].setLowShelf (rate, hz, 12.0f, 0.75f);
            f[1].setHighShelf (rate, hz, 15.0f, 0.75f);
            f[2].setPeak (rate, hz, -6.0f, 0.9f);
            f[3].setLowPass (rate, hz, 0.6f);
            f[4].setHighPass (rate, hz, 0.6f);
            f[5].setBandPass (rate, hz, 0.5f);
            for (int i = 0; i < 6; ++i)
            {
                // For a denominator 1 + a1·z⁻¹ + a2·z⁻², both poles lie inside the unit circle
                // exactly when |a2| < 1 and |a1| < 1 + a2.
                EXPECT_LT (std::abs (f[i].a2), 1.0f) << "design " << i << ", " << hz << " Hz at " << rate;
                EXPECT_LT (std::abs (f[i].a1), 1.0f + f[i].a2) << "design " << i << ", " << hz << " Hz at " << rate;
            }
        }
}

TEST (BrisaloSignal, ReportedLatencyIsTheDelayOfBothPaths)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // mix 0: the dry signal, delayed to line up with the wet path
        auto dry = make (rate, 512, [] (brui::BrisaloProcessor& u) { set (u, "mix", 0.0f); set (u, "ceilingOn", 0); });
        // The reported latency must be 1..64 samples at each of the three rates.
        const int latency = dry->getLatencySamples();
        ASSERT_GT (latency, 0);
        ASSERT_LE (latency, 64);
        const auto input = signal (2, 8192, rate, 0.9f);
        auto output = input;
        run (*dry, output, 512);
        // With mix at 0 and the ceiling off, the output must be the input shifted by exactly
        // latency samples, which ties the reported figure to the real delay.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k + latency < output.getNumSamples(); ++k)
                ASSERT_EQ (output.getSample (c, k + latency), input.getSample (c, k)) << "channel " << c << ", sample " << k;

        // every control at 0, Air: the wet path is the oversampler's pass, nearly flat, same delay
        auto neutral = make (rate, 512, [] (brui::BrisaloProcessor& u)
        {
            for (const char* id : { "brightness", "warmth", "phoneTranslate" })
                set (u, id, 0.0f);
            set (u, "ceilingOn", 0);
        });
        // The wet path must report the same latency as the dry path, so a blend of the two lines
        // up.
        EXPECT_EQ (neutral->getLatencySamples(), latency);
        const auto tone = sine (2, 16384, rate, 700.0, 0.5f);
        auto wet = tone;
        run (*neutral, wet, 512);
        double error = 0, energy = 0;
        // Starting at 4096 skips the settling time. An error-to-energy ratio below 1e-3 is about
        // -30 dB.
        for (int k = 4096; k < 16384; ++k)
        {
            const double d = wet.getSample (0, k) - tone.getSample (0, k - latency);
            error += d * d;
            energy += (double) tone.getSample (0, k - latency) * tone.getSample (0, k - latency);
        }
        EXPECT_LT (error / energy, 1.0e-3) << "more than -30 dB of difference";
    }
}

TEST (BrisaloSignal, TubeModeFadesInAndLightsItsMeter)
{
    const double rate = 48000;
    // Both units use tubeDrive 0.8 in Air mode, so the later mode switch is the only difference
    // between them.
    auto air = make (rate, 480, [] (brui::BrisaloProcessor& u) { set (u, "tubeDrive", 0.8f); });
    auto switched = make (rate, 480, [] (brui::BrisaloProcessor& u) { set (u, "tubeDrive", 0.8f); });
    auto a = sine (2, 9600, rate, 200.0, 0.5f);
    auto b = a;

    // the first 100 ms in Air mode: identical, and the tube meter dark
    juce::AudioBuffer<float> headA (a.getArrayOfWritePointers(), 2, 0, 4800), headB (b.getArrayOfWritePointers(), 2, 0, 4800);
    run (*air, headA, 480);
    run (*switched, headB, 480);
    // While in Air mode, the tube meter must read exactly 0.
    EXPECT_EQ (switched->tubeActivity.load(), 0.0f);
    EXPECT_GT (switched->airActivity.load(), 0.0f);

    set (*switched, "mode", 1);
    juce::AudioBuffer<float> tailA (a.getArrayOfWritePointers(), 2, 4800, 4800), tailB (b.getArrayOfWritePointers(), 2, 4800, 4800);
    run (*air, tailA, 480);
    run (*switched, tailB, 480);

    juce::AudioBuffer<float> difference (1, 9600);
    for (int k = 0; k < 9600; ++k)
        difference.setSample (0, k, b.getSample (0, k) - a.getSample (0, k));
    // Before the switch, the two outputs must be identical.
    EXPECT_EQ (difference.getMagnitude (0, 0, 4800), 0.0f);
    // the valve stage comes in over 25 ms, not at once
    const float first2ms = difference.getRMSLevel (0, 4800, 96);
    const float later = difference.getRMSLevel (0, 4800 + 2400, 2400);
    EXPECT_GT (later, 0.01f);
    EXPECT_LT (first2ms, 0.25f * later);
    EXPECT_GT (switched->tubeActivity.load(), 0.0f);
}

TEST (BrisaloSignal, NonFiniteInputEntersAsSilenceAndTheUnitPlaysOn)
{
    for (bool tube : { false, true })
    {
        SCOPED_TRACE (tube ? "Tube + Air" : "Air");
        auto unit = make (48000.0, 512, [tube] (brui::BrisaloProcessor& u) { if (tube) u.setCurrentProgram (7); });   // "Tube Vocal Glow"
        auto audio = sine (2, 48000, 48000.0, 440.0, 0.5f);
        // NaN on the left at sample 1000, +inf on the right at 1001 and -inf on the right at
        // 20000, all inside a one-second sine of amplitude 0.5.
        audio.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        audio.setSample (1, 1001, std::numeric_limits<float>::infinity());
        audio.setSample (1, 20000, -std::numeric_limits<float>::infinity());
        run (*unit, audio, 512);
        ASSERT_TRUE (allFinite (audio));
        // the tone is still there after the bad samples
        EXPECT_GT (rmsOf (audio, 0, 40000, 8000), 0.05f);
        EXPECT_GT (rmsOf (audio, 1, 40000, 8000), 0.05f);
    }
}
