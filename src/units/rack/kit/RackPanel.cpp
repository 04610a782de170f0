/*
 * Implements the rack unit's face. The constructor stores normalised title and eyebrow text, and
 * every setter replaces its state and drops the cached face. The layout getters derive their
 * rectangles from the cheek width and the panel size. paint hands paintFace to paintCachedImage,
 * which reruns it only when the cache was dropped or the size or scale moved. paintFace draws back
 * to front: black ground, face plate, cheeks or ears, header text, engraved rule, then each
 * section frame, while rackPaletteOf lets child widgets read the palette.
 */
#include "units/rack/kit/RackPanel.h"

#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPainters.h"

namespace vxui
{
    RackPanel::RackPanel (const juce::String& titleText, const juce::String& eyebrowText, const RackPalette& p)
        : title (collapseLetterSpacing (titleText)),
          eyebrow (collapseLetterSpacing (eyebrowText)),
          brandText ("ORVOTRONIX"),
          versionedTitle (title.toUpperCase() + "   v" VAZIDODU_VERSION),
          palette (p)
    {
        // Opaque is correct because paintFace fills every pixel with the ground colour before
        // anything else.
        setOpaque (true);
        // Clicks pass through the panel itself but still reach its children.
        setInterceptsMouseClicks (false, true);
    }

    void RackPanel::setSections (std::initializer_list<Section> list)
    {
        juce::Array<Section> array;
        for (const auto& s : list)
            array.add (s);
        assignSections (array);
    }

    void RackPanel::assignSections (const juce::Array<Section>& newSections)
    {
        // An equal list keeps the cached face, which keeps repeated setSections calls from resized
        // cheap.
        if (newSections == sections)
            return;
        sections = newSections;
        dropFace();
    }

    void RackPanel::setPalette (const RackPalette& p)
    {
        palette = p;
        dropFace();
    }

    void RackPanel::setBrandText (const juce::String& text)
    {
        brandText = text;
        dropFace();
    }

    void RackPanel::dropFace()
    {
        // An invalid image makes the next paintCachedImage call run paintFace again.
        cachedFace = {};
        repaint();
    }

    //==============================================================================
    juce::Rectangle<int> RackPanel::getFaceArea() const
    {
        const int cheek = getCheekWidth();
        // The width clamps to 0 when the panel is narrower than both cheeks together.
        return { cheek, 0, juce::jmax (0, getWidth() - 2 * cheek), getHeight() };
    }

    juce::Rectangle<int> RackPanel::getContentArea() const
    {
        const int h = getHeight();
        // Content starts 14 px inside the face and 50 px down, with a 14 px bottom margin. For a
        // 400 x 200 panel with 30 px ears this gives x 44, y 50, width 340 - 28 = 312 and height
        // 200 - 64 = 136.
        return { getCheekWidth() + 14, juce::jmin (h, 50), juce::jmax (0, getFaceArea().getWidth() - 28),
                 juce::jmax (0, h - 50 - 14) };
    }

    juce::Rectangle<int> RackPanel::getHeaderArea() const
    {
        const int contentWidth = getContentArea().getWidth();
        // Reserves the right 64 px of the content for the power switch, so content narrower than
        // 64 gives width 0. The height is the same band, min(h - 10, 40), that paintFace uses.
        return { getCheekWidth() + 14, 10, contentWidth - juce::jmin (contentWidth, 64),
                 juce::jmax (0, juce::jmin (getHeight() - 10, 40)) };
    }

    juce::Rectangle<int> RackPanel::getPowerSwitchArea() const
    {
        const auto content = getContentArea();
        // Right-aligned in the content when it fits, otherwise centred, which can start it left of
        // the content. For content width 40 at x 44: 44 + (40 - 54) / 2 = 37.
        const int x = content.getWidth() >= 54 ? content.getRight() - 54
                                               : content.getX() + (content.getWidth() - 54) / 2;
        const int band = juce::jmin (getHeight() - 10, 40);
        // Vertically centred in the header band: a band of 40 gives y = 10 + 7 = 17.
        return { x, 10 + (band - 26) / 2, 54, 26 };
    }

    //==============================================================================
    void RackPanel::paint (juce::Graphics& g)
    {
        // The lambda runs synchronously inside paintCachedImage, and only when the cache must be
        // rebuilt.
        paintCachedImage (g, getLocalBounds().toFloat(), true, cachedFace, cachedScale,
                          [this] (juce::Graphics& fg) { paintFace (fg); });
    }

