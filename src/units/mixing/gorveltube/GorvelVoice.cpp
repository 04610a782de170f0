/*
 * A tube voice runs each block through an optional high-shelf biquad, 4x oversampling up, a
 * per-tube waveshaper that blends tanh with a hard clip and is followed by a DC blocker,
 * oversampling down, and an optional post biquad. setTube designs both filters with the sample
 * rate set at that moment, so setSampleRate must come before setTube when the rate changes.
 * setTube also clears the cached shaper, so the next process applies fresh values at once.
 * computeShaper turns saturation and hype into drive, slope, rest output, normalisation and
 * small-signal gain. process caches these and ramps them linearly across one oversampled block
 * when the settings change.
 */
#include "units/mixing/gorveltube/GorvelVoice.h"

#include <algorithm>
#include <cmath>

namespace gtui
{
    // Columns follow GorvelTubeVoicing. A pre gain of 0 disables the pre shelf, and a post type or
    // post gain of 0 disables the post filter, so 12AX7 and 12AU7 run the shaper alone; 12AT7
    // lifts 4 kHz by 2 dB before the shaper and cuts it by 2 dB after, and EL84 is the only row
    // with a hard-clip share (0.12).
    const GorvelTubeVoicing gorvelTubeVoicings[numGorvelTubes] = {
        // name     bias   slope min/max  hardness  pre shelf         post filter
        { "12AX7", 0.18f, 1.0f, 4.0f, 0.0f,   0.0f,    0.0f,  0, 0.0f,    0.0f },
        { "12AU7", 0.10f, 0.7f, 2.6f, 0.0f,   0.0f,    0.0f,  0, 0.0f,    0.0f },
        { "12AT7", 0.14f, 1.0f, 3.6f, 0.0f,   4000.0f, 2.0f,  1, 4000.0f, -2.0f },
        { "6SN7",  0.26f, 0.9f, 3.4f, 0.0f,   3000.0f, -1.5f, 2, 150.0f,  1.0f },
        { "EL84",  0.12f, 1.6f, 6.0f, 0.12f,  0.0f,    0.0f,  3, 2500.0f, 1.0f },
        { "6V6",   0.20f, 0.9f, 3.0f, 0.0f,   0.0f,    0.0f,  1, 6000.0f, -1.0f },
    };

    namespace
    {
        constexpr double twoPi = 6.283185307179586476925286766559;
        constexpr int maxChannels = 2;

        // 2 half-band polyphase IIR stages (4x) at the framework's maximum quality, with the
        // fractional part of their latency delayed away so that it is a whole number of samples.
        constexpr size_t oversamplingStages = 2;
    }

    GorvelVoice::GorvelVoice()
        : oversampler ((size_t) maxChannels, oversamplingStages,
                       juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)
    {
        setTube (0);
    }

    void GorvelVoice::prepareOversampler (int maximumBlock)
    {
        // A block size of zero or less still prepares for one sample.
        oversampler.initProcessing ((size_t) std::max (1, maximumBlock));
    }

    int GorvelVoice::getLatency() const
    {
        return (int) std::lround (oversampler.getLatencyInSamples());
    }

    void GorvelVoice::setTube (int index)
    {
        // Out-of-range indices select the first or last tube rather than reading past the table.
        tube = std::clamp (index, 0, numGorvelTubes - 1);
        const auto& row = gorvelTubeVoicings[tube];

        preEnabled = std::abs (row.preGainDb) > 0.001f;
        if (preEnabled)
            designHighShelf (pre, sampleRate, row.preFrequency, 0.7071, row.preGainDb);
        else
            pre.setIdentity();

        // Gains within 0.001 dB of zero count as off, so the biquad is skipped entirely.
        postEnabled = row.postType != 0 && std::abs (row.postGainDb) > 0.001f;
        if (postEnabled && row.postType == 1)
            designHighShelf (post, sampleRate, row.postFrequency, 0.7071, row.postGainDb);
        else if (postEnabled && row.postType == 2)
            designLowShelf (post, sampleRate, row.postFrequency, 0.7071, row.postGainDb);
        else if (postEnabled && row.postType == 3)
            designPeak (post, sampleRate, row.postFrequency, 0.8, row.postGainDb);
        else
        {
            postEnabled = false;
            post.setIdentity();
        }

        // The next process computes this tube's shaper and applies it without ramping from the
        // previous tube's values.
        initialised = false;
        cachedSaturation = cachedHype = -1.0f;
    }

    void GorvelVoice::reset()
    {
        oversampler.reset();
        pre.clear();
        post.clear();
        for (int c = 0; c < maxChannels; ++c)
            dcPrevious[c] = dcOutput[c] = 0.0;
        initialised = false;
        cachedSaturation = cachedHype = -1.0f;
    }

    double GorvelVoice::shaped (double j) const
    {
        const double m = gorvelTubeVoicings[tube].hardness;
        const double t = std::tanh (j);
        return t + m * (std::clamp (j, -1.0, 1.0) - t);
    }

