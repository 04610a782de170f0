#include "units/UnitProcessor.h"

#include "units/ParameterMakers.h"

namespace units
{
    bool isMonoOrStereoLayout (const juce::AudioProcessor::BusesLayout& layouts)
    {
        const auto out = layouts.getMainOutputChannelSet();
        if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
            return false;
        return layouts.getMainInputChannelSet() == out;
    }

    UnitProcessor::UnitProcessor (const Identity& identity, juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput (identity.inputBus, juce::AudioChannelSet::stereo(), true)
                                    .withOutput (identity.outputBus, juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, identity.stateType, std::move (layout)),
          unitName (identity.name),
          tailSeconds (identity.tailSeconds)
    {
        // The parameter state starts a timer of its own that copies the parameters' values into
        // its tree, twice a second and more while nothing changes: each unit in a chain woke the
        // program at rest. Nothing reads the values from the tree but the saved state, which
        // copyState brings up to date itself (a value given to a parameter on any thread, by the
        // unit or by a host, marks it to be copied), so the timer is stopped at once. It is a
        // private base of the state: the cast is the one conversion the language allows to it.
        ((juce::Timer&) parameters).stopTimer();
    }

    UnitProcessor::~UnitProcessor() = default;

    void UnitProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        auto state = parameters.copyState();
        storeStateProperties (state);
        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destData);
    }

    void UnitProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        // a saved state comes from a project file: read by the program's hardened reader, and
        // "nan", "inf" or an overflowing exponent gives its parameter's default
        const auto tree = readParameterState (parameters, data, sizeInBytes);
        if (! tree.isValid())
            return;
        readStateProperties (tree);
        parameters.replaceState (tree);
    }
}
