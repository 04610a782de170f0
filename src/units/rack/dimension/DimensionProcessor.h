#pragma once
// Dimension: a two-voice analog-style chorus with a 15 ms centre tap, ± 10 ms of swing and a
// WIDTH control that spreads the two voices across the stereo field.
#include "units/rack/dimension/DimensionDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vxui::DimensionUnit
{
    // Texts and parsers. The parsers drop every character but digits and the point.
    juce::String rateText (float x);    // "0.10 Hz" .. "4.00 Hz"
    float rateValue (const juce::String&);
    juce::String depthText (float x);   // "± 4.0 ms"
    float depthValue (const juce::String&);
    juce::String mixText (float x);     // "30 %"
    float mixValue (const juce::String&);

    class DimensionProcessor : public juce::AudioProcessor
    {
    public:
        DimensionProcessor();
        ~DimensionProcessor() override;

        const juce::String getName() const override { return "Dimension"; }
        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return (double) 0.03f; }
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
        const DimensionDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        std::atomic<float> lfoPhase { 0.0f };   // radians, at the end of the last block
        std::atomic<bool> stereo { true };      // the last block had a second channel

    private:
        DimensionDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawRate = nullptr;
        std::atomic<float>* rawDepth = nullptr;
        std::atomic<float>* rawMix = nullptr;
        std::atomic<float>* rawWidth = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DimensionProcessor)
    };
}
