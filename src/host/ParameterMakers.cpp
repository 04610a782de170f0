#include "host/ParameterMakers.h"

std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::ParameterID& id, const char* name,
                                                             bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (id, juce::String::fromUTF8 (name), defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameterWithText (const juce::ParameterID& id, const char* name,
                                                                       juce::NormalisableRange<float> range,
                                                                       float defaultValue,
                                                                       juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (id, juce::String::fromUTF8 (name), range, defaultValue,
                                                        attributes);
}
