#pragma once
// The rack kit's control painters: knob bodies, knob scales, lit key plates and LEDs. Free
// functions of a Graphics and plain values; they keep no state. Angles as in RackPainters.h.
#include <juce_graphics/juce_graphics.h>

namespace vxui
{
    // A knob of radius r at the centre with its pointer at angle. Styles: 0 dark knurled skirt with
    // a cap in the tint; 1 cream (or tinted) body with a domed cap; 3 silver knurled skirt with a
    // cap in the tint; 2 and any other value chrome skirt with a black cap. An accent dot is drawn
    // on the pointer when the accent is not transparent. Every colour is multiplied by opacity.
    void paintKnob (juce::Graphics&, juce::Point<float> centre, float radius, float angle, int style,
                    juce::Colour tint, juce::Colour accent, float opacity);

    // Ticks (2 max(ticks, 2) - 1 of them, majors at both ends) and labels around a knob of radius r
    // from startAngle to endAngle.
    void paintKnobScale (juce::Graphics&, juce::Point<float> centre, float radius, float startAngle, float endAngle,
                         int tickCount, const juce::StringArray& labels, juce::Colour, bool light, float labelSize);

    // One lit key or segment in a dark well.
    void paintKeyPlate (juce::Graphics&, juce::Rectangle<float> rect, juce::Colour, bool lit, bool hover,
                        bool pressed, const juce::String& text);

    // One LED at brightness 0..1.
    void paintLed (juce::Graphics&, juce::Rectangle<float> rect, juce::Colour, float brightness);
}
