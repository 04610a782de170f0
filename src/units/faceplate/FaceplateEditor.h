#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The rendered-faceplate editor of a built-in unit, made for the instance that will own it.
// unitKey is the unit's registry name in lower case with spaces and apostrophes removed.
// Null when the unit has no faceplate; the caller then shows the unit's own editor.
std::unique_ptr<juce::AudioProcessorEditor> createFaceplateEditor (juce::AudioProcessor& instance,
                                                                   const juce::String& unitKey);
