#pragma once
// Tape Saturator: a tape-drive stage with a normalised tanh curve, a touch of slow low end mixed
// back and an output trim of -12 to +12 dB.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/tapesaturator/TapeSaturatorDsp.h"

#include <atomic>

namespace vxui::TapeSaturatorUnit
{
    // "%+.1f dB" of 24x - 12, and back.
    juce::String outputText (float x);
    float outputValue (const juce::String&);

    class TapeSaturatorProcessor : public RackUnitProcessor
    {
    public:
        TapeSaturatorProcessor();
        ~TapeSaturatorProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const TapeSaturatorDsp& getDsp() const noexcept { return dsp; }

        std::atomic<float> drivenPeak { 0.0f };   // the largest driven magnitude of the last block

    private:
        TapeSaturatorDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawDrive = rawValue ("drive");
        std::atomic<float>* rawOutput = rawValue ("output");

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeSaturatorProcessor)
    };
}
