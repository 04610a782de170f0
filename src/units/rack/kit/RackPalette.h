#pragma once
// The colour record of one rack unit's face, the kit's default palette and the light-or-dark
// tests the kit applies to a palette.
#include <juce_graphics/juce_graphics.h>

namespace vxui
{
    // Translucent black fills that unit palettes use as their section fill.
    inline constexpr juce::uint32 sectionShadeArgb = 0x3d000000;       // the default
    inline constexpr juce::uint32 sectionShadeFaintArgb = 0x13000000;  // for light faces
    extern const juce::Colour sectionShade;
    extern const juce::Colour sectionShadeFaint;

    // Plain value record, copied by value. The nine colours are also known by their position
    // (colour 0 = face ... colour 8 = accent).
    struct RackPalette
    {
        juce::Colour face;          // top of the face gradient; decides whether the face is light
        juce::Colour faceBottom;    // bottom of the face gradient
        juce::Colour faceShade;     // darkest tone: rack ears, inset section panels
        juce::Colour earLegend;     // lettering on the rack ears
        juce::Colour sectionFill;   // translucent fill of the section frames
        juce::Colour legend;        // knob and meter labels
        juce::Colour eyebrow;       // eyebrow, header divider, section titles, default caption colour
        juce::Colour title;         // the unit title
        juce::Colour accent;        // accent ring of the dark knob styles
        float texture = 0.05f;      // opacity of the noise texture over the face
        bool brushLines = true;     // brushed hairlines over the face plate
        bool compactCheeks = false; // 22 px wooden cheeks instead of 30 px metal rack ears
        bool insetSections = false; // raised section panels; legends and captions in extraColour
        juce::Colour extraColour;   // legend and caption colour with insetSections

        // The default palette.
        RackPalette();

        // Nine colours, texture amount, brush-line and compact-cheek flags; insetSections
        // starts false and extraColour equal to legend.
        RackPalette (juce::Colour face, juce::Colour faceBottom, juce::Colour faceShade, juce::Colour earLegend,
                     juce::Colour sectionFill, juce::Colour legend, juce::Colour eyebrow, juce::Colour title,
                     juce::Colour accent, float texture, bool brushLines, bool compactCheeks);

        // Every field, in order.
        RackPalette (juce::Colour face, juce::Colour faceBottom, juce::Colour faceShade, juce::Colour earLegend,
                     juce::Colour sectionFill, juce::Colour legend, juce::Colour eyebrow, juce::Colour title,
                     juce::Colour accent, float texture, bool brushLines, bool compactCheeks,
                     bool insetSections, juce::Colour extraColour);

        bool operator== (const RackPalette&) const;
        bool operator!= (const RackPalette& other) const { return ! operator== (other); }
    };

    // The palette a widget uses when no RackPanel is among its ancestors.
    const RackPalette& defaultRackPalette();

    // Perceived brightness sqrt(0.241 R² + 0.691 G² + 0.068 B²) of the colour channels scaled
    // to 0..1; alpha is ignored.
    float perceivedBrightness (juce::Colour);

    // Light face: brightness of face above 0.55.
    bool isLightFace (const RackPalette&);
    // Light ground under the widgets: sectionFill when insetSections is set, else face.
    bool isLightGround (const RackPalette&);
}
