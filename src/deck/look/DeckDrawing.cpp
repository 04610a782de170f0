/*
 * Drawing helpers for the deck: embedded images and fonts, soft shadows, bevelled and wooden
 * panels, captions, text fitted to a box, repair of mis-decoded UTF-8, arc geometry and rectangle
 * cutting. Each image and typeface getter decodes its BinaryData once, on its first call, into a
 * function-local static. The font makers fall back to a built-in font when a typeface did not
 * load. layoutWholeText shrinks a font step by step until the text fits. drawCaption and
 * layoutWholeText pass their text through repairUtf8Text first.
 */
#include "deck/look/DeckDrawing.h"

#include "BinaryData.h"
#include "platform/Utf8.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
    juce::Image decodeImage (const char* data, int size)
    {
        // Missing or empty data gives an invalid image without trying to decode it.
        if (data == nullptr || size <= 0)
            return {};
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        if (data == nullptr || size <= 0)
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    juce::Font fontWithTypeface (const juce::Typeface::Ptr& tf, float height)
    {
        return juce::Font (juce::FontOptions (tf).withHeight (height));
    }
}

const juce::Image& woodImage()
{
    // Decoded on the first call only. Later calls return the same image, which stays invalid if
    // decoding failed.
    static const juce::Image image = decodeImage (BinaryData::fx_wood_png, BinaryData::fx_wood_pngSize);
    return image;
}

const juce::Image& nameplateImage()
{
    static const juce::Image image = decodeImage (BinaryData::deck_nameplate_png, BinaryData::deck_nameplate_pngSize);
    return image;
}

const juce::Image& logoPlateImage()
{
    static const juce::Image image = decodeImage (BinaryData::deck_logo_plate_png, BinaryData::deck_logo_plate_pngSize);
    return image;
}

juce::Typeface::Ptr monoTypeface()
{
    static const juce::Typeface::Ptr tf = makeTypeface (BinaryData::SpaceMono_ttf, BinaryData::SpaceMono_ttfSize);
    return tf;
}

juce::Typeface::Ptr monoBoldTypeface()
{
    static const juce::Typeface::Ptr tf = makeTypeface (BinaryData::SpaceMonoBold_ttf, BinaryData::SpaceMonoBold_ttfSize);
    return tf;
}

juce::Typeface::Ptr displayTypeface()
{
    static const juce::Typeface::Ptr tf = makeTypeface (BinaryData::Righteous_ttf, BinaryData::Righteous_ttfSize);
    return tf;
}

juce::Font monoFont (float height, bool bold)
{
    // When the typeface failed to load, this falls back to the default sans-serif font, plain or
    // bold.
    if (auto tf = bold ? monoBoldTypeface() : monoTypeface())
        return fontWithTypeface (tf, height);

    return juce::Font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height,
                                          bold ? juce::Font::bold : juce::Font::plain));
}

juce::Font displayFont (float height)
{
    if (auto tf = displayTypeface())
        return fontWithTypeface (tf, height);

    return juce::Font (juce::FontOptions (height, juce::Font::bold));
}

juce::Font uiFont (float height, int styleFlags)
{
    return juce::Font (juce::FontOptions (height, styleFlags));
}

void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius,
                     float alpha, float spread, float offsetY)
{
    // Six layered fills, widest and faintest first. Layer i grows by (7 - i) * spread / 6 and has
    // alpha i * alpha / 21, and since 1 + ... + 6 = 21 the layers' alphas add up to alpha. E.g.
    // spread 3 gives margins 3, 2.5, ... 0.5.
    for (int i = 1; i <= 6; ++i)
    {
        const float s = (float) (7 - i) * spread / 6.0f;
        g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, (float) i * alpha / 21.0f)));
        g.fillRoundedRectangle (area.getX() - s, area.getY() - s + offsetY,
                                juce::jmax (0.0f, area.getWidth() + 2.0f * s),
                                juce::jmax (0.0f, area.getHeight() + 2.0f * s),
                                cornerRadius + s);
    }
}

