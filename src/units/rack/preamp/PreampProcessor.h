#pragma once
// Preamp: a console input stage. Up to 12 dB of drive into a biased transformer curve, a
// thickened low-mid band ("iron") and a lift above 11 kHz ("air").
#include "units/rack/RackUnitFrame.h"
#include "units/rack/preamp/PreampDsp.h"

#include <atomic>

namespace vxui::PreampUnit
{
    // "+%.1f dB" of 20 log10 (3x + 1), and back.
    juce::String driveText (float x);
    float driveValue (const juce::String&);

    class PreampProcessor : public RackUnitProcessor
    {
    public:
        PreampProcessor();
        ~PreampProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const PreampDsp& getDsp() const noexcept { return dsp; }

        // Published once per block for the editor.
        std::atomic<float> outputRms { 0.0f };      // RMS of the output, a 100 ms mean-square average
        std::atomic<float> saturationDb { 0.0f };   // how far the curve flattened the loudest sample

    private:
        PreampDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawDrive = rawValue ("drive");
        std::atomic<float>* rawIron = rawValue ("iron");
        std::atomic<float>* rawAir = rawValue ("air");
        float meanSquare = 0.0f;
        float meterCoefficient = 0.0f;

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampProcessor)
    };
}
