#pragma once
// REDOLO: a tape-echo delay, each channel with its own loop. States saved by the unit's older
// parameter set, which had no TONE control, restore with the tone that set had built in.
#include "units/mixing/forgeline/ForgelineProcessor.h"
#include "units/mixing/redolo/RedoloDsp.h"

namespace forgeline
{
    class RedoloProcessor final : public ForgelineProcessor
    {
    public:
        RedoloProcessor();

        // "in", "time", "feedback", "mix", "tone".
        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        double getTailLengthSeconds() const override { return 1.0; }
        void setStateInformation (const void* data, int sizeInBytes) override;

        RedoloDsp dsp[2];

    protected:
        void prepareDsp (double sampleRate) override;
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;

    private:
        RawParameter time, feedback, mix, tone;
    };
}
