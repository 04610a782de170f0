#pragma once
// BRISALO: air, tube and phone-translation finishing for vocals and mixes. Air mode adds a high-
// band exciter and shelves (brightness) and low-band even harmonics with a body shelf (warmth);
// Tube + Air adds a valve stage run at twice the rate and mid/side depth. Phone translation makes
// bass audible on small speakers; the phone check auditions the result through a phone-speaker
// filter. Dry/wet mix, output gain and a -0.3 dBFS ceiling finish it. Its editor is BrisaloEditor;
// the editor's day / NIGHT theme travels in the unit's state as the property "dark".
#include "units/UnitProcessor.h"
#include "units/mixing/brisalo/BrisaloStages.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace brui
{
    // One factory program: values in the parameters' own units (the choice index for "mode",
    // decibels for "outputGain", the 0..1 amount for the others). Parameters not listed stay at
    // their defaults.
    struct BrisaloPreset
    {
        juce::String group;
        juce::String name;
        std::vector<std::pair<juce::String, float>> values;
    };

    constexpr int numBrisaloPresets = 19;

    // The 19 factory programs, built once on first use.
    const std::vector<BrisaloPreset>& brisaloPresets();

    // "35 %" for 0.35; "-3.5 dB" for -3.5.
    juce::String percentText (float value);
    juce::String decibelText (float value);

    class BrisaloProcessor final : public units::UnitProcessor
    {
    public:
        BrisaloProcessor();
        ~BrisaloProcessor() override;

        void prepareToPlay (double sampleRate, int samplesPerBlock) override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using juce::AudioProcessor::processBlock;
        void reset() override;

        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override;

        juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

        int getNumPrograms() override { return numBrisaloPresets; }
        int getCurrentProgram() override { return currentProgram.load(); }
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        using units::UnitProcessor::parameters;

        // Meters for the editor, written once per block on the audio thread.
        std::atomic<float> inputPeakL { 0.0f }, inputPeakR { 0.0f };
        std::atomic<float> outputPeakL { 0.0f }, outputPeakR { 0.0f };
        std::atomic<float> airActivity { 0.0f };    // 0..1, the left air stage's harmonics
        std::atomic<float> tubeActivity { 0.0f };   // 0..1, the left tube stage's drive; 0 in Air mode

        // Inspection.
        int getSubBlockSize() const noexcept { return subBlockSize; }
        bool isPrepared() const noexcept { return prepared; }

    private:
        // The chosen program travels in the state as the property "program".
        void storeStateProperties (juce::ValueTree& state) override;
        void readStateProperties (const juce::ValueTree& state) override;

        void renderBrisaloBlock (juce::AudioBuffer<float>& buffer, int start, int n, bool ceiling, bool phoneCheck);
        // A parameter's physical value, its default when the value is not a finite number.
        float value (std::atomic<float>* raw, juce::RangedAudioParameter* parameter) const noexcept;

        juce::AudioParameterBool* bypassParam = nullptr;
        juce::AudioParameterBool* phoneCheckParam = nullptr;
        juce::AudioParameterBool* ceilingParam = nullptr;
        juce::AudioParameterChoice* modeParam = nullptr;

        enum Control { brightness, warmth, tubeDrive, tubeBias, tubeTone, tubeMix, depth, phoneTranslate, mix,
                       outputGain, numControls };
        std::atomic<float>* raw[numControls] {};
        juce::RangedAudioParameter* controls[numControls] {};
        std::atomic<float>* rawMode = nullptr;
        std::atomic<float>* rawBypass = nullptr;
        std::atomic<float>* rawPhoneCheck = nullptr;
        std::atomic<float>* rawCeiling = nullptr;

        BrisaloTubeStage tubeL, tubeR;
        BrisaloAirStage airL, airR;
        BrisaloDepthStage depthStage;
        BrisaloTranslateStage translateL, translateR;
        BrisaloBiquad phoneCheckFilters[4];
        std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
        juce::dsp::DryWetMixer<float> dryWet { 64 };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother, tubeAmountSmoother;
        juce::AudioBuffer<float> workBuffer;

        int subBlockSize = 512;
        std::atomic<int> currentProgram { 0 };
        bool prepared = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisaloProcessor)
    };
}
