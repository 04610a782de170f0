#pragma once
// The processor frame every built-in unit shares: one main input bus and one main output bus,
// both stereo and enabled by default (mono in and mono out accepted as well), no MIDI, the
// parameters in a value tree whose XML, in JUCE's binary wrapper, is the saved state (the values
// are copied into the tree when the state is asked for, never on a timer: a unit at rest wakes
// nobody), and by default one unnamed program and no editor. A unit family adds its block loop, its DSP and
// whatever it does differently (an editor, factory programs, extra state properties).
#include <juce_audio_processors/juce_audio_processors.h>

namespace units
{
    // Mono in and mono out, or stereo in and stereo out.
    bool isMonoOrStereoLayout (const juce::AudioProcessor::BusesLayout&);

    class UnitProcessor : public juce::AudioProcessor
    {
    public:
        // What a unit reports of itself: its name, the root tag of its state, its two buses'
        // names and its tail.
        struct Identity
        {
            juce::String name;
            juce::Identifier stateType;
            juce::String inputBus = "Input", outputBus = "Output";
            double tailSeconds = 0.0;
        };

        UnitProcessor (const Identity&, juce::AudioProcessorValueTreeState::ParameterLayout);
        ~UnitProcessor() override;

        const juce::String getName() const override { return unitName; }
        void releaseResources() override {}
        double getTailLengthSeconds() const override { return tailSeconds; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        bool isMidiEffect() const override { return false; }
        bool supportsMPE() const override { return false; }

        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }

        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}

        // The parameter tree (its values flushed into it) as XML in JUCE's binary wrapper, with
        // the unit's own properties (storeStateProperties) on the root.
        void getStateInformation (juce::MemoryBlock& destData) override;
        // Restores a state written by getStateInformation; anything that is not such a state, or
        // whose root tag is not the state type (compared ignoring case), changes nothing. A stored
        // value that is not a finite number restores as that parameter's default; a parameter
        // missing from the state returns to its default.
        void setStateInformation (const void* data, int sizeInBytes) override;

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override { return isMonoOrStereoLayout (layouts); }

        juce::AudioProcessorValueTreeState& getState() noexcept { return parameters; }

        // The state type: the tag of the saved state's root element.
        juce::String getStateType() const { return parameters.state.getType().toString(); }

    protected:
        // The unit's properties on the root of a state being saved, and read back from a state
        // being restored before its parameter values are taken. Nothing by default.
        virtual void storeStateProperties (juce::ValueTree&) {}
        virtual void readStateProperties (const juce::ValueTree&) {}

        juce::AudioProcessorValueTreeState parameters;

    private:
        const juce::String unitName;
        const double tailSeconds;

        JUCE_DECLARE_NON_COPYABLE (UnitProcessor)
    };
}
