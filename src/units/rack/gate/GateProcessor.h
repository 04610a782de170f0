#pragma once
// Gate: a noise gate for voice. It passes the signal while its peak envelope is above a threshold
// of -70 to -30 dB and otherwise pulls the gain down to a floor of 0 to -48.9 dB.
#include "units/rack/gate/GateDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

    class GateProcessor : public juce::AudioProcessor
    {
    public:
        GateProcessor();
        ~GateProcessor() override;

        const juce::String getName() const override { return "Gate"; }
        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;
        bool hasEditor() const override { return true; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override;
        void setStateInformation (const void* data, int sizeInBytes) override;
        bool isBusesLayoutSupported (const BusesLayout&) const override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        juce::AudioProcessorValueTreeState& getState() noexcept { return parameters; }
        const GateDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        // Published once per block for the editor.
        std::atomic<float> gainReductionDb { 0.0f };   // the deepest attenuation of the last block, dB
        std::atomic<bool> gateOpen { true };           // the gate's state at the end of the last block

    private:
        GateDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawThreshold = nullptr;
        std::atomic<float>* rawAttack = nullptr;
        std::atomic<float>* rawRelease = nullptr;
        std::atomic<float>* rawRange = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateProcessor)
    };
}
