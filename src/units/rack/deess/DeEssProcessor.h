#pragma once
// De-Ess: tames sibilance by ducking the band above a centre frequency of 4 to 9 kHz while the
// band around it is loud; LISTEN solos the detector band.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/deess/DeEssDsp.h"

#include <atomic>

namespace vxui::DeEssUnit
{
    // "%.1f kHz" of 4 to 9 kHz, and back (a number below 100 or a text with a "k" is in kHz).
    juce::String freqText (float x);
    float freqValue (const juce::String&);
    // "LISTEN" or "OUT".
    juce::String listenText (bool on);

    class DeEssProcessor : public RackUnitProcessor
    {
    public:
        DeEssProcessor();
        ~DeEssProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const DeEssDsp& getDsp() const noexcept { return dsp; }

        std::atomic<float> reductionDb { 0.0f };   // the deepest reduction of the last block, 0 to 20 dB

    private:
        DeEssDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawFreq = rawValue ("freq");
        std::atomic<float>* rawAmount = rawValue ("amount");
        std::atomic<float>* rawListen = rawValue ("listen");

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEssProcessor)
    };
}
