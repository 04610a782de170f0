#pragma once
// The rendered-faceplate editor: a built-in unit shown as a picture of its front panel, with live
// controls laid over the knobs, buttons and lamps printed in it. The picture is the embedded
// "<faceplate key>_png"; where each control sits comes from the embedded "controls.json", in a
// layout space 1600 units wide (the width of every faceplate picture) and "cropHeight" high.
//
// Every control is a child component of the editor named after its kind ("KnobControl",
// "PaddleSwitch", "ChoiceButton", "SelectorChip" or "LampSwitch"), with the id of the parameter
// it drives as its component ID. All of it runs on the message thread.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The faceplate editor for the instance, or null when the unit has none (the caller then shows
// the unit's own editor or JUCE's generic one). unitKey is the unit's registry name in lower case
// with spaces and apostrophes removed ("Spring Reverb" gives "springreverb").
std::unique_ptr<juce::AudioProcessorEditor> createFaceplateEditor (juce::AudioProcessor& instance,
                                                                   const juce::String& unitKey);

// A faceplate editor over any picture and layout (an object shaped like "units".<key> of
// "controls.json"): controls the layout names but the instance lacks are left out.
std::unique_ptr<juce::AudioProcessorEditor> makeRenderFaceplateEditor (juce::AudioProcessor& instance, juce::Image picture,
                                                                       const juce::var& layout);

// True when the key maps to one of the ten faceplates, its picture is embedded and its layout
// is an object.
bool hasFaceplate (const juce::String& unitKey);

// The key in lower case, with the three units whose faceplate goes by another name mapped to it
// ("gate" to "klevor", "de-ess" to "sibbit", "springreverb" to "spring").
juce::String faceplateKeyFor (const juce::String& unitKey);

// "units".<faceplate key> of the embedded "controls.json", parsed once per process; void when
// the document or the key is missing.
juce::var getFaceplateLayout (const juce::String& unitKey);

// The instance's parameter a layout id names: the first whose id equals the trimmed id ignoring
// case, else through the aliases "oversampling" -> "os", "autorelease" -> "auto",
// "thresh" -> "threshold". Null when nothing matches.
juce::AudioProcessorParameter* findFaceplateParameter (juce::AudioProcessor& instance, const juce::String& layoutId);

// A number property of a layout object: the default when it is missing.
double readFaceplateNumber (const juce::var& object, const juce::Identifier& property, double defaultValue);

// A colour property written as hexadecimal text ("#e8732a"): "#" dropped, an opaque alpha put in
// front, the last eight digits read as ARGB; the default when the text is missing or empty.
juce::uint32 readFaceplateColour (const juce::var& object, const juce::Identifier& property, juce::uint32 defaultColour);
