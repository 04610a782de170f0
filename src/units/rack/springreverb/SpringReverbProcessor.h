#pragma once
// Spring Reverb: each channel rings four damped springs into a dispersion pair. DWELL sets the
// feedback, TONE the damping inside the loop, MIX the dry/wet blend.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/springreverb/SpringReverbDsp.h"

#include <atomic>

namespace vxui::SpringReverbUnit
{
    // The tone's text and parser ("%.1f kHz" of 1.5 to 8 kHz; a number below 100 is in kHz).
    // Dwell and mix use the percent pair.
    juce::String toneText (float x);
    float toneValue (const juce::String&);

    class SpringReverbProcessor : public RackUnitProcessor
    {
    public:
        SpringReverbProcessor();
        ~SpringReverbProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        double getTailLengthSeconds() const override;
        void reset() override;
        juce::AudioProcessorEditor* createEditor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        const SpringReverbDsp& getDsp() const noexcept { return dsp; }

        std::atomic<float> wetPeak { 0.0f };   // the largest absolute wet sample of the last block

    private:
        SpringReverbDsp dsp;
        std::atomic<float>* rawIn = rawValue ("in");
        std::atomic<float>* rawDwell = rawValue ("dwell");
        std::atomic<float>* rawTone = rawValue ("tone");
        std::atomic<float>* rawMix = rawValue ("mix");

        void processChannels (float* left, float* right, int numSamples) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpringReverbProcessor)
    };
}