void drawBevel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState save (g);
    // The clip is a strip at the top, corner radius plus 1 tall (at least 2), so only the top edge
    // of the inset outline shows as a highlight.
    g.reduceClipRegion (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                        juce::roundToInt (area.getWidth()),
                        juce::roundToInt (juce::jmax (cornerRadius + 1.0f, 2.0f)));
    g.setColour (colour);
    g.drawRoundedRectangle (area.getX() + 1.0f, area.getY() + 1.0f,
                            juce::jmax (0.0f, area.getWidth() - 2.0f),
                            juce::jmax (0.0f, area.getHeight() - 2.0f),
                            juce::jmax (0.0f, cornerRadius - 1.0f), 1.0f);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill,
                float cornerRadius, bool withShadow)
{
    if (withShadow)
        drawSoftShadow (g, area, cornerRadius, 0.22f, 9.0f, 4.0f);

    g.setColour (fill);
    g.fillRoundedRectangle (area, cornerRadius);

    const double r = fill.getFloatRed(), gr = fill.getFloatGreen(), b = fill.getFloatBlue();
    // Weighted brightness of the fill. Above 0.6 counts as light and gets a strong white bevel
    // plus a faint dark edge. Darker fills get only a faint bevel.
    const bool light = std::sqrt (0.241 * r * r + 0.691 * gr * gr + 0.068 * b * b) > 0.6;

    drawBevel (g, area, cornerRadius, juce::Colours::white.withAlpha (light ? 0.9f : 0.1f));

    if (light)
    {
        g.setColour (juce::Colours::black.withAlpha (0.07f));
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f,
                                juce::jmax (0.0f, area.getWidth() - 1.0f),
                                juce::jmax (0.0f, area.getHeight() - 1.0f), cornerRadius, 1.0f);
    }
}

void drawWoodPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    drawSoftShadow (g, area, cornerRadius, 0.35f, 8.0f, 3.0f);

    juce::Path panel;
    panel.addRoundedRectangle (area, cornerRadius);

    const auto& wood = woodImage();
    if (wood.isValid())
        g.setFillType (juce::FillType (wood, juce::AffineTransform::scale (0.5f)
                                                 .translated (area.getX(), area.getY())));
    else
        g.setColour (DeckPalette::wood);
    g.fillPath (panel);

    {
        juce::Graphics::ScopedSaveState save (g);
        // The inner shadow and highlight are clipped to the panel's rounded shape.
        g.reduceClipRegion (panel);
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.drawRoundedRectangle (area.reduced (1.5f), juce::jmax (0.0f, cornerRadius - 1.5f), 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawRoundedRectangle (area.reduced (3.5f), juce::jmax (0.0f, cornerRadius - 3.5f), 1.0f);
    }

    g.setColour (juce::Colour (0x80211008));
    g.drawRoundedRectangle (area.reduced (0.5f), cornerRadius, 1.0f);
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                  juce::Colour colour, float height, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (juce::Font (juce::FontOptions (height, juce::Font::bold).withKerningFactor (0.12f)));
    g.drawText (repairUtf8Text (text), area.toFloat(), justification, false);
}

juce::GlyphArrangement layoutWholeText (const juce::String& text, juce::Rectangle<int> area,
                                        const juce::Font& font, float minHeight, juce::Justification justification)
{
    const auto whole = repairUtf8Text (text).trim();
    const auto box = area.toFloat();
    const auto horizontal = justification.getOnlyHorizontalFlags();
    juce::GlyphArrangement glyphs;
    if (whole.isEmpty() || box.isEmpty())
        return glyphs;

    // floor is minHeight clamped between 1 and the font's own height. Each pass lowers the height
    // by 0.25 down to floor, so 14 down to 12 tries nine heights.
    const float floor = juce::jlimit (1.0f, font.getHeight(), minHeight);
    for (float height = font.getHeight();; height = juce::jmax (floor, height - 0.25f))
    {
        const auto f = font.withHeight (height);
        glyphs.clear();
        // The first baseline sits one ascent below the top. addJustifiedText breaks lines at the
        // box width, so both the width and the height are checked.
        glyphs.addJustifiedText (f, whole, box.getX(), box.getY() + f.getAscent(), box.getWidth(), horizontal);
        const auto used = glyphs.getBoundingBox (0, -1, false);
        if (used.getWidth() <= box.getWidth() + 0.01f && used.getHeight() <= box.getHeight() + 0.01f)
        {
            // The fitted block is moved to be centred vertically in the box.
            glyphs.moveRangeOfGlyphs (0, -1, 0.0f, box.getCentreY() - used.getCentreY());
            return glyphs;
        }
        // The loop ends after the pass at floor has been tried.
        if (height <= floor)
            break;
    }

    // One word wider than the area even at the smallest height (a long file path): JUCE's
    // fitted text breaks inside it.
    const auto f = font.withHeight (floor);
    glyphs.clear();
    // The number of lines allowed is the box height divided by the font height, at least 1.
    glyphs.addFittedText (f, whole, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                          horizontal | juce::Justification::verticallyCentred,
                          juce::jmax (1, (int) (box.getHeight() / f.getHeight())), 1.0f);
    return glyphs;
}

