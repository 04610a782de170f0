/*
 * Holds a rotary slider above an optional 14 px caption. resized gives the slider the largest
 * centred square left above the caption, and paint draws only the caption.
 */
#include "deck/Knob.h"

#include "deck/look/DeckDrawing.h"

Knob::Knob (const juce::String& labelText) : label (labelText)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The dial sweeps clockwise from 1.25π to 2.75π, a 270-degree arc with its gap at the bottom,
    // and stops at both ends rather than wrapping.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi,
                                2.75f * juce::MathConstants<float>::pi, true);
    slider.setMouseDragSensitivity (160);
    slider.setScrollWheelEnabled (true);
    slider.setWantsKeyboardFocus (false);
    slider.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (slider);
}

void Knob::setText (const juce::String& text)
{
    if (text == label)
        return;   // the deck's refresh after every change of the engine sets it again
    label = text;
    repaint();
}

void Knob::resized()
{
    const int l = label.isNotEmpty() ? 14 : 0;
    const int a = juce::jmax (0, getHeight() - l);
    const int side = juce::jmin (a, getWidth());
    // For example, a 60 × 80 knob with a caption gets a = 66 and side = 60, so the slider sits at
    // (0, 3).
    slider.setBounds (getWidth() / 2 - side / 2, a / 2 - side / 2, side, side);
}

void Knob::paint (juce::Graphics& g)
{
    if (label.isEmpty())
        return;
    const int lh = juce::jmin (getHeight(), 14);
    drawCaption (g, label, { 0, getHeight() - lh, getWidth(), lh }, DeckPalette::labelGrey, 9.0f,
                 juce::Justification::centred);
}
