#pragma once
// Engraved caption text on a rack face. It takes no mouse clicks.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vxui
{
    class VxCaption : public juce::Component
    {
    public:
        // The kit's default caption colour: it stands for "take the colour from the palette".
        static constexpr juce::uint32 paletteColourArgb = 0xff8e8e93;

        VxCaption (const juce::String& text, juce::Colour colour, float height, float tracking);
        // The rack faces' small caption: the palette's colour, 7.5 high, tracking 0.3.
        explicit VxCaption (const juce::String& text);

        // Replaces the text and repaints when it changed.
        void setText (const juce::String&);

        void paint (juce::Graphics&) override;

        // The colour the caption is drawn in on that palette's panel.
        juce::Colour resolvedColour() const;

        // Spaced-out captions close up: with at least five pieces between single spaces, at most
        // one of them other than one character long, runs of three spaces become one space and
        // every other space goes.
        static juce::String collapseSpacing (const juce::String&);

        juce::String text;
        juce::Colour colour;
        float height;
        float tracking;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxCaption)
    };
}
