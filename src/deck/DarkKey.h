#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The dark labelled key of the deck's header, track strips and master column.
class DarkKey : public juce::Button
{
public:
    DarkKey (const juce::String& text, juce::Colour textColour, juce::Font font,
             float cornerRadius, bool outlined);
    ~DarkKey() override;

    // Stores a different text and repaints; an equal text does nothing.
    void setText (const juce::String&);
    const juce::String& getText() const noexcept { return text; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String text;
    juce::Colour textColour;
    juce::Font font;
    float cornerRadius;
    bool outlined;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkKey)
};
