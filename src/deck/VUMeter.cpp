/*
 * Maps peak levels to a needle on a drawn VU scale and paints the meter. The vuScale table ties
 * each dB mark to a position from 0 to 1. vuNeedlePosition interpolates between rows, and
 * vuNeedleAngle turns a position into a direction. setLevel turns a linear peak into the target
 * position, and stepNeedle eases the needle toward it and asks for a repaint. paint draws the
 * cached face, then the needle clipped to the face, then the cached outline and caption over it.
 */
#include "deck/VUMeter.h"

#include "deck/look/DeckDrawing.h"

#include <cmath>

// Rows must rise in both dB and position, because vuNeedlePosition takes the first row at or above
// the level and interpolates from the row before it. The fields are dB, position, long tick, shown
// when compact, and the printed number.
const VuScaleRow vuScale[11] = {
    { -20.0f, 0.00f, true,  true,  "20" },
    { -10.0f, 0.20f, true,  true,  "10" },
    {  -7.0f, 0.32f, true,  false, "7" },
    {  -5.0f, 0.43f, true,  true,  "5" },
    {  -3.0f, 0.55f, true,  false, "3" },
    {  -2.0f, 0.62f, false, false, "" },
    {  -1.0f, 0.69f, false, false, "" },
    {   0.0f, 0.77f, true,  true,  "0" },
    {   1.0f, 0.85f, false, false, "" },
    {   2.0f, 0.93f, false, false, "" },
    {   3.0f, 1.00f, true,  true,  "+3" },
};

float vuNeedlePosition (float dB)
{
    // -20 dB is matched exactly so the search can start at row 1. A level below -20 would be
    // extrapolated from the first two rows to a negative position, which is why setLevel handles
    // those levels itself.
    if (dB == vuScale[0].dB)
        return vuScale[0].position;

    for (int i = 1; i < 11; ++i)
    {
        if (vuScale[i].dB >= dB)
        {
            const auto& lo = vuScale[i - 1];
            const auto& hi = vuScale[i];
            // Example: -4 dB lies between -5 (0.43) and -3 (0.55), giving 0.43 + 0.12 * 1 / 2 =
            // 0.49.
            return lo.position + (hi.position - lo.position) * (dB - lo.dB) / (hi.dB - lo.dB);
        }
    }
    // Levels above +3 dB stop the needle at the end of the scale.
    return 1.0f;
}

float vuNeedleAngle (float position)
{
    // A linear sweep: position 0 gives -0.6632252 radians, 1 gives +0.6632252 and 0.5 points
    // straight up. The negative rest position leans further left.
    return position * 1.3264502f - 0.6632252f;
}

void VUMeter::setLevel (float x)
{
    level = x;
    // Levels at or below 0.0001 become -80 dB instead of taking the log of zero.
    const float dB = x > 0.0001f ? 20.0f * std::log10 (x) : -80.0f;
    // The negated test also sends a NaN level to rest. Between -40 and -20 dB the target slides
    // from rest up to 0: at -30 dB it is -0.06 * 0.5 = -0.03.
    if (! (x > quietestShown))
        target = restPosition;
    else if (dB < -20.0f)
        target = restPosition * juce::jlimit (0.0f, 1.0f, (-20.0f - dB) / 20.0f);
    else
        target = vuNeedlePosition (juce::jmin (dB, 3.0f));
}

void VUMeter::stepNeedle()
{
    // The needle rises faster than it falls: each step covers 42% of the remaining distance upward
    // and 26% downward.
    const float rate = target > needle ? 0.42f : 0.26f;
    const float next = needle + (target - needle) * rate;
    const float before = needle;

    // A step smaller than 0.0006 snaps the needle onto the target. Once the needle is there, the
    // method returns without asking for a repaint.
    if (std::abs (next - needle) > 0.0006f)
        needle = next;
    else if (needle != target)
        needle = target;
    else
        return;

    // The narrow repaint, covering the old and new needle, is used only when
    // PaintCache::isOneToOne holds for this component. Otherwise the whole meter repaints.
    if (PaintCache::isOneToOne (*this))
        repaint (needleArea (before).getUnion (needleArea (needle)));
    else
        repaint();
}

