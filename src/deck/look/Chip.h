#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The deck's text button. Its toggled-on face takes the colour in the component property
// "onColour" (lower-case hex ARGB, read back by onColourOf); a click toggles it only when asked.
class Chip : public juce::TextButton
{
public:
    Chip (const juce::String& text, juce::Colour onColour, bool toggles);
    ~Chip() override = default;
};
