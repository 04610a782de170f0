/*
 * Limits one channel per block. Each sample is guarded, driven and optionally saturated, and its
 * peak sets a wanted gain. A monotonic queue takes the smallest wanted gain over the lookahead
 * window, and an envelope smooths it. The smoothed gain scales the sample delayed by the
 * lookahead. prepare must run first, settings may change between process calls, and a new
 * oversampling factor rebuilds the detector.
 */
#include "units/mixing/zendra/ZendraDsp.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace forgeline
{
    namespace
    {
        constexpr int ringMask = ZendraDsp::ringSize - 1;

        // Samples beyond this (about +96 dBFS) are held at it; samples that are not numbers play
        // as silence. Either keeps the detector's sums and the envelope finite.
        constexpr float inputLimit = 65536.0f;

        // The character's factor on the release time: CLEAR, PUNCH, GLUE, LOUD.
        float releaseFactor (int character) noexcept
        {
            switch (character)
            {
                case 1: return 0.45f;
                case 2: return 1.9f;
                case 3: return 0.6f;
                default: return 1.0f;
            }
        }

        float oneMinusExp (float x) noexcept { return 1.0f - std::exp (x); }
    }

    void ZendraDsp::prepare (double hostSampleRate)
    {
        double rate = std::isfinite (hostSampleRate) ? hostSampleRate : 0.0;
        // A non-finite rate becomes 0 and is clamped up to 8000 Hz. The lookahead is 1.5 ms
        // rounded down and held within 4..maxLookahead: 48000 Hz gives 72 samples and 44100 Hz
        // gives 66.
        rate = std::clamp (rate, 8000.0, 1.0e7);
        sampleRate = (float) rate;
        lookahead = (int32_t) std::clamp (std::floor ((double) sampleRate * 0.0015), 4.0, (double) maxLookahead);

        std::fill (std::begin (delayRing), std::end (delayRing), 0.0f);
        delayWrite = 0;
        envelope = 1.0f;
        glueEnvelope = 1.0f;
        queueHead = queueTail = sampleCounter = 0;

        inputDetector.setOversampling (oversampling);
        detectorOversampling = oversampling;

        grDisplayDb = 0.0f;
        ditherState = 0x1234abcdu;
        lastNoise = 0.0f;
    }

    int ZendraDsp::getDelay() const noexcept
    {
        // At 48000 Hz with true peak at 4x, the delay is 72 + 16 = 88 samples. At 1x the detector
        // is bypassed and adds nothing.
        return lookahead + (truePeak && oversampling > 1 ? truePeakDelay : 0);
    }

    void ZendraDsp::process (float* samples, int count) noexcept
    {
        if (oversampling != detectorOversampling)
        {
            inputDetector.setOversampling (oversampling);
            detectorOversampling = oversampling;
        }

        const float drive = std::pow (10.0f, gainDb / 20.0f);
        const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
        const float m = releaseFactor (character);

        // the gain travels about 99.3 % of its way down within the lookahead
        const float attackCoef = oneMinusExp (-5.0f / (float) std::max (lookahead, 1));

        const float base = autoRelease ? 90.0f : releaseMs;
        // The release time is in samples: 120 ms with CLEAR at 48000 Hz gives 5760. GLUE's second
        // stage is three times slower.
        const float h = base * m * 0.001f * sampleRate;
        const float releaseCoef = oneMinusExp (-1.0f / std::max (h, 1.0f));
        const float slowReleaseCoef = oneMinusExp (-1.0f / std::max (3.0f * h, 1.0f));

        // LOUD saturates softly before limiting, harder as the limiter works harder
        const bool loud = character == 3;
        // The saturation amount rises from 1.2 to 2.5 as the reduction reaches 10 dB, read once
        // per block from grDisplayDb. Dividing by tanh(sat) maps a sample at the ceiling to the
        // ceiling.
        const float sat = loud ? std::min (grDisplayDb / 10.0f, 1.0f) * 1.3f + 1.2f : 0.0f;
        const float threshold = (loud ? 0.9661f : 0.98855f) * ceiling;
        const bool saturate = sat > 0.0f && ceiling > 1.0e-6f;
        const float tanhSat = saturate ? std::tanh (sat) : 1.0f;

        const bool tp = truePeak && oversampling > 1;
        const int delay = lookahead + (tp ? truePeakDelay : 0);
        const int64_t window = lookahead + 1;
        const bool glue = character == 2;

        const float ditherStep = dither == 1 ? 1.0f / 32768.0f : (dither == 2 ? 1.0f / 8388608.0f : 0.0f);

        float autoCoef = releaseCoef;
        float autoCoefFor = -1.0f;   // the grDisplayDb value autoCoef was made for

        for (int i = 0; i < count; ++i)
        {
            float x = samples[i];
            // The negated <= also catches NaN, which fails every comparison.
            if (! (std::abs (x) <= inputLimit))
                x = std::isfinite (x) ? std::copysign (inputLimit, x) : 0.0f;

            float y = x * drive;
            if (saturate)
                y = std::tanh (y / ceiling * sat) / tanhSat * ceiling;

            const float p = tp ? inputDetector.process (y) : std::abs (y);
            // The wanted gain brings the peak down to the threshold: p = 1.2 against 0.88 asks for
            // about 0.733.
            const float w = p > threshold ? threshold / p : 1.0f;

            // the smallest wanted gain of the last `window` samples: a monotonic queue
            const int64_t n = sampleCounter++;
            // Dropping tail entries that are not below w keeps the values rising from head to
            // tail, so the head holds the minimum. The head then skips entries older than the
            // window, and the new entry always survives.
            while (queueTail > queueHead && queueValue[(queueTail - 1) & ringMask] >= w)
                --queueTail;
            queueValue[queueTail & ringMask] = w;
            queueIndex[queueTail & ringMask] = n;
            ++queueTail;
            while (queueIndex[queueHead & ringMask] <= n - window)
                ++queueHead;
            // Rebasing by a multiple of ringSize keeps every masked slot the same. queueIndex
            // holds sample numbers, not positions, so it needs no change.
            if (queueHead > ((int64_t) 1 << 28))
            {
                const int64_t shift = queueHead - (queueHead & ringMask);
                queueHead -= shift;
                queueTail -= shift;
            }
            const float g = queueValue[queueHead & ringMask];

            float release = releaseCoef;
            if (autoRelease)
            {
                // 350 ms at no limiting, falling to 90 ms at 8 dB of reduction or more
                if (grDisplayDb != autoCoefFor)
                {
                    autoCoefFor = grDisplayDb;
                    const float ms = (1.0f - std::min (0.125f * grDisplayDb, 1.0f)) * 260.0f + 90.0f;
                    autoCoef = oneMinusExp (-1.0f / std::max (ms * m * 0.001f * sampleRate, 1.0f));
                }
                release = autoCoef;
            }

            // The envelope falls at the attack rate toward a lower wanted gain and rises at the
            // release rate; it starts at 1 after prepare.
            envelope += (g - envelope) * (envelope > g ? attackCoef : release);

            float gain = envelope;
            if (glue)
            {
                glueEnvelope += (g - glueEnvelope) * (glueEnvelope > g ? attackCoef : slowReleaseCoef);
                // Averaging in the slower stage can only deepen the reduction and never lifts the
                // gain above the fast envelope.
                gain = std::min ((glueEnvelope + envelope) * 0.5f, envelope);
            }
            else
            {
                // Tracking the fast envelope means GLUE starts from the current gain when it is
                // selected.
                glueEnvelope = envelope;
            }
            gain = std::clamp (gain, 0.0f, 1.0f);

            // The read comes before the write, so the output lags y by exactly delay samples. The
            // largest delay, 4079 + 16, still fits the 4096-sample ring.
            const float delayed = delayRing[(delayWrite - delay + ringSize) & ringMask];
            delayRing[delayWrite] = y;
            delayWrite = (delayWrite + 1) & ringMask;
            float out = delayed * gain;

            if (ditherStep > 0.0f)
            {
                // first-difference (high-passed) noise from a 32-bit xorshift
                uint32_t s = ditherState;
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                ditherState = s;
                const float noise = (float) (int32_t) s * (1.0f / 2147483648.0f);
                // The noise lies in [-1, 1), so the difference times half a step stays within one
                // step of the chosen word length.
                out += (noise - lastNoise) * ditherStep * 0.5f;
                lastNoise = noise;
            }

            // This clamp holds the output at the ceiling even where dither or saturation overshoot
            // would pass it.
            samples[i] = std::clamp (out, -ceiling, ceiling);

            const float grDb = gain < 0.99999f ? -20.0f * std::log10 (std::max (gain, 1.0e-6f)) : 0.0f;
            // The display rises at once to a larger reduction and otherwise closes 5 % of the gap
            // per sample. A gain of 0.5 reads as about 6.02 dB.
            grDisplayDb = grDb > grDisplayDb + 1.0e-4f ? grDb : grDisplayDb + (grDb - grDisplayDb) * 0.05f;
            if (std::abs (grDisplayDb - grDb) < 1.0e-6f)
                grDisplayDb = grDb;   // lands instead of creeping into denormals
        }
    }
}
