#pragma once
// The rack kit's four embedded typefaces and the text functions its painters share.
#include <juce_graphics/juce_graphics.h>

namespace juce { class AudioProcessorParameter; }

namespace vxui
{
    // Each font is made from an embedded font file on first use (once per process, any thread)
    // and falls back to a default face of the same role when the file cannot be made into a
    // typeface. Callers that want letter spacing add kerning to the copy they get.
    juce::Font monoBoldFont (float height);        // Space Mono bold: numbers, read-outs, buttons
    juce::Font roundedDisplayFont (float height);  // Righteous: brand lettering, alert titles
    juce::Font condensedTitleFont (float height);  // Bebas Neue: unit titles
    juce::Font condensedLabelFont (float height);  // Oswald: every label

    // Text that was UTF-8 but got read as Latin-1 (every character below U+0100, some at or
    // above U+0080, and those characters as bytes valid UTF-8) comes back decoded; anything
    // else comes back unchanged.
    juce::String repairDoubleUtf8 (const juce::String&);

    // Engraved text: a shadow copy (light below a dark text on a light ground, dark below a
    // light text on a dark ground), then the text, with extra kerning of tracking. No ellipsis.
    void drawTrackedText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                          juce::Colour, const juce::Font&, juce::Justification, bool light, float tracking);

    // Text in monoBoldFont of the height with extra kerning of tracking; no shadow.
    void paintMonoText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Colour,
                        float height, juce::Justification, float tracking);

    // A dark 17 px pill centred on the point, at most maxWidth wide, with the text in the accent.
    void paintValueReadout (juce::Graphics&, const juce::String& text, juce::Point<float> centre, float maxWidth);

    // The parameter's text for the normalised value (clamped to 0..1), with a space and the label
    // appended when the label is not empty and the text does not already hold it.
    juce::String parameterTextWithLabel (const juce::AudioProcessorParameter&, float value, const juce::String& label);

    namespace detail
    {
        // A font on the typeface at the height; without a typeface the default monospaced
        // (monospacedFallback) or sans-serif face, bold.
        juce::Font fontOnTypeface (const juce::Typeface::Ptr&, float height, bool monospacedFallback);
        // A typeface made from the embedded resource, or null when it cannot be made.
        juce::Typeface::Ptr embeddedTypeface (const char* resourceId);
    }
}
