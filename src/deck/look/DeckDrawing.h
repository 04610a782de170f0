#pragma once
// The shared drawing vocabulary of the program's own user interface: fonts made from the
// embedded font files, images decoded once from embedded PNGs, and the free drawing functions
// used by the deck, the VST BOX drawer and the update panel. Message thread, inside paint calls.
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/look/DeckPalette.h"

// Six stacked translucent rounded rectangles (widest and faintest first) whose alphas add up
// to alpha; the outermost is grown by spread on every side; all are moved down by offsetY.
void drawSoftShadow (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius,
                     float alpha, float spread, float offsetY);

// A filled rounded panel with a top bevel (and optionally a soft shadow); light fills also
// get a faint dark outline.
void drawPanel (juce::Graphics&, juce::Rectangle<float> area, juce::Colour fill,
                float cornerRadius, bool withShadow);

// A highlight line along the top edge of a rounded rectangle.
void drawBevel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, juce::Colour);

// The wood-textured panel (flat wood brown when the texture cannot be decoded).
void drawWoodPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

// One line of small bold caption text (kerning 0.12), repaired, without ellipsis.
void drawCaption (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area,
                  juce::Colour, float height, juce::Justification);

// The whole text (repaired), broken into lines at word boundaries to fit the area and centred
// in it vertically, each line placed as the justification says: at the font's height when the
// lines fit, else at the largest height down to minHeight (in quarter-pixel steps) at which
// they do. Nothing is cut off or ended with an ellipsis; only a single word too wide for the
// area even at minHeight is broken inside (JUCE's fitted text at minHeight).
juce::GlyphArrangement layoutWholeText (const juce::String& text, juce::Rectangle<int> area,
                                        const juce::Font&, float minHeight, juce::Justification);
void drawWholeText (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area,
                    const juce::Font&, float minHeight, juce::Justification);

// Undoes text that was UTF-8 but got read as Latin-1; anything else comes back unchanged.
juce::String repairUtf8Text (const juce::String&);

// Space Mono (regular or bold) at the height.
juce::Font monoFont (float height, bool bold = false);
// Righteous at the height.
juce::Font displayFont (float height);
// The default typeface (no name) at the height with juce::Font style flags.
juce::Font uiFont (float height, int styleFlags = juce::Font::plain);

// The colour in the component's "onColour" property (hex ARGB), accent orange without it.
juce::Colour onColourOf (const juce::Component&);

// Process-wide caches, made on first use.
const juce::Image& woodImage();
const juce::Image& nameplateImage();
const juce::Image& logoPlateImage();
juce::Typeface::Ptr monoTypeface();
juce::Typeface::Ptr monoBoldTypeface();
juce::Typeface::Ptr displayTypeface();

// The point at the angle (radians clockwise from 12 o'clock) and radius around (cx, cy).
juce::Point<float> pointOnArc (float cx, float cy, float angle, float radius);
// The point at the angle (radians clockwise from 3 o'clock) and radius around (cx, cy).
juce::Point<float> pointOnCircle (float cx, float cy, float angle, float radius);

// The light windows (About, update): cream, with a 6-pixel accent stripe down the left edge.
void drawWindowFace (juce::Graphics&, juce::Rectangle<int> bounds);
// Their title: ink, the display face at 26, left-aligned and centred vertically; the text as given.
void drawWindowTitle (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, bool useEllipsesIfTooBig);
// Their status line: drawWholeText in the colour, left-aligned, so that a long line is shown whole.
void drawWindowStatus (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Colour,
                       const juce::Font&, float minHeight);
// Their buttons: the fill, one text colour on and off, and no keyboard focus.
void styleWindowButton (juce::TextButton&, juce::Colour fill, juce::Colour text);

// Layout steps: the next min(amount, what is left) taken off the side of the area.
juce::Rectangle<int> cutTop (juce::Rectangle<int>& area, int amount);
juce::Rectangle<int> cutLeft (juce::Rectangle<int>& area, int amount);
juce::Rectangle<int> cutRight (juce::Rectangle<int>& area, int amount);
