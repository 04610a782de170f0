#pragma once
// The building blocks of BRISALO's signal path: one biquad section, a soft clipper, and the four
// stages (air, tube, depth, phone translation). Each stage glides its controls towards targets
// set once per block and redesigns its filters only when a glided control has moved far enough.
// No JUCE here: the stages are plain arithmetic on floats. The per-sample functions are inline so
// that the block loop can run both channels side by side.
#include <algorithm>
#include <cmath>

namespace brui
{
    // One second-order section in transposed direct form II, coefficients divided by a0.
    // The designs are the audio-EQ cookbook forms in single precision. Every design frequency is
    // held at or below 0.45 of the rate it is designed for, so a filter asked for more than a low
    // rate can carry stays stable; a design keeps the states.
    struct BrisaloBiquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;

        inline float process (float x) noexcept
        {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            z1 = std::abs (z1) < 1.0e-20f ? 0.0f : z1;
            z2 = std::abs (z2) < 1.0e-20f ? 0.0f : z2;
            return y;
        }

        void clear() noexcept { z1 = z2 = 0.0f; }
        void setIdentity() noexcept;

        void setLowShelf (double rate, float frequency, float gainDb, float slope) noexcept;
        void setHighShelf (double rate, float frequency, float gainDb, float slope) noexcept;
        void setPeak (double rate, float frequency, float gainDb, float q) noexcept;
        void setLowPass (double rate, float frequency, float q) noexcept;
        void setHighPass (double rate, float frequency, float q) noexcept;
        void setBandPass (double rate, float frequency, float q) noexcept;   // constant 0 dB peak

