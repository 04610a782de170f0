#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A labelled rotary control. Range, value, double-click value and callbacks are the owner's
// (on slider); the dial is drawn by OrvoLookAndFeel::drawRotarySlider.
class Knob : public juce::Component
{
public:
    explicit Knob (const juce::String& label);
    ~Knob() override = default;

    juce::Slider slider;
    juce::String label;

    // Changes the caption without a new layout.
    void setText (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