juce::Rectangle<int> VUMeter::needleArea (float position) const
{
    // The needle (and its shadow, 1 right and 1.5 down) from the pivot below the face to its
    // tip, seen only through the face; the face's outline over it is part of the repaint.
    const float width = (float) getWidth(), height = (float) getHeight();
    // This repeats vuFace's geometry, so the area follows the needle that is actually painted.
    // Change the two together.
    const float fw = juce::jmax (0.0f, width - 2.0f);
    const float fh = juce::jmax (0.0f, juce::jmax (0.0f, height - (label.isNotEmpty() ? 13.0f : 0.0f)) - 2.0f);
    const float px = fw / 2.0f + 1.0f, py = 1.55f * fh + 1.0f;
    const auto tip = pointOnArc (px, py, vuNeedleAngle (position), 1.25f * fh + 0.07f * fh);
    // The padding is half the needle's stroke width plus 2 pixels.
    const float pad = juce::jmax (0.03f * fw, 2.0f) / 2.0f + 2.0f;
    const auto line = juce::Rectangle<float> (juce::Point<float> (px, py), tip);
    const auto swept = line.getUnion (line.translated (1.0f, 1.5f)).expanded (pad);
    // The area is limited to the face's height plus its outline, because the needle below the face
    // is never seen.
    return swept.getIntersection (juce::Rectangle<float> (0.0f, 0.0f, width, fh + 3.0f)).getSmallestIntegerContainer();
}

namespace
{
    // Face geometry shared by the painting steps: face size, pivot, scale radius and the rounded
    // face outline.
    struct VuFace
    {
        float fw, fh, px, py, r;
        juce::Path face;
    };

    // The pivot sits below the face at 1.55 fh, so only the top of the arc of radius 1.25 fh
    // shows. E.g. 100 x 70 with a label gives fw 98, fh 55, pivot (50, 86.25) and r 68.75.
    VuFace vuFace (float width, float height, bool hasLabel, bool compact)
    {
        const float l = hasLabel ? 13.0f : 0.0f;
        VuFace f;
        f.fw = juce::jmax (0.0f, width - 2.0f);
        f.fh = juce::jmax (0.0f, juce::jmax (0.0f, height - l) - 2.0f);
        f.px = f.fw / 2.0f + 1.0f;
        f.py = 1.55f * f.fh + 1.0f;
        f.r = 1.25f * f.fh;
        // Below 8 pixels in either direction the path stays empty, and paint returns early.
        if (f.fw >= 8.0f && f.fh >= 8.0f)
            f.face.addRoundedRectangle (1.0f, 1.0f, f.fw, f.fh, compact ? 5.0f : 6.0f);
        return f;
    }

    const juce::Colour vuRed (0xffe0322b);

