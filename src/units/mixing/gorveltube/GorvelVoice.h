#pragma once
// One tube voice of the tube unit: a pre filter, a 4x-oversampled waveshaper modelled per tube
// type, and a post filter. The unit owns two so that a change of tube can be crossfaded.
#include "units/mixing/gorveltube/GorvelFilters.h"

#include <juce_dsp/juce_dsp.h>

namespace gtui
{
    // One row per tube choice, in choice order.
    struct GorvelTubeVoicing
    {
        const char* name;
        float bias, slopeMin, slopeMax, hardness;
        float preFrequency, preGainDb;            // high shelf before the shaper
        int postType;                             // 0 none, 1 high shelf, 2 low shelf, 3 peak (Q 0.8)
        float postFrequency, postGainDb;
    };

    constexpr int numGorvelTubes = 6;
    extern const GorvelTubeVoicing gorvelTubeVoicings[numGorvelTubes];

    class GorvelVoice
    {
    public:
        // The shaper's working values for one (saturation, hype) pair.
        struct Shaper
        {
            double drive = 0, slope = 0, rest = 0, norm = 0, linear = 0;   // d, a, r0, N, L
        };

        GorvelVoice();

        // Set-up by the owner before use (allocates: never on the audio thread).
        void setSampleRate (double newRate) { sampleRate = newRate; }
        void setDcCoefficient (double r) { dcCoefficient = r; }
        void prepareOversampler (int maximumBlock);

        void setTube (int index);
        void reset();

        // In place on up to 2 channels of n samples (n at most the prepared block).
        void process (float* const* channels, int numChannels, int n, float saturation, float hype);

        // The shaper values of this voice's tube for saturation and hype in 0..1.
        Shaper computeShaper (float saturation, float hype) const;

        // The shaper curve of this voice's tube (before normalisation) at J.
        double shaped (double j) const;

        int getTube() const { return tube; }

        // Latency of the oversampler in base-rate samples, made whole by its integer-latency option.
        int getLatency() const;

    private:
        juce::dsp::Oversampling<float> oversampler;
        Biquad pre, post;
        bool preEnabled = false, postEnabled = false;
        double dcPrevious[2] {}, dcOutput[2] {};
        double dcCoefficient = 0.999;
        double sampleRate = 48000.0;
        int tube = 0;

        Shaper shaper;
        float cachedSaturation = -1.0f, cachedHype = -1.0f;
        bool initialised = false;

        JUCE_DECLARE_NON_COPYABLE (GorvelVoice)
    };
}
