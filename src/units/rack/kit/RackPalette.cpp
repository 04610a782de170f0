/*
 * Builds palette values and the brightness tests. Construction always delegates down to the full
 * fourteen-field constructor, so one member-initialiser list sets every field. The shared default
 * is created on first use and handed out by reference. isLightFace and isLightGround both reduce a
 * colour to perceivedBrightness and compare it with 0.55.
 */
#include "units/rack/kit/RackPalette.h"

#include <cmath>

namespace vxui
{
    // Colour objects for the two ARGB constants, defined once here and reached through the
    // header's extern declarations.
    const juce::Colour sectionShade { sectionShadeArgb };
    const juce::Colour sectionShadeFaint { sectionShadeFaintArgb };

    RackPalette::RackPalette()
        : RackPalette (juce::Colour (0xff2e3034), juce::Colour (0xff1d1e21), juce::Colour (0xff141517),
                       juce::Colour (0xff8a8d93), juce::Colour (sectionShadeArgb), juce::Colour (0xffd4d6da),
                       juce::Colour (0xff868a91), juce::Colour (0xfff4f4f2), juce::Colour (0xffe0452f),
                       0.05f, true, false)
    {
    }

    // Delegates with insetSections false and extraColour set to c5 (legend). A palette built
    // without the inset fields would therefore draw inset legends in its ordinary legend colour.
    RackPalette::RackPalette (juce::Colour c0, juce::Colour c1, juce::Colour c2, juce::Colour c3,
                              juce::Colour c4, juce::Colour c5, juce::Colour c6, juce::Colour c7,
                              juce::Colour c8, float textureAmount, bool brush, bool compact)
        : RackPalette (c0, c1, c2, c3, c4, c5, c6, c7, c8, textureAmount, brush, compact, false, c5)
    {
    }

    RackPalette::RackPalette (juce::Colour c0, juce::Colour c1, juce::Colour c2, juce::Colour c3,
                              juce::Colour c4, juce::Colour c5, juce::Colour c6, juce::Colour c7,
                              juce::Colour c8, float textureAmount, bool brush, bool compact,
                              bool inset, juce::Colour extra)
        : face (c0), faceBottom (c1), faceShade (c2), earLegend (c3), sectionFill (c4), legend (c5),
          eyebrow (c6), title (c7), accent (c8), texture (textureAmount), brushLines (brush),
          compactCheeks (compact), insetSections (inset), extraColour (extra)
    {
    }

    bool RackPalette::operator== (const RackPalette& o) const
    {
        // Compares all fourteen fields; texture is an exact float comparison.
        return face == o.face && faceBottom == o.faceBottom && faceShade == o.faceShade
            && earLegend == o.earLegend && sectionFill == o.sectionFill && legend == o.legend
            && eyebrow == o.eyebrow && title == o.title && accent == o.accent && texture == o.texture
            && brushLines == o.brushLines && compactCheeks == o.compactCheeks
            && insetSections == o.insetSections && extraColour == o.extraColour;
    }

    const RackPalette& defaultRackPalette()
    {
        // Function-local static: it is built on the first call with thread-safe initialisation,
        // and the reference stays valid for the rest of the process.
        static const RackPalette palette;
        return palette;
    }

    float perceivedBrightness (juce::Colour c)
    {
        // Channels are scaled to 0..1 before weighting. Pure white gives sqrt(0.241 + 0.691 +
        // 0.068) = 1, and pure green gives sqrt(0.691) ≈ 0.83.
        const double r = c.getRed() / 255.0, g = c.getGreen() / 255.0, b = c.getBlue() / 255.0;
        return (float) std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
    }

    bool isLightFace (const RackPalette& p)
    {
        return perceivedBrightness (p.face) > 0.55f;
    }

    bool isLightGround (const RackPalette& p)
    {
        // With inset sections the widgets sit on the section panels, so their fill decides. Alpha
        // is ignored, so a translucent black fill such as sectionShade measures 0 and counts as
        // dark.
        return perceivedBrightness (p.insetSections ? p.sectionFill : p.face) > 0.55f;
    }
}
