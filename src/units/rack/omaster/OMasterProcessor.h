#pragma once
// O'Master: a final-stage remaster. A tilt around 700 Hz (warmer or brighter), an air lift above
// 9 kHz, a hard ceiling at full scale and a mono-compatible stereo widener.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/omaster/OMasterDsp.h"

#include <atomic>

namespace vxui::OMasterUnit
{
    // "FLAT", "WARM n %" or "BRIGHT n %", and back.
    juce::String toneText (float x);
    float toneValue (const juce::String&);

    class OMasterProcessor : public RackUnitProcessor
    {
    public:
        OMasterProcessor();
        ~OMasterProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const OMasterDsp& getDsp() const noexcept { return dsp; }

        std::atomic<float> outputPeak { 0.0f };   // the largest output magnitude of the last block

    private:
        OMasterDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawAir = rawValue ("air");
        std::atomic<float>* rawTone = rawValue ("tone");
        std::atomic<float>* rawWide = rawValue ("wide");

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OMasterProcessor)
    };
}