void drawWholeText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                    const juce::Font& font, float minHeight, juce::Justification justification)
{
    layoutWholeText (text, area, font, minHeight, justification).draw (g);
}

juce::String repairUtf8Text (const juce::String& text)
{
    // Read from the bytes, never past their end: JUCE's character pointer steps over the end of
    // a text that stops inside a character, and a text that is not UTF-8 has no characters to
    // repair. The characters must all lie below U+0100 (one byte, or two starting C2 or C3),
    // some at U+0080 or above; each then stands for one byte of the repaired text.
    const char* raw = text.toRawUTF8();
    const auto* s = reinterpret_cast<const juce::uint8*> (raw);
    const auto n = std::strlen (raw);
    bool anyHigh = false;
    for (size_t i = 0; i < n;)
    {
        const auto length = platform::utf8SequenceLength (s + i, n - i);
        if (length == 2 && (s[i] == 0xc2 || s[i] == 0xc3))
            anyHigh = true;
        else if (length != 1)
            return text;   // a character above U+00FF, or no UTF-8 at all
        i += length;
    }
    if (! anyHigh)
        return text;

    std::string bytes;
    bytes.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        if (s[i] < 0x80)
            bytes.push_back ((char) s[i]);
        else
        {
            // s[i + 1] exists because the first pass showed that every byte at or above 0x80
            // starts a two-byte C2 or C3 sequence. Example: C3 A9 becomes (3 << 6) | 0x29 = 0xE9.
            bytes.push_back ((char) (((s[i] & 0x03) << 6) | (s[i + 1] & 0x3f)));
            ++i;
        }
    }

    const auto* b = reinterpret_cast<const juce::uint8*> (bytes.data());
    // The rebuilt bytes must themselves be UTF-8. A zero length from utf8SequenceLength returns
    // the text unchanged.
    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = platform::utf8SequenceLength (b + i, bytes.size() - i);
        if (length == 0)
            return text;
        i += length;
    }
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

juce::Colour onColourOf (const juce::Component& c)
{
    // Parses the hex ARGB that Chip stores. Without the property, the accent colour is used.
    if (const auto* v = c.getProperties().getVarPointer ("onColour"))
        return juce::Colour ((juce::uint32) v->toString().getHexValue32());
    return DeckPalette::accent;
}

juce::Point<float> pointOnArc (float cx, float cy, float angle, float radius)
{
    // The angle is measured clockwise from 12 o'clock, since y grows downward; vuNeedleAngle uses
    // this convention. pointOnCircle measures clockwise from 3 o'clock instead.
    return { cx + std::sin (angle) * radius, cy - std::cos (angle) * radius };
}

juce::Point<float> pointOnCircle (float cx, float cy, float angle, float radius)
{
    return { cx + std::cos (angle) * radius, cy + std::sin (angle) * radius };
}

void drawWindowFace (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.fillAll (DeckPalette::cream);
    g.setColour (DeckPalette::accent);
    // A 6-pixel accent stripe runs down the left edge of the bounds.
    g.fillRect (bounds.getX(), bounds.getY(), 6, bounds.getHeight());
}

void drawWindowTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, bool useEllipsesIfTooBig)
{
    g.setColour (DeckPalette::ink);
    g.setFont (displayFont (26.0f));
    g.drawText (text, area, juce::Justification::centredLeft, useEllipsesIfTooBig);
}

void drawWindowStatus (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                       const juce::Font& font, float minHeight)
{
    g.setColour (colour);
    // The status text is shrunk by drawWholeText, down to minHeight, so that it fits the area.
    drawWholeText (g, text, area, font, minHeight, juce::Justification::centredLeft);
}

void styleWindowButton (juce::TextButton& b, juce::Colour fill, juce::Colour text)
{
    b.setColour (juce::TextButton::buttonColourId, fill);
    b.setColour (juce::TextButton::textColourOffId, text);
    b.setColour (juce::TextButton::textColourOnId, text);
    b.setWantsKeyboardFocus (false);
    b.setMouseClickGrabsKeyboardFocus (false);
}

juce::Rectangle<int> cutTop (juce::Rectangle<int>& area, int amount)
{
    // The cut helpers clamp the amount to what remains, so they never take more than the area has.
    // They shrink the area in place.
    return area.removeFromTop (juce::jmin (amount, area.getHeight()));
}

juce::Rectangle<int> cutLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (juce::jmin (amount, area.getWidth()));
}

juce::Rectangle<int> cutRight (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromRight (juce::jmin (amount, area.getWidth()));
}