    // Everything under the needle: the face, its scale, the numbers and "VU".
    void paintVuFace (juce::Graphics& g, const VuFace& f, bool compact)
    {
        const float fw = f.fw, fh = f.fh, px = f.px, py = f.py, r = f.r;
        const auto& face = f.face;
        g.setColour (juce::Colour (0xfff4efde));
        g.fillPath (face);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 89), 0.0f, 1.0f,
                                                 juce::Colour (0x00ffffff), 0.0f, fh + 1.0f, false));
        g.fillPath (face);

        // zeroAngle equals vuNeedleAngle (0.77), the 0 dB row, and edge is the angle at position
        // 1. So the black arc runs from the left end to 0 dB and the red arc from 0 dB to the
        // right end.
        const float zeroAngle = 0.358142f, edge = 0.6632252f;

        juce::Graphics::ScopedSaveState save (g);
        // Everything after this is cut to the face. The clip is undone when save goes out of scope
        // at the end of the function.
        g.reduceClipRegion (face);

        juce::Path scale, zone;
        scale.addCentredArc (px, py, r, r, 0.0f, -edge, zeroAngle, true);
        zone.addCentredArc (px, py, r, r, 0.0f, zeroAngle, edge, true);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
        g.strokePath (scale, juce::PathStrokeType (juce::jmax (0.018f * fh, 1.0f)));
        g.setColour (vuRed);
        g.strokePath (zone, juce::PathStrokeType (juce::jmax (0.05f * fh, 2.0f)));

        // Numbers are drawn only on the full-size face, and only when it is at least 44 pixels
        // tall.
        const bool numbers = ! compact && fh >= 44.0f;
        for (const auto& row : vuScale)
        {
            if (compact && ! row.shownWhenCompact)
                continue;
            const float a = vuNeedleAngle (row.position);
            const float len = (row.longTick ? 0.09f : 0.05f) * fh;
            // Rows above 0 dB are drawn in red.
            const auto colour = row.dB > 0.0f ? vuRed : juce::Colours::black.withAlpha ((juce::uint8) 191);
            g.setColour (colour);
            g.drawLine (juce::Line<float> (pointOnArc (px, py, a, r), pointOnArc (px, py, a, r + len)),
                        juce::jmax (0.035f * fh, 1.5f));

            if (numbers && row.number[0] != 0)
            {
                const float bw = juce::jmin (16.0f, juce::jmax (0.0f, fw - 4.0f));
                const float bh = juce::jmin (11.0f, juce::jmax (0.0f, fh - 4.0f));
                const auto c = pointOnArc (px, py, a, r + len + 0.11f * fh);
                // Each number box is clamped so it stays inside the face near its edges.
                const float left = juce::jlimit (3.0f, 3.0f + juce::jmax (0.0f, fw - 20.0f), c.x - bw / 2.0f);
                const float top = juce::jlimit (3.0f, 3.0f + juce::jmax (0.0f, fh - 15.0f), c.y - bh / 2.0f);
                g.setFont (uiFont (juce::jlimit (7.0f, 11.0f, 0.14f * fh), juce::Font::bold));
                g.drawText (row.number, juce::Rectangle<float> (left, top, bw, bh), juce::Justification::centred, false);
            }
        }

        g.setColour (juce::Colour (0xff8e8e92));
        g.setFont (uiFont ((compact ? 0.26f : 0.22f) * fh, juce::Font::bold).withExtraKerningFactor (0.05f));
        g.drawText ("VU", juce::Rectangle<float> (px - fw / 2.0f, 0.78f * fh + 1.0f - 0.15f * fh, fw, 0.3f * fh),
                    juce::Justification::centred, false);
    }

    // Everything over the needle: the face's outline and the caption under it.
    void paintVuOverlay (juce::Graphics& g, const VuFace& f, const juce::String& label, float width, float height)
    {
        // The outline is stroked after the needle, so it covers the needle where it crosses the
        // face's edge.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
        g.strokePath (f.face, juce::PathStrokeType (1.5f));

        if (label.isNotEmpty())
        {
            const float lh = juce::jmin (height, 13.0f);
            drawCaption (g, label, { 0, juce::roundToInt (height - lh), juce::roundToInt (width), juce::roundToInt (lh) },
                         juce::Colour (0xffb9b9bd), 8.5f, juce::Justification::centred);
        }
    }
}

void VUMeter::paint (juce::Graphics& g)
{
    const float width = (float) getWidth(), height = (float) getHeight();
    const auto f = vuFace (width, height, label.isNotEmpty(), compact);
    if (f.fw < 8.0f || f.fh < 8.0f)
        return;

    // Both caches are dropped when the caption or the compact look has changed since they were
    // painted, because their pictures include both.
    if (label != paintedLabel || compact != paintedCompact)
    {
        faceCache.reset();
        overlayCache.reset();
        paintedLabel = label;
        paintedCompact = compact;
    }

    // The order matters: face first, then needle, then overlay, so the needle lies between the two
    // cached pictures.
    faceCache.draw (g, *this, getLocalBounds(), 0, [&] (juce::Graphics& fg) { paintVuFace (fg, f, compact); });

    {
        juce::Graphics::ScopedSaveState save (g);
        // The needle is clipped to the face, which hides the part running down to the pivot below
        // it.
        g.reduceClipRegion (f.face);

        const float px = f.px, py = f.py;
        juce::Path needlePath;
        needlePath.startNewSubPath (px, py);
        // The needle reaches 0.07 fh past the scale arc.
        needlePath.lineTo (pointOnArc (px, py, vuNeedleAngle (needle), f.r + 0.07f * f.fh));
        const juce::PathStrokeType stroke (juce::jmax (0.03f * f.fw, 2.0f), juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 46));
        // The shadow is offset by 1 and 1.5 pixels, the same offset needleArea adds to its repaint
        // area.
        g.strokePath (needlePath, stroke, juce::AffineTransform::translation (1.0f, 1.5f));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 217));
        g.strokePath (needlePath, stroke);
    }

    overlayCache.draw (g, *this, getLocalBounds(), 0,
                       [&] (juce::Graphics& og) { paintVuOverlay (og, f, label, width, height); });
}
