#pragma once
// Dimension: a two-voice analog-style chorus with a 15 ms centre tap, ± 10 ms of swing and a
// WIDTH control that spreads the two voices across the stereo field.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/dimension/DimensionDsp.h"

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

    class DimensionProcessor : public RackUnitProcessor
    {
    public:
        DimensionProcessor();
        ~DimensionProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const DimensionDsp& getDsp() const noexcept { return dsp; }

        std::atomic<float> lfoPhase { 0.0f };   // radians, at the end of the last block
        std::atomic<bool> stereo { true };      // the last block had a second channel

    private:
        DimensionDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawRate = rawValue ("rate");
        std::atomic<float>* rawDepth = rawValue ("depth");
        std::atomic<float>* rawMix = rawValue ("mix");
        std::atomic<float>* rawWidth = rawValue ("width");

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DimensionProcessor)
    };
}
