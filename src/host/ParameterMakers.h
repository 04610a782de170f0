#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The shared makers of the built-in units' parameters.

// A switch with JUCE's default bool attributes.
std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::ParameterID& id, const char* name,
                                                             bool defaultValue);

// A float parameter carrying the caller's label and text conversions.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameterWithText (const juce::ParameterID& id, const char* name,
                                                                       juce::NormalisableRange<float> range,
                                                                       float defaultValue,
                                                                       juce::AudioParameterFloatAttributes attributes);
