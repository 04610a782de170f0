#pragma once
// Preamp: a console input stage. Up to 12 dB of drive into a biased transformer curve, a
// thickened low-mid band ("iron") and a lift above 11 kHz ("air").
#include "units/rack/preamp/PreampDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vxui::PreampUnit
{
    // "+%.1f dB" of 20 log10 (3x + 1), and back.
    juce::String driveText (float x);
    float driveValue (const juce::String&);

    class PreampProcessor : public juce::AudioProcessor
    {
    public:
        PreampProcessor();
        ~PreampProcessor() override;

        const juce::String getName() const override { return "Preamp"; }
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
        const PreampDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        // Published once per block for the editor.
        std::atomic<float> outputRms { 0.0f };      // RMS of the output, a 100 ms mean-square average
        std::atomic<float> saturationDb { 0.0f };   // how far the curve flattened the loudest sample

    private:
        PreampDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawDrive = nullptr;
        std::atomic<float>* rawIron = nullptr;
        std::atomic<float>* rawAir = nullptr;
        float meanSquare = 0.0f;
        float meterCoefficient = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampProcessor)
    };
}