        // The frequency a design actually uses at this rate.
        static float limitFrequency (double rate, float frequency) noexcept;
    };

    // x (27 + x²) / (27 + 9 x²) on x clamped to -3..3: exactly ±1 at the clamp.
    inline float padeTanh (float x) noexcept
    {
        x = x < -3.0f ? -3.0f : (x > 3.0f ? 3.0f : x);
        const float x2 = x * x;
        return x * (27.0f + x2) / (27.0f + 9.0f * x2);
    }

    // tanh through one exponential: within about 1e-7 of the library's tanh and several times
    // quicker, for the valve stage's per-sample saturation at twice the rate.
    inline float quickTanh (float x) noexcept
    {
        if (x > 10.0f) return 1.0f;
        if (x < -10.0f) return -1.0f;
        const float e = std::exp (2.0f * x);
        return (e - 1.0f) / (e + 1.0f);
    }

    // The -0.3 dBFS safety ceiling: unchanged up to 0.794, then a tanh knee that approaches 0.966
    // and never exceeds it.
    float ceilingClip (float x) noexcept;

    // A control that glides one step per sample: current = (current - target) k + target.
    struct BrisaloGlide
    {
        float current = 0.0f, target = 0.0f, factor = 0.0f;

        inline float step() noexcept { return current = (current - target) * factor + target; }
        void prepare (double rate, double seconds, float value) noexcept;
    };

    // y = R y' + x - x' with R = 1 - 2π 10 / rate.
    struct BrisaloDcBlocker
    {
        float coefficient = 0.999f, previousInput = 0.0f, output = 0.0f;

        inline float process (float x) noexcept
        {
            output = coefficient * output + x - previousInput;
            previousInput = x;
            return output;
        }
        void prepare (double rate) noexcept;
        void clear() noexcept { previousInput = output = 0.0f; }
    };

    //==============================================================================
    // Air and warmth of one channel at the base rate: a high-band exciter with a high shelf and a
    // presence peak, and low-band even harmonics with a body shelf and a mud cut.
    class BrisaloAirStage
    {
    public:
        void prepare (double rate) noexcept;
        void setTargets (float brightness, float warmth) noexcept;
        float process (float x) noexcept;
        void updateFilters (float brightness, float warmth) noexcept;
        void clearStates() noexcept;
        float getActivity() const noexcept { return activity; }

    private:
        double sampleRate = 48000.0;
        BrisaloGlide brightness, warmth;
        float designedBrightness = -1.0f, designedWarmth = -1.0f;
        BrisaloBiquad airShelf, presence, bodyShelf, mudCut, airHighPassA, airHighPassB, warmBand, warmLowPass;
        BrisaloDcBlocker dc;
        float activity = 0.0f;
    };

    // The valve stage of one channel at twice the base rate: drive, bias, tone tilt and its own mix.
    class BrisaloTubeStage
    {
    public:
        void prepare (double oversampledRate) noexcept;
        void setTargets (float drive, float bias, float tone, float tubeMix) noexcept;
        float process (float x) noexcept;
        void updateTone (float tone) noexcept;
        void clearStates() noexcept;
        float getActivity() const noexcept { return activity; }

    private:
        double sampleRate = 96000.0;
        BrisaloGlide drive, bias, tone, tubeMix;
        float designedTone = -1.0f;
        BrisaloDcBlocker dc;
        BrisaloBiquad lowShelf, highShelf, lowPass;
        float activity = 0.0f, peak = 0.0f;

        // transcendental results kept while their inputs stay the same
        float cachedDrive = -1.0f, cachedGain = 1.0f, cachedMakeUp = 1.0f;
        float cachedBias = -1.0f, cachedBiasOffset = 0.0f;
    };

    // Mid/side depth of the stereo pair at the base rate.
    class BrisaloDepthStage
    {
    public:
        void prepare (double rate) noexcept;
        void setTarget (float amount) noexcept;
        // Takes the two air outputs and returns mid and side.
        void process (float left, float right, float& mid, float& side) noexcept;
        void clearStates() noexcept;

    private:
        void design (float d) noexcept;

        double sampleRate = 48000.0;
        BrisaloGlide depth;
        float designedDepth = -1.0f;
        BrisaloBiquad sideShelf, midShelf, sideHighPass;
    };

    // Phone translation of one channel: low-band harmonics that make bass audible on small
    // speakers, with a presence lift and a sub-bass cut that grow with the amount.
    class BrisaloTranslateStage
    {
    public:
        void prepare (double rate) noexcept;
        void setTarget (float amount) noexcept;
        float process (float x) noexcept;
        void updateFilters (float amount) noexcept;
        void clearStates() noexcept;

    private:
        double sampleRate = 48000.0;
        BrisaloGlide amount;
        float designedAmount = -1.0f;
        BrisaloBiquad bassBand, harmonicHighPass, harmonicLowPass, presence2600, presence1000, subShelf;
        BrisaloDcBlocker dc;
    };

    //==============================================================================
    namespace detail
    {
        inline bool movedBeyond (float value, float designed, float threshold) noexcept
        {
            return std::abs (value - designed) > threshold;
        }
    }

    inline float BrisaloAirStage::process (float x) noexcept
    {
        const float b = brightness.step();
        const float w = warmth.step();
        if (detail::movedBeyond (b, designedBrightness, 0.002f) || detail::movedBeyond (w, designedWarmth, 0.002f))
            updateFilters (b, w);

        // the air band and what saturating it adds
        const float e = airHighPassB.process (airHighPassA.process (x));
        const float drive = 8.0f * b + 1.5f;
        const float r = padeTanh (drive * e) / drive - e;
        const float h = presence.process (airShelf.process (x + 2.2f * b * r));

        // even harmonics of the low band
        const float l = 2.0f * warmLowPass.process (warmBand.process (x));
        const float u = 0.5f * padeTanh (l);
        const float v = u >= 0.0f ? u * u : -0.35f * u * u;
        const float y = dc.process (v);

        const float s = h + 1.2f * w * y;
        activity = 0.999f * activity + 0.001f * b * std::abs (r);
        return mudCut.process (bodyShelf.process (s));
    }

    inline float BrisaloTubeStage::process (float x) noexcept
    {
        const float d = drive.step();
        const float a = bias.step();
        const float t = tone.step();
        const float m = tubeMix.step();
        if (detail::movedBeyond (t, designedTone, 0.003f))
            updateTone (t);

        if (d != cachedDrive)
        {
            cachedDrive = d;
            cachedGain = std::exp (2.302585093f * d);                // 10^d: 0 to +20 dB
            cachedMakeUp = 0.6f / quickTanh (0.6f * cachedGain);
        }
        if (a != cachedBias)
        {
            cachedBias = a;
            cachedBiasOffset = quickTanh (0.45f * a);
        }

        const float r = cachedGain * x + 0.45f * a;
        float s = quickTanh (r) - cachedBiasOffset;
        if (r > 1.2f)
            s -= 0.02f * (r - 1.2f);

        const float y = dc.process (s);
        const float z = highShelf.process (lowShelf.process (lowPass.process (cachedMakeUp * y)));

        peak = std::max (0.9995f * peak, std::abs (r));
        activity = 0.9995f * activity + 0.0005f * std::clamp (0.8f * (peak - 0.6f), 0.0f, 1.0f);
        return x + m * (z - x);
    }

    inline void BrisaloDepthStage::process (float left, float right, float& mid, float& side) noexcept
    {
        const float d = depth.step();
        if (detail::movedBeyond (d, designedDepth, 0.003f))
            design (d);

        mid = midShelf.process ((left + right) * 0.5f);
        side = sideHighPass.process (sideShelf.process ((left - right) * 0.5f)) * (1.0f + d * 0.5f);
    }

    inline float BrisaloTranslateStage::process (float x) noexcept
    {
        const float a = amount.step();
        if (detail::movedBeyond (a, designedAmount, 0.003f))
            updateFilters (a);

        const float b = bassBand.process (x);
        const float g = padeTanh (3.0f * b);
        const float h = 1.2f * std::abs (g) * g + 0.5f * g * g * g;
        const float t = harmonicLowPass.process (harmonicHighPass.process (dc.process (h)));
        const float s = x + 1.2f * a * t;
        return subShelf.process (presence1000.process (presence2600.process (s)));
    }
}
