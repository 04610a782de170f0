/*
 * Builds a text button that never takes focus and keeps its on colour as hex text under
 * "onColour".
 */
#include "deck/look/Chip.h"

Chip::Chip (const juce::String& text, juce::Colour onColour, bool toggles) : juce::TextButton (text)
{
    setClickingTogglesState (toggles);
    getProperties().set ("onColour", juce::String::toHexString ((juce::uint32) onColour.getARGB()));
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}
