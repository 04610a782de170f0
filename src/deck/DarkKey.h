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

    // A key can say that what it names is not there (a track's input the device lacks): dimmed,
    // its text is grey; ringed, a red ring runs round it as well (it matters now: the track is
    // armed). Repaints when it changes.
    enum class Mark { none, dimmed, ringed };
    void setMark (Mark);
    Mark getMark() const noexcept { return mark; }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String text;
    Mark mark = Mark::none;
    juce::Colour textColour;
    juce::Font font;
    float cornerRadius;
    bool outlined;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkKey)
};