    GorvelVoice::Shaper GorvelVoice::computeShaper (float saturation, float hype) const
    {
        const auto& row = gorvelTubeVoicings[tube];
        const double s = saturation, h = hype;
        const double m = row.hardness;
        const double bias = row.bias;

        Shaper out;
        // Drive grows by 24 dB with saturation squared plus 6 dB with hype, from a base of 0.125;
        // saturation 1 with hype 1 gives 0.125 * 10^1.5 ≈ 3.95.
        const double d = 0.125 * std::pow (10.0, (24.0 * s * s + 6.0 * h) / 20.0);
        // Slope moves from slopeMin to slopeMax with saturation squared; for 12AX7, saturation 0.5
        // gives 1 + 0.25 * 3 = 1.75.
        const double a = s * s * ((double) row.slopeMax - row.slopeMin) + row.slopeMin;

        // The rest output, computed exactly as the shaper computes it for a silent input, so
        // that silence leaves the shaper as silence.
        const double r0 = shaped (a * bias);

        // A sine of amplitude 0.25 at the input leaves with the RMS it came in with.
        double sum = 0.0, sumSquares = 0.0;
        for (int i = 0; i < 64; ++i)
        {
            const double x = 0.25 * d * std::sin (((double) i + 0.5) * twoPi / 64.0);
            const double j = (x + bias) * a;
            const double t = std::tanh (j);
            const double y = t + m * (std::clamp (j, -1.0, 1.0) - t) - r0;
            sum += y;
            sumSquares += y * y;
        }
        const double mean = sum / 64.0;
        // The mean is removed, so norm scales by AC RMS only, and the floor keeps a flat curve
        // from dividing by zero.
        const double variance = std::max (sumSquares / 64.0 - mean * mean, 1.0e-18);
        // 0.176776695 is 0.25 / sqrt(2), the RMS of the 0.25 test sine.
        const double norm = 0.176776695 / std::sqrt (variance);

        const double restSlope = std::tanh (bias * a);
        // This is the small-signal gain of the normalised shaper at rest. The blend's derivative
        // at j = bias * a is (1 - tanh^2)(1 - m), plus m while the clamp is still linear; it is
        // then multiplied by a * d (chain rule) and by norm.
        const double linear = ((1.0 - restSlope * restSlope) * (1.0 - m) + (std::abs (bias * a) < 1.0 ? m : 0.0))
                              * a * d * norm;

        out.drive = d;
        out.slope = a;
        out.rest = r0;
        out.norm = norm;
        out.linear = linear;
        return out;
    }

    void GorvelVoice::process (float* const* channels, int numChannels, int n, float saturation, float hype)
    {
        numChannels = std::min (numChannels, maxChannels);
        if (n <= 0 || numChannels <= 0)
            return;

        // The old values are copied before any recompute, so a ramp can start from them.
        Shaper from = shaper;
        bool ramp = false;
        // Any change in either value, however small, recomputes the shaper and ramps to it.
        if (! initialised || saturation != cachedSaturation || hype != cachedHype)
        {
            shaper = computeShaper (saturation, hype);
            // A ramp needs earlier values; after construction, reset or setTube, the new values
            // apply at once.
            ramp = initialised;
            if (! ramp)
                from = shaper;
            initialised = true;
            cachedSaturation = saturation;
            cachedHype = hype;
        }

        if (preEnabled)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    channels[c][i] = (float) pre.process (channels[c][i], c);

        juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) n);
        auto up = oversampler.processSamplesUp (block);
        const int upN = (int) up.getNumSamples();

        const auto& row = gorvelTubeVoicings[tube];
        const double bias = row.bias, m = row.hardness, R = dcCoefficient;

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = up.getChannelPointer ((size_t) c);
            double hPrev = dcPrevious[c], f = dcOutput[c];

            const auto step = [&] (double xi, double d, double a, double r0, double norm, double lin)
            {
                const double j = a * (d * xi + bias);
                const double t = std::tanh (j);
                const double shapedJ = m == 0.0 ? t : t + m * (std::clamp (j, -1.0, 1.0) - t);
                // The linear part is removed before the DC blocker and added back after it. Only
                // the nonlinear residual, which carries the DC the bias creates, is high-passed
                // with coefficient R, while the linear signal passes unfiltered.
                const double residual = (shapedJ - r0) * norm - lin * xi;
                f = R * f + residual - hPrev;
                hPrev = residual;
                return f + lin * xi;
            };

            if (ramp)
            {
                const double inv = 1.0 / (double) upN;
                for (int i = 0; i < upN; ++i)
                {
                    // w runs from 1/upN up to exactly 1 on the last sample, so the block ends on
                    // the new values and the next block continues without a jump.
                    const double w = (double) (i + 1) * inv;
                    const auto lerp = [w] (double a0, double a1) { return a0 + (a1 - a0) * w; };
                    x[i] = (float) step (x[i], lerp (from.drive, shaper.drive), lerp (from.slope, shaper.slope),
                                         lerp (from.rest, shaper.rest), lerp (from.norm, shaper.norm),
                                         lerp (from.linear, shaper.linear));
                }
            }
            else
            {
                const double d = shaper.drive, a = shaper.slope, r0 = shaper.rest, norm = shaper.norm, lin = shaper.linear;
                for (int i = 0; i < upN; ++i)
                    x[i] = (float) step (x[i], d, a, r0, norm, lin);
            }

            dcPrevious[c] = hPrev;
            dcOutput[c] = f;
        }

        oversampler.processSamplesDown (block);

        if (postEnabled)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    channels[c][i] = (float) post.process (channels[c][i], c);
    }
}
