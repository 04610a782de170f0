/*
 * Builds the rack kit's typefaces from embedded font data and holds the text drawing that its
 * painters share. Each font getter makes its typeface once, through a function-local static filled
 * by embeddedTypeface. fontOnTypeface then makes a font at the asked height, or a default bold
 * face when there is no typeface. The three drawing functions pass their text through
 * repairDoubleUtf8 first. That function takes text whose characters all lie below U+0100 as bytes,
 * and decodes them as UTF-8 when isWellFormedUtf8 accepts them. parameterTextWithLabel formats a
 * parameter value for those painters.
 */
#include "units/rack/kit/RackFonts.h"

#include "app/services/EmbeddedResources.h"
#include "units/rack/kit/RackPainters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vxui
{
    namespace
    {
        // Well-formed UTF-8: every sequence has its continuation bytes (10xxxxxx), no overlong
        // forms, no surrogates, nothing above U+10FFFF. JUCE's own test only checks the range of
        // the combined bytes, so a Latin-1 text such as "Café EQ" (E9 20 45) would pass it and be
        // decoded into nonsense.
        bool isWellFormedUtf8 (const unsigned char* bytes, int count)
        {
            // i advances by a whole sequence each pass, so every lead byte is checked together
            // with its own continuation bytes.
            for (int i = 0; i < count;)
            {
                const unsigned lead = bytes[i];
                // ASCII bytes stand alone.
                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }

                int extra = 0;
                juce::uint32 cp = 0;
                // 80 to BF cannot lead a sequence, C0 and C1 could only start overlong two-byte
                // forms, and F5 and above would exceed U+10FFFF, so all of these fail. For
                // example, C3 A9 gives cp = (0x03 << 6) | 0x29 = 0xE9 and passes.
                if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; cp = lead & 0x1f; }
                else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; cp = lead & 0x0f; }
                else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; cp = lead & 0x07; }
                else return false;

                for (int k = 1; k <= extra; ++k)
                {
                    // A sequence cut off by the end of the text fails just like a wrong
                    // continuation byte.
                    if (i + k >= count || (bytes[i + k] & 0xc0) != 0x80)
                        return false;
                    cp = (cp << 6) | (bytes[i + k] & 0x3f);
                }

                // A three-byte form below U+0800 is overlong, and D800 to DFFF are surrogate
                // halves.
                if (extra == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff)))
                    return false;
                // A four-byte form below U+10000 is overlong, and F4 followed by 90 or above lands
                // past U+10FFFF.
                if (extra == 3 && (cp < 0x10000 || cp > 0x10ffff))
                    return false;
                i += extra + 1;
            }
            return true;
        }
    }

    namespace detail
    {
        juce::Typeface::Ptr embeddedTypeface (const char* resourceId)
        {
            int size = 0;
            const char* data = lookupEmbeddedResource (resourceId, size);
            // A missing or empty resource gives null, which fontOnTypeface turns into the default
            // face.
            if (data == nullptr || size <= 0)
                return nullptr;
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }

        juce::Font fontOnTypeface (const juce::Typeface::Ptr& typeface, float height, bool monospacedFallback)
        {
            if (typeface != nullptr)
                return juce::Font (juce::FontOptions (typeface).withHeight (height));

            if (monospacedFallback)
                return juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold));
            return juce::Font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold));
        }
    }

    juce::Font monoBoldFont (float height)
    {
        // The static is built on the first call in a thread-safe way; a null result stays null and
        // is never retried.
        static const juce::Typeface::Ptr typeface = detail::embeddedTypeface ("SpaceMonoBold_ttf");
        return detail::fontOnTypeface (typeface, height, true);
    }

    juce::Font roundedDisplayFont (float height)
    {
        static const juce::Typeface::Ptr typeface = detail::embeddedTypeface ("Righteous_ttf");
        return detail::fontOnTypeface (typeface, height, false);
    }

    juce::Font condensedTitleFont (float height)
    {
        static const juce::Typeface::Ptr typeface = detail::embeddedTypeface ("BebasNeue_ttf");
        return detail::fontOnTypeface (typeface, height, false);
    }

    juce::Font condensedLabelFont (float height)
    {
        static const juce::Typeface::Ptr typeface = detail::embeddedTypeface ("Oswald_ttf");
        return detail::fontOnTypeface (typeface, height, false);
    }

    juce::String repairDoubleUtf8 (const juce::String& text)
    {
        bool anyHigh = false;
        int count = 0;
        // Any character at or above U+0100 cannot have come from reading bytes as Latin-1, so the
        // text is returned as it is.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++count)
        {
            const auto c = *p;
            if (c >= 0x100)
                return text;
            if (c >= 0x80)
                anyHigh = true;
        }
        // Pure ASCII reads the same either way.
        if (! anyHigh)
            return text;

        // Each character becomes exactly one byte, so count bytes plus a terminator are enough.
        juce::HeapBlock<char> bytes ((size_t) count + 1);
        int n = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            bytes[n++] = (char) (unsigned char) *p;
        bytes[n] = 0;

        // For example, "CafÃ©" becomes 43 61 66 C3 A9, which passes and decodes to "Café". A
        // genuine Latin-1 "Café" ends in E9 alone, fails, and comes back unchanged.
        if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (bytes.get()), n))
            return text;
        return juce::String::fromUTF8 (bytes.get(), n);
    }

    void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                          juce::Colour colour, const juce::Font& font, juce::Justification justification,
                          bool light, float tracking)
    {
        const auto repaired = repairDoubleUtf8 (text);
        // The kerning goes on a copy, and the caller's font is left alone.
        g.setFont (font.withExtraKerningFactor (tracking));

        // The shadow copy goes first and a fraction of a pixel lower, so the main text covers all
        // but its lower edge.
        if (light)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
            g.drawText (repaired, area.translated (0.0f, 0.8f), justification, false);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xa6));
            g.drawText (repaired, area.translated (0.0f, 0.9f), justification, false);
        }

        g.setColour (colour);
        g.drawText (repaired, area, justification, false);
    }

    void paintMonoText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                        float height, juce::Justification justification, float tracking)
    {
        g.setColour (colour);
        g.setFont (monoBoldFont (height).withExtraKerningFactor (tracking));
        g.drawText (repairDoubleUtf8 (text), area.toFloat(), justification, false);
    }

    void paintValueReadout (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float maxWidth)
    {
        const juce::Colour accent (0xfff56b0f);
        const auto font = monoBoldFont (9.5f);
        const auto repaired = repairDoubleUtf8 (text);
        // The width is the text width plus 7 px on each side, capped at maxWidth and never
        // negative: 40 px of text under a maxWidth of 100 gives a 54 px pill.
        const float w = juce::jmax (0.0f, juce::jmin (juce::GlyphArrangement::getStringWidth (font, repaired) + 14.0f, maxWidth));
        // The pill is 17 px tall and centred on both axes.
        const juce::Rectangle<float> pill (centre.x - w / 2.0f, centre.y - 8.5f, w, 17.0f);

        paintDropShadow (g, pill, 5.0f, 0.35f, 3.0f, 1.5f);
        g.setColour (juce::Colour (0xff191613).withAlpha ((juce::uint8) 0xf0));
        g.fillRoundedRectangle (pill, 5.0f);
        g.setColour (accent.withAlpha ((juce::uint8) 0x8c));
        // The outline is inset half a pixel so that the 1 px stroke stays inside the fill.
        g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, juce::jmax (w - 1.0f, 0.0f), 16.0f, 5.0f, 1.0f);

        g.setColour (accent);
        g.setFont (font);
        // The text box is the pill rounded to whole pixels.
        g.drawText (repaired, juce::Rectangle<int> ((int) std::round (pill.getX()), (int) std::round (pill.getY()),
                                                    (int) std::round (w), 17),
                    juce::Justification::centred, false);
    }

    juce::String parameterTextWithLabel (const juce::AudioProcessorParameter& parameter, float value, const juce::String& label)
    {
        const auto text = parameter.getText (juce::jlimit (0.0f, 1.0f, value), 0);
        // The check is a plain substring test: with label "dB", "3.5 dB" stays as it is while
        // "3.5" becomes "3.5 dB"; a label appearing anywhere in the text blocks the append.
        if (label.isNotEmpty() && ! text.contains (label))
            return text + " " + label;
        return text;
    }
}
