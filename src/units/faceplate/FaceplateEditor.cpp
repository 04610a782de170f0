#include "units/faceplate/FaceplateEditor.h"

std::unique_ptr<juce::AudioProcessorEditor> createFaceplateEditor (juce::AudioProcessor&, const juce::String&)
{
    // No faceplates are part of this build yet.
    return nullptr;
}
