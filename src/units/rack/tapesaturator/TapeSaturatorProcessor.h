#pragma once
// Tape Saturator: a tape-drive stage with a normalised tanh curve, a touch of slow low end mixed
// back and an output trim of -12 to +12 dB.
#include "units/rack/tapesaturator/TapeSaturatorDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vxui::TapeSaturatorUnit
{
    // "%+.1f dB" of 24x - 12, and back.
    juce::String outputText (float x);
    float outputValue (const juce::String&);

    class TapeSaturatorProcessor : public juce::AudioProcessor
    {
    public:
        TapeSaturatorProcessor();
        ~TapeSaturatorProcessor() override;

        const juce::String getName() const override { return "Tape Saturator"; }
        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return (double) 0.37142858f; }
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
        const TapeSaturatorDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        std::atomic<float> drivenPeak { 0.0f };   // the largest driven magnitude of the last block

    private:
        TapeSaturatorDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawDrive = nullptr;
        std::atomic<float>* rawOutput = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeSaturatorProcessor)
    };
}
