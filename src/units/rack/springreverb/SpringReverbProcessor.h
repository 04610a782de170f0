#pragma once
// Spring Reverb: each channel rings four damped springs into a dispersion pair. DWELL sets the
// feedback, TONE the damping inside the loop, MIX the dry/wet blend.
#include "units/rack/springreverb/SpringReverbDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vxui::SpringReverbUnit
{
    // The tone's text and parser ("%.1f kHz" of 1.5 to 8 kHz; a number below 100 is in kHz).
    // Dwell and mix use the percent pair.
    juce::String toneText (float x);
    float toneValue (const juce::String&);

    class SpringReverbProcessor : public juce::AudioProcessor
    {
    public:
        SpringReverbProcessor();
        ~SpringReverbProcessor() override;

        const juce::String getName() const override { return "Spring Reverb"; }
        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override;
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
        const SpringReverbDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        std::atomic<float> wetPeak { 0.0f };   // the largest absolute wet sample of the last block

    private:
        SpringReverbDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawDwell = nullptr;
        std::atomic<float>* rawTone = nullptr;
        std::atomic<float>* rawMix = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpringReverbProcessor)
    };
}
