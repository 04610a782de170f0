/*
 * Classifies transport keys by their glyph or label, draws the matching vector picture, and paints
 * the key itself. glyphKindFor cleans up the glyph and matches a one- or two-character glyph by
 * its first character against fixed code points. Failing that, it matches the upper-cased label.
 * drawTransportGlyph calls it to pick a shape scaled by c around a centre point.
 * TransportKey::paintButton lays out a square key above an optional caption strip, fills it with a
 * gradient and an outline, colours the glyph by its lit and pressed state, and passes the glyph to
 * drawTransportGlyph at 0.35 of the key size.
 */
#include "deck/TransportKey.h"

#include "deck/look/DeckDrawing.h"

GlyphKind glyphKindFor (const juce::String& glyphText, const juce::String& labelText)
{
    // The glyph goes through repairUtf8Text before trimming, so it is matched by the characters it
    // spells after repair, not by its raw characters.
    const auto g = repairUtf8Text (glyphText).trim();
    const auto l = labelText.trim().toUpperCase();

    // Only glyphs of one or two characters are matched by code point. Longer or empty glyphs, and
    // unmatched characters, fall through to the label tests.
    if (g.length() == 1 || g.length() == 2)
    {
        switch (g[0])
        {
            case 0x25cf: case 0x23fa: case 0x2b24:
                return GlyphKind::record;
            case 0x25b6: case 0x25b8: case 0x25ba:
                // Two identical characters from this group read as fast forward. One character, or
                // two different ones, reads as play.
                return (g.length() == 2 && g[0] == g[1]) ? GlyphKind::fastForward : GlyphKind::play;
            case 0x25c0: case 0x25c2: case 0x25c4: case 0x23ea:
                return GlyphKind::rewind;
            case 0x23e9:
                return GlyphKind::fastForward;
            case 0x25a0: case 0x25fc: case 0x23f9:
                return GlyphKind::stop;
            case '+':
                return GlyphKind::add;
            case 0x2191: case 0x21e7: case 0x21ea: case 0x2b06:
                return GlyphKind::share;
            case 0x23cf: case 0x2b71:
                return GlyphKind::open;
            default:
                break;
        }
    }

    // Labels must match exactly after trimming and upper-casing, so " rec " matches but "Record
    // now" does not. Anything unmatched draws its glyph as text.
    if (l == "REC" || l == "RECORD")                 return GlyphKind::record;
    if (l == "PLAY")                                 return GlyphKind::play;
    if (l == "RW" || l == "REW" || l == "REWIND")    return GlyphKind::rewind;
    if (l == "FF" || l == "FWD")                     return GlyphKind::fastForward;
    if (l == "STOP")                                 return GlyphKind::stop;
    if (l == "NEW")                                  return GlyphKind::add;
    if (l == "SHARE" || l == "EXPORT")               return GlyphKind::share;
    if (l == "OPEN" || l == "LOAD")                  return GlyphKind::open;
    return GlyphKind::text;
}

