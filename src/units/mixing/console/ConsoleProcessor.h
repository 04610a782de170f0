#pragma once
// VARLO Q: a six-band console equaliser of fixed bells, both channels with the same settings.
// It has no faceplate: hosts show the framework's generic editor.
#include "units/mixing/forgeline/ForgelineProcessor.h"
#include "units/mixing/console/ConsoleDsp.h"

namespace forgeline
{
    class ConsoleProcessor final : public ForgelineProcessor
    {
    public:
        ConsoleProcessor();

        // "in", "b80", "b220", "b500", "b1k2", "b3k2", "b8k".
        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        ConsoleDsp dsp[2];

    protected:
        void prepareDsp (double sampleRate) override;
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;

    private:
        RawParameter bands[ConsoleDsp::numBands];
    };
}
