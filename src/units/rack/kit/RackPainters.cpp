/*
 * Paints the rack's surfaces and hardware as free functions over a Graphics and, where colours
 * vary, a RackPalette: face plates, wood cheeks, ears, section frames, screws, rivets, metal
 * strips and shadows. Two textures are made on first use and kept in function-local statics. One
 * is a 128 × 128 noise image filled from a RackRandom with a fixed seed; the other is a wood image
 * decoded from an embedded PNG. Painters tile the noise over their fills at low opacity. Brushed
 * lines also draw from RackRandoms with fixed seeds. Larger painters compose smaller ones: frames
 * use the drop and inner shadows and screws, ears use screws, and every legend goes through
 * drawTrackedText.
 */
#include "units/rack/kit/RackPainters.h"

#include "app/services/EmbeddedResources.h"
#include "units/rack/kit/RackFonts.h"

#include <cmath>

namespace vxui
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;

        // Each side moves out by d; a negative d shrinks the rectangle, and width and height never
        // drop below zero.
        juce::Rectangle<float> grown (juce::Rectangle<float> r, float d)
        {
            return { r.getX() - d, r.getY() - d, juce::jmax (0.0f, r.getWidth() + 2.0f * d),
                     juce::jmax (0.0f, r.getHeight() + 2.0f * d) };
        }

        juce::Image makeNoise()
        {
            // A cleared software ARGB image, so that setPixelAt writes straight into its pixels.
            juce::Image image (juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
            RackRandom random (388829);
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                {
                    const double v = random.next();
                    // A value near 0.5 gives an almost transparent pixel, and values toward either
                    // end give more opaque ones: v = 0.9 gives white at alpha 204 and v = 0.1
                    // gives black at 204, so the grain lightens and darkens alike.
                    const auto alpha = (juce::uint8) (int) (std::abs (v - 0.5) * 2.0 * 255.0);
                    image.setPixelAt (x, y, (v > 0.5 ? juce::Colours::white : juce::Colours::black).withAlpha (alpha));
                }
            return image;
        }

        juce::Image decodeWood()
        {
            int size = 0;
            const char* data = lookupEmbeddedResource ("fx_wood_png", size);
            // A missing resource yields an invalid image; paintWoodCheek checks isValid and falls
            // back to a flat colour.
            if (data == nullptr || size <= 0)
                return {};
            return juce::ImageFileFormat::loadFrom (data, (size_t) size);
        }
    }

    bool isLightColour (juce::Colour c)
    {
        const double r = c.getRed() / 255.0, g = c.getGreen() / 255.0, b = c.getBlue() / 255.0;
        // A weighted root of the squared channels, counted light above 0.6. Mid grey (0x80 in each
        // channel) gives √0.252 ≈ 0.50 and counts as dark; white gives 1 and counts as light.
        return std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b) > 0.6;
    }

    const juce::Image& getNoiseTexture()
    {
        // Built on the first call, then the same image is shared by every caller.
        static const juce::Image image = makeNoise();
        return image;
    }

    const juce::Image& getWoodTexture()
    {
        static const juce::Image image = decodeWood();
        return image;
    }

    void paintCachedImage (juce::Graphics& g, juce::Rectangle<float> area, bool opaque, juce::Image& cachedImage,
                           float& cachedScale, const std::function<void (juce::Graphics&)>& painter)
    {
        // an empty area has nothing to draw and no scale to map back by
        if (! (area.getWidth() > 0.0f && area.getHeight() > 0.0f))
            return;

        // The cache is sized in device pixels: a 100 × 40 area at scale 2 gives a 200 × 80 image.
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int pw = juce::jmax (1, (int) std::round (area.getWidth() * scale));
        const int ph = juce::jmax (1, (int) std::round (area.getHeight() * scale));

        // The painter runs only when the image is invalid, its pixel size differs, or the scale
        // moved by more than 0.001. A change in what the painter would draw therefore shows only
        // after the caller invalidates cachedImage.
        if (! cachedImage.isValid() || cachedImage.getWidth() != pw || cachedImage.getHeight() != ph
            || std::abs (scale - cachedScale) > 0.001f)
        {
            // An opaque image is RGB and is not cleared, so its painter must cover the whole area;
            // ARGB starts fully transparent.
            cachedImage = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, pw, ph, ! opaque,
                                       juce::NativeImageType());
            cachedScale = scale;
            juce::Graphics ig (cachedImage);
            // The painter draws in the area's own units starting at 0,0; only the area's size is
            // used, never its position.
            ig.addTransform (juce::AffineTransform::scale ((float) pw / area.getWidth(), (float) ph / area.getHeight()));
            jassert (painter != nullptr);   // a cached face needs a painter
            if (painter != nullptr)
                painter (ig);
        }

        // Drawing is skipped when nothing is visible, but the cache has already been brought up to
        // date.
        if (! g.getClipBounds().isEmpty())
            g.drawImageTransformed (cachedImage, juce::AffineTransform::scale (area.getWidth() / (float) pw,
                                                                               area.getHeight() / (float) ph));
    }

    void paintDropShadow (juce::Graphics& g, juce::Rectangle<float> r, float corner, float opacity,
                          float spread, float offset)
    {
        // Six layers run from widest and faintest (grown by spread, alpha opacity/21) to narrowest
        // and darkest (grown by spread/6, alpha 6·opacity/21). The middle is covered by all six,
        // and the corner radius grows with each layer so the curves stay concentric.
        for (int i = 1; i <= 6; ++i)
        {
            const float l = (float) (7 - i) * spread / 6.0f;
            g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, (float) i * opacity / 21.0f)));
            g.fillRoundedRectangle (grown (r, l).translated (0.0f, offset), corner + l);
        }
    }

    void paintShadow (juce::Graphics& g, juce::Rectangle<float> r, float corner, float opacity, int radius, int offset)
    {
        // The clip set below is undone when this scope ends.
        juce::Graphics::ScopedSaveState save (g);
        juce::Path inside;
        inside.addRoundedRectangle (r, corner);
        g.reduceClipRegion (inside);

        // The ring is the rectangle grown by three radii minus the rounded shape, built with
        // even-odd winding. Its shadow falls inward onto the clipped interior, giving an inner
        // shadow moved down by offset.
        juce::Path ring;
        ring.addRectangle (grown (r, 3.0f * (float) radius));
        ring.addRoundedRectangle (r, corner);
        ring.setUsingNonZeroWinding (false);
        juce::DropShadow (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, opacity)), radius, { 0, offset })
            .drawForPath (g, ring);
    }

    void paintFacePlate (juce::Graphics& g, juce::Rectangle<float> a, const RackPalette& p, float corner)
    {
        juce::Path plate;
        plate.addRoundedRectangle (a, corner);
        const bool lightFace = isLightFace (p);

        g.setGradientFill (juce::ColourGradient (p.face, 0.0f, a.getY(), p.faceBottom, 0.0f, a.getBottom(), false));
        g.fillPath (plate);

        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (plate);
            // The noise is anchored at 0,0 of the Graphics, not at the plate, and tiled at the
            // palette's texture opacity.
            g.setTiledImageFill (getNoiseTexture(), 0, 0, p.texture);
            g.fillRect (a);

            if (p.brushLines)
            {
                RackRandom random (725556);
                // Brush lines are fainter on darker faces.
                const float alphaScale = perceivedBrightness (p.face) > 0.55f ? 0.05f : 0.035f;
                // One line per pixel row, and each row takes four draws from random in a fixed
                // order, so changing how many draws a row takes changes every later line.
                for (float t = a.getY(); t < a.getBottom(); t += 1.0f)
                {
                    const double alpha = random.next();
                    const auto colourBits = random.nextBits();
                    const double offset = random.next();
                    const double length = random.next();
                    // Bit 30 of one draw picks white or black for the line.
                    const auto colour = (colourBits & (1u << 30)) != 0 ? juce::Colours::white : juce::Colours::black;
                    g.setColour (colour.withAlpha ((float) alpha * alphaScale));
                    // Each line starts within the first 30 % of the width and runs 40 to 100 % of
                    // the width; the clip trims what overruns the plate.
                    g.fillRect (juce::Rectangle<float> (a.getX() + (float) offset * 0.3f * a.getWidth(), t,
                                                        (0.4f + 0.6f * (float) length) * a.getWidth(), 1.0f));
                }
            }

            // A top sheen that fades out by 40 % of the height, stronger on light faces.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (lightFace ? 0.18f : 0.05f), 0.0f, a.getY(),
                                                     juce::Colours::white.withAlpha (0.0f), 0.0f, a.getY() + 0.4f * a.getHeight(),
                                                     false));
            g.fillRect (a);
        }

        // The edge lines need a straight run between the corners; a plate narrower than two
        // corners gets none.
        if (a.getRight() - corner > a.getX() + corner)
        {
            g.setColour (juce::Colours::white.withAlpha (lightFace ? 0.55f : 0.14f));
            // Rounded to a whole row so that the 1 px line stays sharp.
            g.fillRect (juce::Rectangle<float> (a.getX() + corner, std::round (a.getY() + 1.0f), a.getWidth() - 2.0f * corner, 1.0f));
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
            g.fillRect (juce::Rectangle<float> (a.getX() + corner, std::round (a.getBottom() - 1.0f), a.getWidth() - 2.0f * corner, 1.0f));
        }

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        // The outline goes on last, over the texture and sheen.
        g.strokePath (plate, juce::PathStrokeType (1.0f));
    }

    void paintWoodCheek (juce::Graphics& g, juce::Rectangle<float> a, bool leftSide)
    {
        juce::Path cheek;
        // Only the outer corners are rounded (the left ones on a left cheek); the inner edge stays
        // square.
        cheek.addRoundedRectangle (a.getX(), a.getY(), a.getWidth(), a.getHeight(), 5.0f, 5.0f,
                                   leftSide, false, leftSide, false);
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (cheek);

            const auto& wood = getWoodTexture();
            // The tile is anchored at the cheek's own rounded x, so each cheek's grain starts at
            // its left edge.
            if (wood.isValid())
                g.setTiledImageFill (wood, (int) std::round (a.getX()), 0, 1.0f);
            else
                g.setColour (juce::Colour (0xff5a3a1e));
            g.fillRect (a);

            // Horizontal shading runs from light at the outer edge to dark at the inner, then a
            // vertical pass shades top to bottom.
            const float outer = leftSide ? a.getX() : a.getRight();
            const float inner = leftSide ? a.getRight() : a.getX();
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x2e), outer, 0.0f,
                                                     juce::Colours::black.withAlpha ((juce::uint8) 0x73), inner, 0.0f, false));
            g.fillRect (a);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1a), 0.0f, a.getY(),
                                                     juce::Colours::black.withAlpha ((juce::uint8) 0x40), 0.0f, a.getBottom(), false));
            g.fillRect (a);
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
        g.strokePath (cheek, juce::PathStrokeType (1.0f));
    }

    void paintRackEar (juce::Graphics& g, juce::Rectangle<float> a, const RackPalette& p, bool leftSide,
                       const juce::String& text, bool displayFont)
    {
        const float outer = leftSide ? a.getX() : a.getRight();
        const float inner = leftSide ? a.getRight() : a.getX();
        // The same outer-to-inner shading as the cheeks, taken from the palette's faceShade.
        g.setGradientFill (juce::ColourGradient (p.faceShade.brighter (0.12f), outer, 0.0f,
                                                 p.faceShade.darker (0.25f), inner, 0.0f, false));
        g.fillRect (a);

        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (a.toNearestInt());
            g.setTiledImageFill (getNoiseTexture(), 0, 0, 0.06f);
            g.fillRect (a);
        }

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
        // A 2 px dark line along the inner edge and a 1 px light line along the outer edge.
        g.fillRect (juce::Rectangle<float> (leftSide ? a.getRight() - 2.0f : a.getX(), a.getY(), 2.0f, a.getHeight()));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (juce::Rectangle<float> (leftSide ? a.getX() : a.getRight() - 1.0f, a.getY(), 1.0f, a.getHeight()));

        // Slots are 12 % of the ear height but at most 22 px tall, and each sits 14 px from its
        // end. A 300 × 40 ear gives slotH 22, slotW 18.4 and slot centres 25 px from the top and
        // bottom.
        const float slotH = juce::jmin (0.12f * a.getHeight(), 22.0f);
        const float slotW = 0.46f * a.getWidth();
        const float slotX = a.getCentreX() - slotW / 2.0f;
        for (const float cy : { a.getY() + 14.0f + slotH / 2.0f, a.getBottom() - 14.0f - slotH / 2.0f })
        {
            const juce::Rectangle<float> slot (slotX, cy - slotH / 2.0f, slotW, slotH);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
            g.fillRoundedRectangle (slot, slotW / 2.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
            g.drawRoundedRectangle (slot.translated (0.0f, 0.8f), slotW / 2.0f, 0.8f);
            // The screw radius is 42 % of the slot width; left-ear screws sit 2 px high and
            // right-ear screws 2 px low, each ear with its own turn angle.
            paintScrew (g, { a.getCentreX(), cy + (leftSide ? -2.0f : 2.0f) }, 0.42f * slotW, leftSide ? 0.35f : 1.1f);
        }

        if (text.isNotEmpty())
        {
            juce::Graphics::ScopedSaveState save (g);
            const auto c = a.getCentre();
            // The rotation is about the ear's centre: a left ear's legend reads bottom to top and
            // a right ear's top to bottom.
            g.addTransform (juce::AffineTransform::rotation (leftSide ? -pi / 2.0f : pi / 2.0f, c.x, c.y));
            // The legend's length leaves the slot plus 30 px clear at each end: 300 − 2 × (22 +
            // 30) = 196 in the example above. In the rotated frame, the ear's width becomes the
            // box height.
            const float length = juce::jmax (0.0f, a.getHeight() - 2.0f * (slotH + 30.0f));
            const juce::Rectangle<float> box (c.x - length / 2.0f, c.y - a.getWidth() / 2.0f, length, a.getWidth());
            const auto font = displayFont ? roundedDisplayFont (juce::jmin (slotW, 13.0f))
                                          : condensedLabelFont (juce::jmin (0.4f * a.getWidth(), 11.0f));
            drawTrackedText (g, text, box, p.earLegend, font, juce::Justification::centred,
                             isLightColour (p.faceShade), displayFont ? 0.12f : 0.22f);
        }
    }

    void paintSectionFrame (juce::Graphics& g, juce::Rectangle<float> a, const RackPalette& p,
                            const juce::String& title, bool screws)
    {
        const bool lightFace = isLightFace (p);
        // Inset sections are raised panels with a drop shadow; the rest get a flat fill with an
        // inner shadow.
        if (p.insetSections)
        {
            paintDropShadow (g, a, 4.0f, 0.35f, 5.0f, 2.0f);
            g.setGradientFill (juce::ColourGradient (p.faceShade.brighter (0.1f), 0.0f, a.getY(),
                                                     p.faceShade.darker (0.12f), 0.0f, a.getBottom(), false));
            g.fillRoundedRectangle (a, 6.0f);
            {
                juce::Graphics::ScopedSaveState save (g);
                juce::Path panel;
                panel.addRoundedRectangle (a, 6.0f);
                g.reduceClipRegion (panel);
                g.setTiledImageFill (getNoiseTexture(), 0, 0, 0.05f);
                g.fillRect (a);
            }
            // The top highlight needs 6 px clear at each end.
            if (a.getWidth() > 12.0f)
            {
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
                g.fillRect (juce::Rectangle<float> (a.getX() + 6.0f, std::round (a.getY() + 1.0f), a.getWidth() - 12.0f, 1.0f));
            }
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
            g.drawRoundedRectangle (a, 6.0f, 1.0f);
        }
        else
        {
            g.setColour (p.sectionFill);
            g.fillRoundedRectangle (a, 4.0f);
            paintShadow (g, a, 4.0f, lightFace ? 0.22f : 0.55f, 6, 2);
            g.setColour (juce::Colours::black.withAlpha (lightFace ? 0.3f : 0.65f));
            g.drawRoundedRectangle (a, 4.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (lightFace ? 0.45f : 0.07f));
            g.drawRoundedRectangle (a.getX() - 0.5f, a.getY() + 0.5f, a.getWidth() + 1.0f, a.getHeight() + 1.0f, 4.0f, 0.7f);
        }

        if (screws)
        {
            // Screws sit 7 px in from each corner, and their turn angle varies with x so that they
            // do not line up.
            for (const auto& c : { juce::Point<float> (a.getX() + 7.0f, a.getY() + 7.0f),
                                   juce::Point<float> (a.getRight() - 7.0f, a.getY() + 7.0f),
                                   juce::Point<float> (a.getX() + 7.0f, a.getBottom() - 7.0f),
                                   juce::Point<float> (a.getRight() - 7.0f, a.getBottom() - 7.0f) })
                paintScrew (g, c, 2.6f, 0.6f + 0.01f * c.x);
        }

        if (title.isNotEmpty())
        {
            // The title clears the top screws when there are any.
            const float inset = screws ? 14.0f : 8.0f;
            const juce::Rectangle<float> box (a.getX() + inset, a.getY() + 4.0f, juce::jmax (0.0f, a.getWidth() - 2.0f * inset),
                                              juce::jmax (0.0f, juce::jmin (a.getHeight() - 8.0f, 14.0f)));
            // The text is repaired before uppercasing, because uppercasing would turn lead bytes
            // such as U+00E2 into U+00C2 and break the UTF-8 sequence.
            drawTrackedText (g, repairDoubleUtf8 (title).toUpperCase(), box, p.insetSections ? p.extraColour : p.eyebrow,
                             condensedLabelFont (9.5f), juce::Justification::centredLeft,
                             p.insetSections ? isLightColour (p.sectionFill) : lightFace, 0.18f);
        }
    }

    void paintScrew (juce::Graphics& g, juce::Point<float> c, float r, float t)
    {
        // The shadow disc is 12 % wider than the head and sits a quarter radius lower.
        const float m = 0.12f * r;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.fillEllipse (c.x - r - m, c.y - r - m + 0.25f * r, 2.0f * (r + m), 2.0f * (r + m));

        const juce::Rectangle<float> head (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe9e9e6), c.x - 0.5f * r, c.y - 0.6f * r,
                                                 juce::Colour (0xff6f7074), c.x + 0.6f * r, c.y + 0.8f * r, false));
        g.fillEllipse (head);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
        g.drawEllipse (head, juce::jmax (m, 0.6f));

        // Two slot strokes cross at t and t + 90°, each reaching 62 % of the radius from the
        // centre. A thinner light stroke, offset by under a pixel, gives each one a lit edge.
        const float thick = juce::jmax (0.22f * r, 0.8f);
        for (const float u : { t, t + pi / 2.0f })
        {
            const float dx = 0.62f * r * std::cos (u), dy = 0.62f * r * std::sin (u);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
            g.drawLine (c.x - dx, c.y - dy, c.x + dx, c.y + dy, thick);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
            g.drawLine (c.x - dx + 0.4f, c.y - dy + 0.5f, c.x + dx + 0.4f, c.y + dy + 0.5f, juce::jmax (0.35f * thick, 0.4f));
        }
    }

    void paintMetalStrip (juce::Graphics& g, juce::Rectangle<float> a, juce::Colour base, float corner)
    {
        // A light base gets faint dark brush lines, and a dark base gets faint light ones.
        const bool light = isLightColour (base);
        juce::Path strip;
        strip.addRoundedRectangle (a, corner);

        g.setGradientFill (juce::ColourGradient (base.brighter (light ? 0.05f : 0.1f), a.getX(), a.getY(),
                                                 base.darker (light ? 0.04f : 0.12f), a.getX(), a.getBottom(), false));
        g.fillPath (strip);

        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (strip);
            RackRandom random (57061);
            const auto lineColour = light ? juce::Colours::black : juce::Colours::white;
            // One line per pixel row, starting 1 px in, with alpha set to a fixed base plus a
            // random share.
            for (float t = a.getY() + 1.0f; t < a.getBottom(); t += 1.0f)
            {
                const double v = random.next();
                g.setColour (lineColour.withAlpha ((float) v * (light ? 0.03f : 0.04f) + (light ? 0.018f : 0.022f)));
                if (a.getX() + 1.0f < a.getRight() - 1.0f)
                    g.fillRect (juce::Rectangle<float> (a.getX() + 1.0f, (float) (int) t, a.getWidth() - 2.0f, 1.0f));
            }

            // A radial gradient centred at the top middle, whose radius reaches the bottom-left
            // corner.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (light ? 0.16f : 0.045f), a.getCentreX(), a.getY(),
                                                     juce::Colours::black.withAlpha ((juce::uint8) (light ? 15 : 51)),
                                                     a.getX(), a.getBottom(), true));
            g.fillPath (strip);
        }

        // The inner shadow goes over the brushing and the sheen.
        paintShadow (g, a, corner, light ? 0.3f : 0.55f, 7, 2);

        {
            juce::Graphics::ScopedSaveState save (g);
            // The clip keeps only the bottom band, so the inset highlight shows just along the
            // lower edge and its corners.
            g.reduceClipRegion (juce::Rectangle<float> (a.getX(), a.getBottom() - corner - 1.0f, a.getWidth(), corner + 1.0f)
                                    .getSmallestIntegerContainer());
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (light ? 140 : 18)));
            g.drawRoundedRectangle (a.getX() + 1.0f, a.getY() + 1.0f, juce::jmax (0.0f, a.getWidth() - 2.0f),
                                    juce::jmax (0.0f, a.getHeight() - 2.0f), juce::jmax (corner - 1.0f, 0.0f), 1.0f);
        }

        // The outline is inset half a pixel so that the 1 px stroke lies inside the strip.
        g.setColour (juce::Colours::black.withAlpha (light ? 0.22f : 0.65f));
        g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, juce::jmax (0.0f, a.getWidth() - 1.0f),
                                juce::jmax (0.0f, a.getHeight() - 1.0f), corner, 1.0f);
    }

    void paintRivet (juce::Graphics& g, juce::Point<float> c, float r, float t)
    {
        const juce::Rectangle<float> head (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        // A dark shadow disc set lower, then a darker rim ring, then a domed head over them.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.fillEllipse (grown (head, 1.2f).translated (0.0f, 0.8f));
        g.setColour (juce::Colour (0xcc2a1a0e));
        g.fillEllipse (grown (head, 0.9f));

        juce::ColourGradient dome (juce::Colour (0xffd8d6d0), c.x - 0.6f * r, c.y - 0.7f * r,
                                   juce::Colour (0xff6e6c68), c.x + 0.8f * r, c.y + 0.9f * r, true);
        // A mid stop at 0.55 keeps the dome's middle tone wider than a two-colour blend would.
        dome.addColour (0.55, juce::Colour (0xffa9a7a2));
        g.setGradientFill (dome);
        g.fillEllipse (head);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        g.drawEllipse (head, 0.7f);

        juce::Path arc;
        // A thin highlight arc drawn at 78 % of the head radius.
        arc.addCentredArc (c.x, c.y, 0.78f * r, 0.78f * r, 0.0f, 3.7699f, 5.6549f, true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.strokePath (arc, juce::PathStrokeType (0.14f * r));

        juce::Path slot;
        // The slot is built around the origin, then rotated by t and moved onto the centre. A
        // light copy 0.6 px lower goes first, so the dark slot covers all but its lower edge.
        slot.addRoundedRectangle (-0.78f * r, -0.13f * r, 1.56f * r, 0.26f * r, 0.06f * r);
        slot.applyTransform (juce::AffineTransform::rotation (t).translated (c.x, c.y));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x38));
        g.fillPath (slot, juce::AffineTransform::translation (0.0f, 0.6f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x9e));
        g.fillPath (slot);
    }
}
