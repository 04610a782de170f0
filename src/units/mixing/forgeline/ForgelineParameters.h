#pragma once
// The makers of the forgeline units' parameters. Every continuous control is a 0..1 position
// (interval 0, skew 1) with the framework's default attributes; the physical mapping lives in
// each unit's DSP.
#include "units/ParameterMakers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace forgeline
{
    using ParameterVector = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

    inline juce::NormalisableRange<float> positionRange() { return { 0.0f, 1.0f, 0.0f, 1.0f }; }

    inline std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::ParameterID& id, const char* name,
                                                                          juce::NormalisableRange<float> range,
                                                                          float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (id, juce::String::fromUTF8 (name), range, defaultValue);
    }

    inline std::unique_ptr<juce::AudioParameterFloat> makeMixParameter (const juce::ParameterID& id,
                                                                        juce::NormalisableRange<float> range,
                                                                        float defaultValue)
    {
        return makeFloatParameter (id, "Mix", range, defaultValue);
    }

    inline std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::ParameterID& id, const char* name,
                                                                            const juce::StringArray& choices,
                                                                            int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (id, juce::String::fromUTF8 (name), choices, defaultIndex);
    }

    inline std::unique_ptr<juce::AudioParameterChoice> makeRatioChoiceParameter (const juce::ParameterID& id,
                                                                                 const juce::StringArray& choices,
                                                                                 int defaultIndex)
    {
        return makeChoiceParameter (id, "Ratio", choices, defaultIndex);
    }

    // The layout owning the parameters from first to last, in that order.
    inline juce::AudioProcessorValueTreeState::ParameterLayout makeParameterVector (ParameterVector::iterator first,
                                                                                    ParameterVector::iterator last)
    {
        return { first, last };
    }

    // A parameter id with the version hint every forgeline parameter carries.
    inline juce::ParameterID pid (const char* id) { return { id, 1 }; }
}
