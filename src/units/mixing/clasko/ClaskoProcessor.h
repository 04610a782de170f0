#pragma once
// CLASKO: a stereo bus compressor in the manner of a VCA bus compressor. Stepped attack and
// release, an AUTO ratio that rises with the overshoot, an AUTO release with a fast and a slow
// stage, make-up gain, a parallel mix and a side-chain high-pass that keeps the lows from
// driving the detector. Stereo-linked: one detector for both channels, one gain for both.
#include "units/mixing/clasko/ClaskoDsp.h"
#include "units/mixing/forgeline/ForgelineProcessor.h"

namespace forgeline
{
    class ClaskoProcessor final : public ForgelineProcessor
    {
    public:
        ClaskoProcessor();
        ~ClaskoProcessor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        ClaskoDsp dsp;

    private:
        void prepareDsp (double sampleRate) override;
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;

        RawParameter threshold, ratio, attack, release, makeup, mix, schpf;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClaskoProcessor)
    };
}
