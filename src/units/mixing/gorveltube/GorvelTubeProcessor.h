#pragma once
// GORVEL TUBE: tube saturation with a voicing for the kind of source, a pickup-load simulation,
// six tube types, two enhancers ("Air", "Fatter"), a compressor with automatic make-up
// ("Tube Hype"), dry/wet mix, output trim and a power switch. Shown with JUCE's generic editor.
#include "units/UnitProcessor.h"
#include "units/mixing/gorveltube/GorvelFilters.h"
#include "units/mixing/gorveltube/GorvelVoice.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace gtui
{
    extern const juce::StringArray gorvelTubeSourceNames;   // INPUT, GUITAR, BASS, PIANO, VOCALS, DRUMS, MIX
    extern const juce::StringArray gorvelTubeLoadNames;     // DI, AMP, CABLE
    extern const juce::StringArray gorvelTubeTypeNames;     // 12AX7, 12AU7, 12AT7, 6SN7, EL84, 6V6

    // One factory program. Programs leave power, source and source option alone.
    struct GorvelTubeProgram
    {
        const char* name;   // UTF-8
        float inputDb;
        int load, tube;
        float saturation, air, fatter;
        bool hype;
        float mix, outputDb;
    };

    constexpr int numGorvelTubePrograms = 14;
    extern const GorvelTubeProgram gorvelTubePrograms[numGorvelTubePrograms];

    // The equaliser that voices the unit for a kind of source. Frequencies in Hz, gains in dB;
    // a gain of 0 (or a frequency of 0 for the high-pass, a blend of 0 for the low-pass) is off.
    struct GorvelSourceVoicing
    {
        float highPassHz, lowShelfHz, lowShelfDb, peakHz, peakQ, peakDb,
              highShelfHz, highShelfDb, lowPassHz, lowPassQ, lowPassBlend, trimDb;
    };

    // The voicing of a source (0..6) and its option, the option limited to what that source offers.
    GorvelSourceVoicing getSourceVoicing (int source, int option);

    // Texts and parsers of the unit's float parameters.
    juce::String gorvelDbText (float value);
    juce::String gorvelPercentText (float value);
    float gorvelParseNumber (const juce::String& text, float fallback);

    class GorvelTubeProcessor final : public units::UnitProcessor,
                                      private juce::AsyncUpdater
    {
    public:
        GorvelTubeProcessor();
        ~GorvelTubeProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using juce::AudioProcessor::processBlock;
        void reset() override;

        int getNumPrograms() override { return numGorvelTubePrograms; }
        int getCurrentProgram() override { return currentProgram.load(); }
        void setCurrentProgram (int index) override;
        const juce::String getProgramName (int index) override;

        // Sets the unit's parameters (but not power, source or option) from a program row.
        void applyGorvelProgram (const GorvelTubeProgram& row);

        // Applies the voicing of a source; immediately, or faded in over 30 ms.
        void setSourceVoicing (int source, int option, bool immediately);

        // Every smoother jumps to its parameter's present target.
        void snapSmoothers();

        // For inspection: the tube of the voice being heard, the crossfade under way.
        int getCurrentTube() const { return voices[(size_t) currentVoice].getTube(); }
        int getCrossfadeLength() const { return crossfadeLength; }
        int getCrossfadeRemaining() const { return crossfadeCountdown; }
        bool isPrepared() const { return prepared; }

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    private:
        friend struct GorvelStages;   // the signal path's stages, one function each

        void handleAsyncUpdate() override;
        // The chosen program and the state's version travel in the state as properties.
        void storeStateProperties (juce::ValueTree& state) override;
        void readStateProperties (const juce::ValueTree& state) override;
        float target (int index) const;   // a parameter's present value, its default if not finite

        // Stage helpers of one sub-block.
        void clearFatter();
        void clearAir();
        void clearHypeStates();
        void recoverFromNonFinite();

        enum ParameterIndex { pPower, pSource, pSubsource, pInput, pLoad, pTube, pSaturation, pAir,
                              pFatter, pHype, pMix, pOutput, numParameters };

        std::array<std::atomic<float>*, numParameters> raw {};
        std::array<juce::RangedAudioParameter*, numParameters> params {};

        std::atomic<int> currentProgram { 0 };
        std::atomic<int> pendingProgram { -1 };

        using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

        double sampleRate = 48000.0;
        int latency = 0;
        bool prepared = false;

        Smoother inputGain, outputGain, saturation, air, fatter, loadAmount, loadFrequency, loadQ;
        Smoother hype, power;
        Smoother voicingAmount, voicingTrim;

        // pickup load
        Biquad loadFilter;
        float loadCachedFrequency = -1.0f, loadCachedQ = -1.0f;
        bool loadActive = false;

        // tube voices and their crossfade
        std::array<GorvelVoice, 2> voices;
        int currentVoice = 0;
        int crossfadeLength = 960;
        int crossfadeCountdown = 0;
        float crossfadeBuffer[2][64] {};

        // fatter
        Biquad fatLowA, fatLowB, fatShelf120, fatDynamicShelf;
        float fatCachedGain = -1.0f;
        double fatDcPrevious[2] {}, fatDcOutput[2] {};
        float fatLevel = 0.0f, fatEnvelope = 0.0f;
        int fatCountdown = 0;
        bool fatActive = false;

        // air
        Biquad airHighA, airLow, airHighB, airShelf;
        float airCachedGain = -1.0f;
        bool airActive = false;

        // source voicing
        int appliedSource = 0, appliedOption = 0;
        GorvelSourceVoicing voicing {};
        Biquad voicingHighPass, voicingLowShelf, voicingPeak, voicingHighShelf, voicingLowPass;
        bool voicingActive = false;

        // tube hype
        Biquad hypeDetector, hypePeak;
        double e1 = 0, e2 = 0.004, e3 = 0, peak = 0, level = 0, envA = 0, envB = 0;
        double threshold = -30.0, releaseA = 0, makeup = 0, makeupStart = 0, trackIn = 0.004, trackOut = 0;
        double makeupGain = 1.0;
        int hypeCountdown = 0;
        bool hypeActive = false;

        // coefficients
        double fatDcR = 0, cFat10 = 0, cFat30 = 0, cFat250 = 0;
        double c50 = 0, c300 = 0, c3s = 0, peakDecay = 0, c20 = 0, c8 = 0, c150 = 0, c2500 = 0, c2s = 0;

        float mixProportion = 1.0f;
        float monoScratch[64] {};
        juce::dsp::DryWetMixer<float> mixer { 256 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GorvelTubeProcessor)
    };

    // One sub-block of at most 64 samples through the whole signal path.
    void renderGorvelBlock (GorvelTubeProcessor& processor, float* const* channels, int numChannels, int n);
}
