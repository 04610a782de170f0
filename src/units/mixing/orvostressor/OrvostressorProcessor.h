#pragma once
// ORVOSTRESSOR: a FET-style peak compressor, the two channels compressed independently.
#include "units/mixing/forgeline/ForgelineProcessor.h"
#include "units/mixing/orvostressor/OrvostressorDsp.h"

namespace forgeline
{
    class OrvostressorProcessor final : public ForgelineProcessor
    {
    public:
        OrvostressorProcessor();

        // "in", "input", "attack", "release", "output", "ratio".
        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        OrvostressorDsp dsp[2];

    protected:
        void prepareDsp (double sampleRate) override;
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;

    private:
        RawParameter input, attack, release, output, ratio;
    };
}