namespace
{
    // Each triangle is its own closed subpath, so several can share one path and be filled in one
    // call.
    void addTriangle (juce::Path& p, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
    {
        p.startNewSubPath (a);
        p.lineTo (b);
        p.lineTo (c);
        p.closeSubPath();
    }
}

void drawTransportGlyph (juce::Graphics& g, const juce::String& glyph, const juce::String& label,
                         juce::Point<float> centre, float c, juce::Colour colour)
{
    const float x = centre.x, y = centre.y;
    g.setColour (colour);

    // Every shape is sized in units of c around the centre. For c = 20 the record dot is a
    // 20-pixel circle and the stop square is 16.4 pixels wide.
    switch (glyphKindFor (glyph, label))
    {
        case GlyphKind::record:
            g.fillEllipse (x - c / 2.0f, y - c / 2.0f, c, c);
            break;

        case GlyphKind::play:
        {
            juce::Path p;
            addTriangle (p, { x - 0.4f * c, y - 0.5f * c }, { x + 0.5f * c, y }, { x - 0.4f * c, y + 0.5f * c });
            g.fillPath (p.createPathWithRoundedCorners (0.12f * c));
            break;
        }

        case GlyphKind::fastForward:
        case GlyphKind::rewind:
        {
            // Both double arrows share one shape, and d mirrors it horizontally: +1 points it
            // right for fast forward, -1 points it left for rewind. The two triangles sit side by
            // side and meet near the centre.
            const float d = glyphKindFor (glyph, label) == GlyphKind::fastForward ? 1.0f : -1.0f;
            juce::Path p;
            addTriangle (p, { x + 0.02f * c * d, y - 0.34f * c }, { x + 0.547f * c * d, y }, { x + 0.02f * c * d, y + 0.34f * c });
            addTriangle (p, { x - 0.52f * c * d, y - 0.34f * c }, { x + 0.007f * c * d, y }, { x - 0.52f * c * d, y + 0.34f * c });
            g.fillPath (p.createPathWithRoundedCorners (0.08f * c));
            break;
        }

        case GlyphKind::stop:
            g.fillRoundedRectangle (x - 0.41f * c, y - 0.41f * c, 0.82f * c, 0.82f * c, 0.12f * c);
            break;

        case GlyphKind::add:
            g.fillRoundedRectangle (x - 0.46f * c, y - 0.08f * c, 0.92f * c, 0.16f * c, 0.08f * c);
            g.fillRoundedRectangle (x - 0.08f * c, y - 0.46f * c, 0.16f * c, 0.92f * c, 0.08f * c);
            break;

        case GlyphKind::share:
        {
            juce::Path p;
            // An upward arrow outlined as one closed subpath, plus a separate open bar below it.
            // Both are stroked with rounded caps, not filled.
            p.startNewSubPath (x, y - 0.52f * c);
            p.lineTo (x + 0.42f * c, y - 0.08f * c);
            p.lineTo (x + 0.18f * c, y - 0.08f * c);
            p.lineTo (x + 0.18f * c, y + 0.22f * c);
            p.lineTo (x - 0.18f * c, y + 0.22f * c);
            p.lineTo (x - 0.18f * c, y - 0.08f * c);
            p.lineTo (x - 0.42f * c, y - 0.08f * c);
            p.closeSubPath();
            p.startNewSubPath (x - 0.18f * c, y + 0.44f * c);
            p.lineTo (x + 0.18f * c, y + 0.44f * c);
            g.strokePath (p, juce::PathStrokeType (0.1f * c, juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::rounded));
            break;
        }

        case GlyphKind::open:
        {
            juce::Path p;
            addTriangle (p, { x, y - 0.46f * c }, { x + 0.46f * c, y + 0.14f * c }, { x - 0.46f * c, y + 0.14f * c });
            g.fillPath (p.createPathWithRoundedCorners (0.08f * c));
            g.fillRoundedRectangle (x - 0.46f * c, y + 0.32f * c, 0.92f * c, 0.16f * c, 0.06f * c);
            break;
        }

        // Unrecognised keys show the repaired glyph text in bold at height c. It sits in a box 3c
        // wide and 1.4c tall, without ellipses when it is too wide.
        case GlyphKind::text:
            g.setFont (uiFont (c, juce::Font::bold));
            g.drawText (repairUtf8Text (glyph), juce::Rectangle<float> (x - 1.5f * c, y - 0.7f * c, 3.0f * c, 1.4f * c),
                        juce::Justification::centred, false);
            break;
    }
}

// The Button's name is the label. The key never takes keyboard focus, either by itself or from a
// click.
TransportKey::TransportKey (const juce::String& glyphText, const juce::String& labelText, juce::Colour glyphColour)
    : juce::Button (labelText), glyph (glyphText), label (labelText), colour (glyphColour)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void TransportKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A disabled key draws everything at half alpha: shadow, fill, outline, glyph and caption.
    const float e = isEnabled() ? 1.0f : 0.5f;
    const float w = (float) getWidth(), h = (float) getHeight();
    // A 16-pixel caption strip is kept below the key only when there is a label. The key is the
    // largest square that fits the rest, e.g. 60 x 76 with a label gives s = 60.
    const float captionHeight = label.isNotEmpty() ? 16.0f : 0.0f;
    const float s = juce::jmin (h - captionHeight, w);
    // Below 8 pixels nothing is painted at all.
    if (s < 8.0f)
        return;

    // The square is centred horizontally, inset 1 pixel on each side and placed 1 pixel from the
    // top.
    const juce::Rectangle<float> K (w / 2.0f - s / 2.0f + 1.0f, 1.0f, juce::jmax (0.0f, s - 2.0f), juce::jmax (0.0f, s - 2.0f));
    const float r = juce::jmax (0.135f * s, 6.0f);

    // A pressed key loses its shadow.
    if (! down)
        drawSoftShadow (g, K, r, 0.16f * e, 3.0f, 1.5f);

    const juce::Colour from (down ? 0xffcfcecc : 0xffffffff);
    const juce::Colour to (down ? 0xffbdbcba : (highlighted ? 0xffe2e1df : 0xffd9d8d6));
    g.setGradientFill (juce::ColourGradient (from.withMultipliedAlpha (e), K.getTopLeft(),
                                             to.withMultipliedAlpha (e), K.getBottomRight(), false));
    g.fillRoundedRectangle (K, r);

    g.setColour (juce::Colour (0xffbfbebb).withMultipliedAlpha (e));
    g.drawRoundedRectangle (K, r, 1.0f);

    // A key is lit when the owner sets lit or when the button is toggled on. A lit key draws its
    // glyph in the accent colour and gets a radial accent glow that fades to nothing half a key
    // width from the centre.
    const bool isLit = lit || getToggleState();
    auto glyphColour = isLit ? DeckPalette::accent : colour;
    if (down)
        glyphColour = glyphColour.darker (0.15f);
    glyphColour = glyphColour.withMultipliedAlpha (e);

    if (isLit)
    {
        g.setGradientFill (juce::ColourGradient (DeckPalette::accent.withAlpha ((juce::uint8) 56), K.getCentre(),
                                                 DeckPalette::accent.withAlpha ((juce::uint8) 0),
                                                 K.getCentre().translated (s / 2.0f, 0.0f), true));
        g.fillRoundedRectangle (K, r);
    }

    drawTransportGlyph (g, glyph, label, K.getCentre(), 0.35f * s, glyphColour);

    // The caption row starts at round(s + 1) and is 14 pixels tall, inside the 16-pixel strip
    // reserved above.
    if (label.isNotEmpty())
        drawCaption (g, label, { 0, juce::roundToInt (s + 1.0f), juce::roundToInt (w), 14 },
                     DeckPalette::muted.withMultipliedAlpha (e), 9.0f, juce::Justification::centred);
}
