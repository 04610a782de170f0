/*
 * Designs the coefficients of the biquad sections, sets up the glides and DC blockers, and
 * prepares, redesigns and clears the four stages whose per-sample processing is inline in the
 * header. Every cookbook design goes through Angle, which clamps the frequency with
 * limitFrequency, and divides by a0 so that process needs no division. Each stage's prepare stores
 * the rate first, designs its fixed filters once, then designs its control-dependent filters at
 * the glides' start values and clears all states. The inline process later redesigns those filters
 * only when a glided control drifts past a threshold from the value stored by the last design.
 */
#include "units/mixing/brisalo/BrisaloStages.h"

#include <algorithm>
#include <cmath>

namespace brui
{
    namespace
    {
        // Single-precision 2π, so the angle is formed in float like the rest of the design.
        constexpr float twoPi = 6.283185307179586f;

        // The shared parts of one cookbook design.
        struct Angle
        {
            float cosine, sine;
            // Computes w0 from the clamped frequency, so no design can place it above 0.9π; for
            // example, 8500 Hz at 48000 gives w0 ≈ 1.1126 rad.
            Angle (double rate, float frequency) noexcept
            {
                const float w0 = twoPi * BrisaloBiquad::limitFrequency (rate, frequency) / (float) rate;
                cosine = std::cos (w0);
                sine = std::sin (w0);
            }
        };
    }

    //==============================================================================
    float BrisaloBiquad::limitFrequency (double rate, float frequency) noexcept
    {
        // At 48000 Hz the cap is 21600 and no design here reaches it; at 16000 Hz an 8500 Hz shelf
        // is designed at 7200.
        return std::min (frequency, (float) (0.45 * rate));
    }

    void BrisaloBiquad::setIdentity() noexcept
    {
        b0 = 1.0f;
        b1 = b2 = a1 = a2 = 0.0f;
    }

