#pragma once
// De-Ess: tames sibilance by ducking the band above a centre frequency of 4 to 9 kHz while the
// band around it is loud; LISTEN solos the detector band.
#include "units/rack/deess/DeEssDsp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace vxui::DeEssUnit
{
    // "%.1f kHz" of 4 to 9 kHz, and back (a number below 100 or a text with a "k" is in kHz).
    juce::String freqText (float x);
    float freqValue (const juce::String&);
    // "LISTEN" or "OUT".
    juce::String listenText (bool on);

    class DeEssProcessor : public juce::AudioProcessor
    {
    public:
        DeEssProcessor();
        ~DeEssProcessor() override;

        const juce::String getName() const override { return "De-Ess"; }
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
        const DeEssDsp& getDsp() const noexcept { return dsp; }

    private:
        juce::AudioProcessorValueTreeState parameters;

    public:
        std::atomic<float> reductionDb { 0.0f };   // the deepest reduction of the last block, 0 to 20 dB

    private:
        DeEssDsp dsp;
        std::atomic<float>* rawIn = nullptr;
        std::atomic<float>* rawFreq = nullptr;
        std::atomic<float>* rawAmount = nullptr;
        std::atomic<float>* rawListen = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEssProcessor)
    };
}