    void RackPanel::paintFace (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight(), cheek = getCheekWidth();
        const float fw = (float) w, fh = (float) h, fc = (float) cheek;
        const bool light = isLightFace (palette);

        // This ground shows wherever the plate's rounded corners leave gaps.
        g.fillAll (juce::Colour (0xff0a0a0b));

        paintFacePlate (g, { fc, 0.0f, juce::jmax (0.0f, fw - 2.0f * fc), fh }, palette, 2.0f);

        // Compact palettes get wooden cheeks with no lettering. Otherwise the left ear carries the
        // brand text in the display font and the right ear the versioned title.
        if (palette.compactCheeks)
        {
            paintWoodCheek (g, { 0.0f, 0.0f, fc, fh }, true);
            paintWoodCheek (g, { fw - fc, 0.0f, fc, fh }, false);
        }
        else
        {
            paintRackEar (g, { 0.0f, 0.0f, fc, fh }, palette, true, brandText, true);
            paintRackEar (g, { fw - fc, 0.0f, fc, fh }, palette, false, versionedTitle, false);
        }

        // Header band: title, then the eyebrow after a divider; the right 64 px stay free for the power switch.
        const float hh = (float) juce::jmax (0, juce::jmin (h - 10, 40));
        const float x0 = fc + 14.0f;
        const float contentWidth = (float) getContentArea().getWidth();
        // Same 64 px reservation as getHeaderArea, so the painted header and the layout agree.
        const float room = contentWidth - juce::jmin (contentWidth, 64.0f);

        const auto titleText = repairDoubleUtf8 (title).toUpperCase();
        const auto titleFont = condensedTitleFont (juce::jmin (0.78f * hh, 30.0f)).withExtraKerningFactor (0.04f);
        // The title box is its measured width plus 4 px, capped at the room, so a long title is
        // clipped short of the switch.
        const float titleWidth = juce::jmin (room, juce::GlyphArrangement::getStringWidth (titleFont, titleText) + 4.0f);
        g.setFont (titleFont);
        // A copy one pixel lower in a translucent contrasting tone sits under the title colour,
        // giving an engraved look: white on light faces, black on dark ones.
        g.setColour (light ? juce::Colours::white.withAlpha ((juce::uint8) 0x80) : juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.drawText (titleText, juce::Rectangle<float> (x0, 11.0f, titleWidth, hh), juce::Justification::centredLeft, false);
        g.setColour (palette.title);
        g.drawText (titleText, juce::Rectangle<float> (x0, 10.0f, titleWidth, hh), juce::Justification::centredLeft, false);

        if (eyebrow.isNotEmpty())
        {
            // The divider sits up to 12 px after the title, drawn 6 px back into the gap. When the
            // title fills the room, remaining and gap become 0 and the eyebrow box clamps to width
            // 0.
            const float remaining = room - titleWidth;
            const float gap = juce::jmin (remaining, 12.0f);
            g.setColour (palette.eyebrow.withAlpha ((juce::uint8) 0x99));
            g.fillRect (juce::Rectangle<float> (x0 + titleWidth + gap - 6.0f, hh / 2.0f + 3.0f, 1.0f, 14.0f));
            drawTrackedText (g, repairDoubleUtf8 (eyebrow).toUpperCase(),
                             { x0 + titleWidth + gap + 2.0f, 12.0f, juce::jmax (0.0f, remaining - gap - 2.0f), hh },
                             palette.eyebrow, condensedLabelFont (11.0f), juce::Justification::centredLeft, light, 0.14f);
        }

        // Engraved rule under the header.
        const float ruleWidth = (float) getFaceArea().getWidth() - 28.0f;
        // Skipped when the face is narrower than its two 14 px margins.
        if (ruleWidth > 0.0f)
        {
            // A dark line over a light line one pixel lower reads as a groove; the alphas differ
            // for light and dark faces.
            g.setColour (juce::Colours::black.withAlpha (light ? 0.18f : 0.5f));
            g.fillRect (juce::Rectangle<float> (x0, 53.0f, ruleWidth, 1.0f));
            g.setColour (juce::Colours::white.withAlpha (light ? 0.5f : 0.06f));
            g.fillRect (juce::Rectangle<float> (x0, 54.0f, ruleWidth, 1.0f));
        }

        // Sections paint last, over the header and rule, in list order.
        for (const auto& s : sections)
            paintSectionFrame (g, s.area.toFloat(), palette, s.title, s.screws);
    }

    //==============================================================================
    juce::String RackPanel::collapseLetterSpacing (const juce::String& text)
    {
        // Empty tokens from double spaces are dropped, so "R I R I  D R I V E" yields nine
        // one-letter pieces.
        juce::StringArray pieces;
        pieces.addTokens (text, " ", "");
        pieces.removeEmptyStrings (false);

        int longer = 0;
        for (const auto& piece : pieces)
            if (piece.length() > 1)
                ++longer;

        // With nine one-letter pieces every space goes, giving "RIRIDRIVE". "A B CD E" also
        // collapses, having only one longer piece, but "AB CD E F" keeps its spaces.
        if (pieces.size() >= 4 && longer <= 1)
            return text.removeCharacters (" ");
        return text;
    }

    const RackPalette& rackPaletteOf (const juce::Component& component)
    {
        // Walks up the parent chain and returns a reference to the panel's own palette member.
        if (auto* panel = component.findParentComponentOfClass<RackPanel>())
            return panel->getPalette();
        return defaultRackPalette();
    }
}