    void BrisaloBiquad::setLowShelf (double rate, float frequency, float gainDb, float slope) noexcept
    {
        const Angle w (rate, frequency);
        // A is the square root of the linear gain, so the shelf's full gain is A²; 15 dB gives A ≈
        // 2.371. At 0 dB A is 1 and numerator equals denominator, which is how a zero-gain design
        // becomes flat.
        const float A = std::pow (10.0f, gainDb / 40.0f);
        // A slope of 1 makes the bracket exactly 2; smaller slopes widen the transition. The slope
        // must be positive for the division.
        const float alpha = w.sine / 2.0f * std::sqrt ((A + 1.0f / A) * (1.0f / slope - 1.0f) + 2.0f);
        const float twoRootAAlpha = 2.0f * std::sqrt (A) * alpha;

        const float a0 = (A + 1.0f) + (A - 1.0f) * w.cosine + twoRootAAlpha;
        b0 = A * ((A + 1.0f) - (A - 1.0f) * w.cosine + twoRootAAlpha) / a0;
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * w.cosine) / a0;
        b2 = A * ((A + 1.0f) - (A - 1.0f) * w.cosine - twoRootAAlpha) / a0;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * w.cosine) / a0;
        a2 = ((A + 1.0f) + (A - 1.0f) * w.cosine - twoRootAAlpha) / a0;
    }

    void BrisaloBiquad::setHighShelf (double rate, float frequency, float gainDb, float slope) noexcept
    {
        const Angle w (rate, frequency);
        const float A = std::pow (10.0f, gainDb / 40.0f);
        const float alpha = w.sine / 2.0f * std::sqrt ((A + 1.0f / A) * (1.0f / slope - 1.0f) + 2.0f);
        const float twoRootAAlpha = 2.0f * std::sqrt (A) * alpha;

        const float a0 = (A + 1.0f) - (A - 1.0f) * w.cosine + twoRootAAlpha;
        b0 = A * ((A + 1.0f) + (A - 1.0f) * w.cosine + twoRootAAlpha) / a0;
        b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * w.cosine) / a0;
        b2 = A * ((A + 1.0f) + (A - 1.0f) * w.cosine - twoRootAAlpha) / a0;
        a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * w.cosine) / a0;
        a2 = ((A + 1.0f) - (A - 1.0f) * w.cosine - twoRootAAlpha) / a0;
    }

    void BrisaloBiquad::setPeak (double rate, float frequency, float gainDb, float q) noexcept
    {
        const Angle w (rate, frequency);
        const float A = std::pow (10.0f, gainDb / 40.0f);
        // At 0 dB, A is 1, so b0 is 1, b1 equals a1 and b2 equals a2, and the peak passes the
        // signal unchanged.
        const float alpha = w.sine / (2.0f * q);

        const float a0 = 1.0f + alpha / A;
        b0 = (1.0f + alpha * A) / a0;
        b1 = -2.0f * w.cosine / a0;
        b2 = (1.0f - alpha * A) / a0;
        a1 = -2.0f * w.cosine / a0;
        a2 = (1.0f - alpha / A) / a0;
    }

    void BrisaloBiquad::setLowPass (double rate, float frequency, float q) noexcept
    {
        const Angle w (rate, frequency);
        const float alpha = w.sine / (2.0f * q);

        const float a0 = 1.0f + alpha;
        // b0 = b2 = b1 / 2 puts both zeros at Nyquist and leaves unity gain at DC.
        b0 = (1.0f - w.cosine) / 2.0f / a0;
        b1 = (1.0f - w.cosine) / a0;
        b2 = b0;
        a1 = -2.0f * w.cosine / a0;
        a2 = (1.0f - alpha) / a0;
    }

    void BrisaloBiquad::setHighPass (double rate, float frequency, float q) noexcept
    {
        const Angle w (rate, frequency);
        const float alpha = w.sine / (2.0f * q);

        const float a0 = 1.0f + alpha;
        // The mirror of the low-pass: zeros at DC and unity gain at Nyquist.
        b0 = (1.0f + w.cosine) / 2.0f / a0;
        b1 = -(1.0f + w.cosine) / a0;
        b2 = b0;
        a1 = -2.0f * w.cosine / a0;
        a2 = (1.0f - alpha) / a0;
    }

    void BrisaloBiquad::setBandPass (double rate, float frequency, float q) noexcept
    {
        const Angle w (rate, frequency);
        const float alpha = w.sine / (2.0f * q);

        const float a0 = 1.0f + alpha;
        // With b1 zero and b2 = -b0, both DC and Nyquist are cancelled, and the gain at the centre
        // is 1.
        b0 = alpha / a0;
        b1 = 0.0f;
        b2 = -alpha / a0;
        a1 = -2.0f * w.cosine / a0;
        a2 = (1.0f - alpha) / a0;
    }

    // A value that is not a number fails the comparison and is returned as it is. Above the knee
    // the slope starts at 1, so the curve bends without a corner; x = 1.0 gives 0.794 + 0.172 ·
    // tanh(1.198) ≈ 0.937.
    float ceilingClip (float x) noexcept
    {
        constexpr float knee = 0.794f, room = 0.172f;
        const float magnitude = std::abs (x);
        if (! (magnitude > knee))
            return x;
        const float y = knee + room * std::tanh ((magnitude - knee) / room);
        return x < 0.0f ? -y : y;
    }

    void BrisaloGlide::prepare (double rate, double seconds, float value) noexcept
    {
        // Per-sample decay of the gap to the target: 0.03 s at 48000 Hz gives exp(-1/1440) ≈
        // 0.99931, leaving about 37% of a jump after 1440 samples.
        factor = (float) std::exp (-1.0 / (seconds * rate));
        // Starting current at the target means a freshly prepared control does not glide.
        current = target = value;
    }

    void BrisaloDcBlocker::prepare (double rate) noexcept
    {
        // At 48000 Hz the coefficient is about 0.998691.
        coefficient = (float) (1.0 - 2.0 * 3.141592653589793 * 10.0 / rate);
        clear();
    }

    //==============================================================================
    void BrisaloAirStage::prepare (double rate) noexcept
    {
        // Stored before updateFilters, which designs with sampleRate rather than its argument.
        sampleRate = rate;
        brightness.prepare (rate, 0.03, 0.0f);
        warmth.prepare (rate, 0.03, 0.0f);

        // Two identical high-passes in series make a steeper cut below the air band than one
        // section would.
        airHighPassA.setHighPass (rate, 7000.0f, 0.6f);
        airHighPassB.setHighPass (rate, 7000.0f, 0.6f);
        warmBand.setBandPass (rate, 150.0f, 0.5f);
        warmLowPass.setLowPass (rate, 450.0f, 0.7071f);

        designedBrightness = designedWarmth = -1.0f;
        dc.prepare (rate);
        // At zero brightness and warmth every gain is 0 dB, so these four filters start flat. The
        // stored designed values then equal the glides' start values, and process does not
        // redesign until a target moves.
        updateFilters (0.0f, 0.0f);
        clearStates();
    }

    // Only the targets change here; process steps the glides once per sample.
    void BrisaloAirStage::setTargets (float b, float w) noexcept
    {
        brightness.target = b;
        warmth.target = w;
    }

    void BrisaloAirStage::updateFilters (float b, float w) noexcept
    {
        // Brightness 1 gives +15 dB at 8500 Hz and +3 dB at 4200 Hz. Warmth 1 gives +8 dB of body
        // shelf and a -2.5 dB mud cut. The states are kept, so a redesign mid-stream does not
        // reset the filters.
        airShelf.setHighShelf (sampleRate, 8500.0f, 15.0f * b, 0.75f);
        presence.setPeak (sampleRate, 4200.0f, 3.0f * b, 0.9f);
        bodyShelf.setLowShelf (sampleRate, 240.0f, 8.0f * w, 0.8f);
        mudCut.setPeak (sampleRate, 3200.0f, -2.5f * w, 1.2f);
        designedBrightness = b;
        designedWarmth = w;
    }

    void BrisaloAirStage::clearStates() noexcept
    {
        for (auto* f : { &airShelf, &presence, &bodyShelf, &mudCut, &airHighPassA, &airHighPassB, &warmBand, &warmLowPass })
            f->clear();
        dc.clear();
        // Activity restarts from zero with the filters; the coefficients are left as they are.
        activity = 0.0f;
    }


    //==============================================================================
    void BrisaloTubeStage::prepare (double oversampledRate) noexcept
    {
        // Everything here runs at the oversampled rate the stage processes at.
        sampleRate = oversampledRate;
        drive.prepare (oversampledRate, 0.03, 0.0f);
        bias.prepare (oversampledRate, 0.03, 0.5f);
        tone.prepare (oversampledRate, 0.03, 0.5f);
        tubeMix.prepare (oversampledRate, 0.03, 1.0f);
        dc.prepare (oversampledRate);
        lowPass.setLowPass (oversampledRate, 16000.0f, 0.6f);
        designedTone = -1.0f;
        // Tone 0.5 gives k = 0, so both shelves start flat.
        updateTone (0.5f);
        // Cached inputs of -1 differ from the glides' start values, so the first process computes
        // gain, make-up and bias offset.
        cachedDrive = cachedBias = -1.0f;
        clearStates();
    }

    void BrisaloTubeStage::setTargets (float d, float a, float t, float m) noexcept
    {
        drive.target = d;
        bias.target = a;
        tone.target = t;
        tubeMix.target = m;
    }

    void BrisaloTubeStage::updateTone (float t) noexcept
    {
        // k = 8(t - 0.5) tilts the spectrum through opposite shelves: t = 0 gives +4 dB at 500 Hz
        // and -4 dB at 3000 Hz, and t = 1 the reverse.
        const float k = 8.0f * (t - 0.5f);
        lowShelf.setLowShelf (sampleRate, 500.0f, -k, 0.7f);
        highShelf.setHighShelf (sampleRate, 3000.0f, k, 0.7f);
        designedTone = t;
    }

    void BrisaloTubeStage::clearStates() noexcept
    {
        lowShelf.clear();
        highShelf.clear();
        lowPass.clear();
        dc.clear();
        activity = peak = 0.0f;
    }


    //==============================================================================
    void BrisaloDepthStage::prepare (double rate) noexcept
    {
        sampleRate = rate;
        depth.prepare (rate, 0.04, 0.0f);
        designedDepth = -1.0f;
        // Depth 0 gives flat shelves and a side high-pass at 60 Hz; depth 1 lifts the side shelf 6
        // dB and the mid shelf 2 dB and moves the high-pass to 120 Hz.
        design (0.0f);
        clearStates();
    }

    void BrisaloDepthStage::setTarget (float amount) noexcept
    {
        depth.target = amount;
    }

    void BrisaloDepthStage::design (float d) noexcept
    {
        sideShelf.setHighShelf (sampleRate, 6000.0f, 6.0f * d, 0.8f);
        midShelf.setLowShelf (sampleRate, 110.0f, 2.0f * d, 0.8f);
        sideHighPass.setHighPass (sampleRate, 60.0f + 60.0f * d, 0.7071f);
        designedDepth = d;
    }

    void BrisaloDepthStage::clearStates() noexcept
    {
        sideShelf.clear();
        midShelf.clear();
        sideHighPass.clear();
    }


    //==============================================================================
    void BrisaloTranslateStage::prepare (double rate) noexcept
    {
        sampleRate = rate;
        amount.prepare (rate, 0.04, 0.0f);
        bassBand.setBandPass (rate, 90.0f, 0.7f);
        harmonicHighPass.setHighPass (rate, 110.0f, 0.7f);
        harmonicLowPass.setLowPass (rate, 600.0f, 0.7f);
        designedAmount = -1.0f;
        dc.prepare (rate);
        // Amount 0 leaves both presence peaks and the sub shelf flat; amount 1 gives +5 dB at 2600
        // Hz, +1.2 dB at 1000 Hz and -6 dB below 35 Hz.
        updateFilters (0.0f);
        clearStates();
    }

    void BrisaloTranslateStage::setTarget (float a) noexcept
    {
        amount.target = a;
    }

    void BrisaloTranslateStage::updateFilters (float a) noexcept
    {
        presence2600.setPeak (sampleRate, 2600.0f, 5.0f * a, 0.9f);
        presence1000.setPeak (sampleRate, 1000.0f, 1.2f * a, 1.0f);
        subShelf.setLowShelf (sampleRate, 35.0f, -6.0f * a, 0.9f);
        designedAmount = a;
    }

    void BrisaloTranslateStage::clearStates() noexcept
    {
        for (auto* f : { &bassBand, &harmonicHighPass, &harmonicLowPass, &presence2600, &presence1000, &subShelf })
            f->clear();
        dc.clear();
    }

}
