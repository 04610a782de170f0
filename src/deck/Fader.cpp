/*
 * Sets up a vertical 0..1 slider with no text box that starts at unity, returns there on
 * double-click, and never takes keyboard focus.
 */
#include "deck/Fader.h"

Fader::Fader()
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 1.0, 0.0);
    setValue (unity, juce::dontSendNotification);
    setDoubleClickReturnValue (true, unity);
    setScrollWheelEnabled (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}
