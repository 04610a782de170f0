#pragma once
// O'Master: a final-stage remaster. A tilt around 700 Hz (warmer or brighter), an air lift above
// 9 kHz, a hard ceiling at full scale and a mono-compatible stereo widener.
#include "units/rack/omaster/OMasterDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vxui::OMasterUnit
{
    // "FLAT", "WARM n %" or "BRIGHT n %", and back.
    juce::String toneText (float x);
    float toneValue (const juce::String&);

    class OMasterProcessor : public juce::AudioProcessor
    {
    public:
        OMasterProcessor();
        ~OMasterProcessor() override;

        const juce::String getName() const override { return "O'Master"; }
        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return (double) 0.015f; }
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
        const OMasterDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        std::atomic<float> outputPeak { 0.0f };   // the largest output magnitude of the last block

    private:
        OMasterDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawAir = nullptr;
        std::atomic<float>* rawTone = nullptr;
        std::atomic<float>* rawWide = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OMasterProcessor)
    };
}
