#pragma once
// What the seven rack units share: their processor base (the units' common frame with an editor
// and the rack's block order), the per-block parameter snapshot, the parameter conventions
// (every float normalised 0..1 in steps of 0.0001, the physical meaning living only in its text
// functions and the DSP) and the percent text pair.
#include "units/UnitProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vxui
{
    // A unit's float parameter: range 0..1, interval 0.0001, version 1, with a label and a text pair.
    std::unique_ptr<juce::AudioParameterFloat> makeRackFloat (const char* id, const char* name, float defaultValue,
                                                              const char* label,
                                                              std::function<juce::String (float)> toText,
                                                              std::function<float (const juce::String&)> fromText);

    // The rate a unit runs at: the given rate, never below 8000 Hz (0 and nonsense included).
    float rackSampleRate (double sampleRate) noexcept;

    // The percent pair: the nearest integer of 100 x value (halves away from zero) and " %"; the
    // leading number of a text divided by 100, clamped to 0..1 (no number gives 0).
    juce::String percentText (float value);
    float percentValue (const juce::String& text);

    // The leading number of a text (after white space and an optional sign); 0 when there is none.
    float leadingNumber (const juce::String& text);
    // The number read after dropping every character but "0123456789."; 0 when there is none.
    float digitsNumber (const juce::String& text);

    // printf-style text of one number.
    juce::String formatNumber (const char* format, double value);

    // The block's snapshot of a parameter: a float clamped to 0..1, a bool on at 0.5 and above.
    // A value that is not a finite number reads as the fallback (the parameter's default).
    float snapshotFloat (const std::atomic<float>* raw, float fallback) noexcept;
    bool snapshotBool (const std::atomic<float>* raw, bool fallback) noexcept;

    // Clears the output channels beyond the inputs (those the buffer has) for the whole block.
    void clearExtraOutputs (const juce::AudioProcessor&, juce::AudioBuffer<float>&) noexcept;

    // The base of the seven rack processors: the units' common frame (stereo or mono in and out,
    // no MIDI, one program, the parameters in a value tree saved as its XML) with an editor. Each
    // block runs with denormals off and the outputs beyond the inputs cleared before the unit's
    // processChannels. A unit supplies its name, state type, parameter layout and tail here, and
    // its DSP, editor, prepareToPlay and reset itself.
    class RackUnitProcessor : public units::UnitProcessor
    {
    public:
        // stateType is the state's root tag; tailSeconds what getTailLengthSeconds reports unless
        // the unit overrides it.
        RackUnitProcessor (const juce::String& name, const juce::Identifier& stateType,
                           juce::AudioProcessorValueTreeState::ParameterLayout, double tailSeconds = 0.0);
        ~RackUnitProcessor() override;

        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        using juce::AudioProcessor::processBlock;
        bool hasEditor() const override { return true; }

    protected:
        // The block's first two channels (null where the buffer has none) and its length.
        virtual void processChannels (float* left, float* right, int numSamples) = 0;

        // The live value of a parameter, read once per block through snapshotFloat / snapshotBool.
        std::atomic<float>* rawValue (const char* id) const noexcept { return parameters.getRawParameterValue (id); }

    private:
        JUCE_DECLARE_NON_COPYABLE (RackUnitProcessor)
    };
}
