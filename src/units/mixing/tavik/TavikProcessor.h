#pragma once
// TAVIK: an optical leveling amplifier, the two channels leveled independently. States saved
// by the unit's older parameter set (a "peakreduction" control in place of "thresh") are
// converted when they are restored.
#include "units/mixing/forgeline/ForgelineProcessor.h"
#include "units/mixing/tavik/TavikDsp.h"

namespace forgeline
{
    class TavikProcessor final : public ForgelineProcessor
    {
    public:
        TavikProcessor();

        // "in", "thresh", "ratio", "attack", "release", "gain", "opto".
        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        void setStateInformation (const void* data, int sizeInBytes) override;

        TavikDsp dsp[2];

    protected:
        void prepareDsp (double sampleRate) override;
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;

    private:
        void migrateOlderState (const juce::XmlElement& xml, float peakReduction);

        RawParameter thresh, ratio, attack, release, gain, opto;
    };
}
