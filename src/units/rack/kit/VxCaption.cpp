/*
 * Paints engraved caption text. The stored text is repaired, spaced-out lettering is closed up,
 * and the result is upper-cased and drawn tracked and centred in the bounds. Its colour falls back
 * to the rack palette whenever the caption still holds the kit's default colour.
 */
#include "units/rack/kit/VxCaption.h"

#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPanel.h"

namespace vxui
{
    VxCaption::VxCaption (const juce::String& captionText, juce::Colour captionColour, float textHeight, float textTracking)
        : text (captionText), colour (captionColour), height (textHeight), tracking (textTracking)
    {
        // Clicks on the caption and on any child of it go to whatever lies beneath.
        setInterceptsMouseClicks (false, false);
    }

    VxCaption::VxCaption (const juce::String& captionText)
        : VxCaption (captionText, juce::Colour (paletteColourArgb), 7.5f, 0.3f)
    {
    }

    void VxCaption::setText (const juce::String& newText)
    {
        if (newText == text)
            return;
        text = newText;
        repaint();
    }

    juce::Colour VxCaption::resolvedColour() const
    {
        // Only the exact default value defers to the palette; any other colour, however close, is
        // drawn as given.
        if (colour != juce::Colour (paletteColourArgb))
            return colour;
        const auto& palette = rackPaletteOf (*this);
        // Palettes with inset sections use their extra colour at alpha 0xcc rather than the
        // eyebrow colour.
        return palette.insetSections ? palette.extraColour.withAlpha ((juce::uint8) 0xcc) : palette.eyebrow;
    }

    juce::String VxCaption::collapseSpacing (const juce::String& s)
    {
        juce::StringArray pieces;
        pieces.addTokens (s, " ", "");

        int other = 0;
        for (const auto& piece : pieces)
            if (piece.length() != 1)
                ++other;

        // Example: "L E V E L" gives five one-letter pieces and no others, so it closes up to
        // "LEVEL". "G A I N" has only four pieces and is returned still spaced.
        if (pieces.size() < 5 || other > 1)
            return s;

        // Triple-space gaps are parked as a marker so that removing every space keeps them; the
        // marker then becomes one space again.
        const juce::juce_wchar marker = 0xe000;   // private-use placeholder for a word gap
        return s.replace ("   ", juce::String::charToString (marker))
                .removeCharacters (" ")
                .replaceCharacter (marker, ' ');
    }

    void VxCaption::paint (juce::Graphics& g)
    {
        const auto& palette = rackPaletteOf (*this);
        // The font is 2.5 taller than the stored height but at least 9 (7.5 gives 10), and
        // tracking is capped at 0.2.
        drawTrackedText (g, collapseSpacing (repairDoubleUtf8 (text)).toUpperCase(), getLocalBounds().toFloat(),
                         resolvedColour(), condensedLabelFont (juce::jmax (height + 2.5f, 9.0f)),
                         juce::Justification::centred, isLightGround (palette), juce::jmin (tracking, 0.2f));
    }
}
