#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The shared makers of the built-in units' parameters, and the reading back of their saved state.

// A switch with JUCE's default bool attributes.
std::unique_ptr<juce::AudioParameterBool> makeBoolParameter (const juce::ParameterID& id, const char* name,
                                                             bool defaultValue);

// A float parameter carrying the caller's label and text conversions.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameterWithText (const juce::ParameterID& id, const char* name,
                                                                       juce::NormalisableRange<float> range,
                                                                       float defaultValue,
                                                                       juce::AudioParameterFloatAttributes attributes);

// A built-in unit's saved state (the parameter tree as copyXmlToBinary wrapped it, read through
// the untrusted reader), ready for parameters.replaceState: its root must name the tree's type,
// ignoring case, and the result keeps the unit's own spelling of it. Each stored parameter value
// is read with untrusted::readNumber and kept as that number; one that is not a finite number
// (text included: "nan", "inf", "1e999", words) becomes that parameter's default. An invalid tree
// when the data is no saved state of this unit.
juce::ValueTree readParameterState (const juce::AudioProcessorValueTreeState& parameters, const void* data,
                                    int sizeInBytes);

// The same for a state's XML already read.
juce::ValueTree readParameterState (const juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& xml);

// A whole number stored in a saved state (a program index), clamped to lo..hi: read as juce::var
// reads it (text by its leading number, truncated; 0 when it has none), but with the program's
// own number reader.
int readStoredIndex (const juce::var& value, int lo, int hi);
