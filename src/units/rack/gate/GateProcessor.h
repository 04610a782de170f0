#pragma once
// Gate: a noise gate for voice. It passes the signal while its peak envelope is above a threshold
// of -70 to -30 dB and otherwise pulls the gain down to a floor of 0 to -48.9 dB.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/gate/GateDsp.h"

#include <atomic>

namespace vxui::GateUnit
{
    // Parameter texts and parsers.
    juce::String formatMs (float ms);   // "%.2f ms" below 1, "%.1f ms" below 10, else "%.0f ms"
    juce::String thresholdText (float x);
    float thresholdValue (const juce::String&);
    juce::String attackText (float x);
    float attackValue (const juce::String&);
    juce::String releaseText (float x);
    float releaseValue (const juce::String&);
    juce::String rangeText (float x);
    float rangeValue (const juce::String&);

    class GateProcessor : public RackUnitProcessor
    {
    public:
        GateProcessor();
        ~GateProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const GateDsp& getDsp() const noexcept { return dsp; }

        // Published once per block for the editor.
        std::atomic<float> gainReductionDb { 0.0f };   // the deepest attenuation of the last block, dB
        std::atomic<bool> gateOpen { true };           // the gate's state at the end of the last block

    private:
        GateDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawThreshold = rawValue ("threshold");
        std::atomic<float>* rawAttack = rawValue ("attack");
        std::atomic<float>* rawRelease = rawValue ("release");
        std::atomic<float>* rawRange = rawValue ("range");

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateProcessor)
    };
}
