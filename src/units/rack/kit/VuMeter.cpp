/*
 * Draws an analogue VU meter whose needle eases toward a target level. setLevelDb maps a level in
 * dB onto a scale position through the scale table and starts a timer. Each tick moves the needle
 * a fraction of the way, and the timer stops once the needle has settled. paint draws the static
 * face (bezel, dial, scale, caption, label) through a cached image, then draws the needle and its
 * housing live on top. The cache is dropped on caption or label changes and when the panel
 * palette's label colour or lightness changes.
 */
#include "units/rack/kit/VuMeter.h"

#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPainters.h"
#include "units/rack/kit/RackPanel.h"

#include <cmath>

namespace vxui
{
    namespace
    {
        // Degrees-to-radians factor for the angle helpers.
        constexpr float degrees = juce::MathConstants<float>::pi / 180.0f;
        const juce::Colour ink (0xff1a1612);
        const juce::Colour red (0xffcf2a22);

        // Angle of a scale position, from the positive x axis with y pointing down: -130 to -50 degrees.
        float needleAngle (float position) { return (-130.0f + 80.0f * position) * degrees; }

        // Ordinary polar form with y pointing down, used with needleAngle. Position 0 points 130
        // degrees up-left, 0.5 straight up at -90 degrees, and 1 up-right at -50 degrees.
        juce::Point<float> polar (float cx, float cy, float angle, float distance)
        {
            return { cx + distance * std::cos (angle), cy + distance * std::sin (angle) };
        }

        // The same angle in the arc convention of juce::Path (0 up, clockwise).
        float arcAngle (float position) { return needleAngle (position) + juce::MathConstants<float>::halfPi; }
    }

    // Rows ascend in both dB and position, which the interpolation search in positionForDb relies
    // on. 0 dB sits at 0.77, where the red arc begins, and unlabelled rows get short ticks and no
    // text.
    const VuMeter::ScaleRow VuMeter::scale[11] = {
        { -20.0f, 0.00f, true, "20" },
        { -10.0f, 0.20f, true, "10" },
        { -7.0f, 0.32f, true, "7" },
        { -5.0f, 0.43f, true, "5" },
        { -3.0f, 0.55f, true, "3" },
        { -2.0f, 0.62f, false, "" },
        { -1.0f, 0.69f, false, "" },
        { 0.0f, 0.77f, true, "0" },
        { 1.0f, 0.85f, false, "" },
        { 2.0f, 0.93f, false, "" },
        { 3.0f, 1.00f, true, "+3" },
    };

    VuMeter::VuMeter()
    {
        // The meter takes no clicks, and neither do any children.
        setInterceptsMouseClicks (false, false);
    }

    VuMeter::~VuMeter()
    {
        stopTimer();
    }

    float VuMeter::positionForDb (float dB)
    {
        // NaN would pass both range tests below and run the table search past its end
        if (! std::isfinite (dB))
            dB = -80.0f;

        // Below -20 dB the needle sinks up to 0.05 under the scale start, the full amount being
        // reached at -40 dB. For example, -30 dB gives -0.05 * 0.5 = -0.025, and non-finite input
        // (made -80) gives -0.05.
        if (dB < -20.0f)
            return -0.05f * juce::jmin (1.0f, (-20.0f - dB) / 20.0f);

        // Levels above +3 dB clamp to the end of the scale.
        dB = juce::jmin (dB, 3.0f);
        if (dB <= -20.0f)
            return 0.0f;

        // Interpolates between the first row at or above the level and the row before it. For -6
        // dB, which lies between -7 (0.32) and -5 (0.43), the result is 0.32 + 0.5 * 0.11 = 0.375.
        for (int i = 1; i < 11; ++i)
            if (scale[i].dB >= dB)
            {
                const auto& a = scale[i - 1];
                const auto& b = scale[i];
                return a.position + (dB - a.dB) / (b.dB - a.dB) * (b.position - a.position);
            }
        return 1.0f;
    }

    void VuMeter::setLevelDb (float dB)
    {
        // Only the target changes here; calls arriving faster than the frame interval just
        // retarget the running animation.
        needleTarget = positionForDb (dB);
        if (! isTimerRunning())
            startTimer (frameIntervalMs);
    }

    void VuMeter::setLevel (float gain)
    {
        // Gains at or below 0.0001 are treated as -80 dB, which keeps zero and negative values out
        // of log10. A gain of 0.5 gives about -6.02 dB.
        setLevelDb (gain > 0.0001f ? 20.0f * std::log10 (gain) : -80.0f);
    }

    void VuMeter::setCaption (const juce::String& text)
    {
        caption = text;
        // Dropping the cache makes the next paint redraw the face with the new text.
        cachedFace = {};
        repaint();
    }

    void VuMeter::setLabel (const juce::String& text)
    {
        label = text;
        // A non-empty label also reserves a 14 px strip at the bottom in geometry, shrinking the
        // dial.
        cachedFace = {};
        repaint();
    }

    bool VuMeter::stepNeedle()
    {
        // Rises close 24% of the remaining gap per tick and falls 16%, giving a quicker attack
        // than return.
        const float difference = needleTarget - needle;
        const float step = difference * (difference > 0.0f ? 0.24f : 0.16f);
        // the size of the step decides: a falling step is negative
        if (std::abs (step) > 0.0004f)
        {
            needle += step;
            return true;
        }
        // Once the step drops to 0.0004 or less, the needle snaps onto the target so the animation
        // ends exactly there.
        if (needle != needleTarget)
        {
            needle = needleTarget;
            return true;
        }
        return false;
    }

    void VuMeter::timerCallback()
    {
        // The timer runs only while the needle moves; setLevelDb restarts it.
        if (stepNeedle())
            repaint();
        else
            stopTimer();
    }

    //==============================================================================
    VuMeter::Geometry VuMeter::geometry() const
    {
        Geometry geo {};
        const float w = (float) getWidth(), h = (float) getHeight();
        geo.labelHeight = label.isNotEmpty() ? 14 : 0;
        // The inner bezel rectangle is inset 1 px and sits above the label strip.
        geo.inner = { 1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - (float) geo.labelHeight - 2.0f) };
        // The bezel is 9% of the inner height but at least 4 px, so an inner height of 100 gives
        // 9.
        geo.bezel = juce::jmax (4.0f, 0.09f * geo.inner.getHeight());
        const float f = geo.bezel;
        geo.window = { 1.0f + f, 1.0f + f, geo.inner.getWidth() - 2.0f * f, geo.inner.getHeight() - 2.0f * f };
        // Windows smaller than 10 px either way make paint draw nothing.
        geo.drawable = geo.window.getWidth() >= 10.0f && geo.window.getHeight() >= 10.0f;
        const auto& wd = geo.window;
        geo.pivotX = wd.getCentreX();
        // The needle length is the smaller of 1.25 window heights and the length whose 40-degree
        // swing either side covers 42% of the window width each way.
        geo.length = juce::jmin (1.25f * wd.getHeight(), 0.42f * wd.getWidth() / std::sin (40.0f * degrees));
        // The pivot sits one needle length below the point 34% down the window, so the upright
        // needle reaches that height; the pivot can lie below the window.
        geo.pivotY = wd.getY() + 0.34f * wd.getHeight() + geo.length;
        return geo;
    }

    void VuMeter::paint (juce::Graphics& g)
    {
        const auto geo = geometry();
        if (! geo.drawable)
            return;

        // the label takes its colour from the panel: a new palette paints the face again
        const auto& palette = rackPaletteOf (*this);
        const auto labelColour = palette.insetSections ? palette.extraColour : palette.legend;
        const bool labelLight = isLightGround (palette);
        // Checked on every paint because the palette lives in the ancestor panel. The stored
        // values are the ones paintFace draws the label with.
        if (labelColour != cachedLabelColour || labelLight != cachedLabelLight)
        {
            cachedFace = {};
            cachedLabelColour = labelColour;
            cachedLabelLight = labelLight;
        }

        // Not opaque, since the bezel's rounded corners and shadow leave transparent pixels. geo
        // is captured by reference, which holds because the lambda runs within this call.
        paintCachedImage (g, getLocalBounds().toFloat(), false, cachedFace, cachedScale,
                          [this, &geo] (juce::Graphics& fg) { paintFace (fg, geo); });

        const auto& wd = geo.window;
        {
            juce::Graphics::ScopedSaveState save (g);
            juce::Path window;
            window.addRoundedRectangle (wd, 3.0f);
            g.reduceClipRegion (window);

            // Clamped a little past both ends (-0.06..1.04), so the sink below -20 dB still shows.
            const float angle = needleAngle (juce::jlimit (-0.06f, 1.04f, needle));
            // The tip reaches 9% of the window height past the scale arc; the window clip cuts off
            // anything beyond.
            const auto tip = polar (geo.pivotX, geo.pivotY, angle, 0.09f * wd.getHeight() + geo.length);
            juce::Path needlePath;
            needlePath.startNewSubPath (geo.pivotX, geo.pivotY);
            needlePath.lineTo (tip);
            const juce::PathStrokeType stroke (juce::jmax (1.3f, 0.014f * wd.getWidth()),
                                               juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
            // The translucent shadow, offset down and right, is stroked before the needle itself.
            g.strokePath (needlePath, stroke, juce::AffineTransform::translation (1.5f, 2.2f));
            g.setColour (juce::Colour (0xff151210));
            g.strokePath (needlePath, stroke);
        }

        // The housing is the upper half of an ellipse centred on the window's bottom edge,
        // covering the needle where it enters. Its width is the smaller of 30% of the window
        // height and 16% of its width, and its height is 0.84 of that width.
        const float l2 = juce::jmin (0.3f * wd.getHeight(), 0.16f * wd.getWidth());
        const float housingHeight = 2.0f * 0.42f * l2;
        juce::Path housing;
        housing.addPieSegment (geo.pivotX - l2 / 2.0f, wd.getBottom() - housingHeight / 2.0f, l2, housingHeight,
                               -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, 0.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3d), 0.0f, wd.getBottom() - housingHeight / 2.0f,
                                                 juce::Colour (0xff0b0b0c), 0.0f, wd.getBottom(), false));
        g.fillPath (housing);
    }

    void VuMeter::paintFace (juce::Graphics& g, const Geometry& geo)
    {
        const auto& in = geo.inner;
        const auto& wd = geo.window;
        const float f = geo.bezel, l = geo.length, px = geo.pivotX, py = geo.pivotY;
        const float wh = wd.getHeight();

        // Bezel with four screws.
        paintDropShadow (g, in, 5.0f, 0.5f, 4.0f, 2.0f);
        // The bezel is a vertical gradient, followed by a 1 px highlight along the top and a black
        // outline.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b3b3e), 0.0f, in.getY(), juce::Colour (0xff0f0f10), 0.0f, in.getBottom(), false));
        g.fillRoundedRectangle (in, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.14f));
        g.drawLine (in.getX() + 5.0f, in.getY() + 1.0f, in.getRight() - 5.0f, in.getY() + 1.0f, 1.0f);
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (in, 5.0f, 1.0f);
        // The screw radius is 0.34 of the bezel band, clamped to 1.6..2.8, and each screw is
        // centred in a corner of that band.
        const float screwRadius = juce::jmin (juce::jmax (0.34f * f, 1.6f), 2.8f);
        for (const auto& c : { juce::Point<float> (in.getX() + f / 2.0f, in.getY() + f / 2.0f),
                               juce::Point<float> (in.getRight() - f / 2.0f, in.getY() + f / 2.0f),
                               juce::Point<float> (in.getX() + f / 2.0f, in.getBottom() - f / 2.0f),
                               juce::Point<float> (in.getRight() - f / 2.0f, in.getBottom() - f / 2.0f) })
            paintScrew (g, c, screwRadius, 0.5f);

        juce::Path window;
        window.addRoundedRectangle (wd, 3.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7edd0), 0.0f, wd.getY(), juce::Colour (0xffe9d9ae), 0.0f, wd.getBottom(), false));
        // The dial paper fills the window; everything up to the outline stroke is then clipped to
        // it.
        g.fillPath (window);

        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (window);

            const juce::Colour glow (0xffffc870);
            // A radial glow spreads from the window's bottom centre and fades out 15% below the
            // top.
            g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.55f), px, wd.getBottom(),
                                                     glow.withAlpha (0.0f), px, wd.getY() + 0.15f * wh, true));
            g.fillRect (wd);

            auto arc = [&] (float radius, float from, float to, juce::Colour colour, float thickness)
            {
                juce::Path p;
                // arcAngle converts scale positions to juce::Path's arc convention; radius l puts
                // the arc where the ticks start.
                p.addCentredArc (px, py, radius, radius, 0.0f, arcAngle (from), arcAngle (to), true);
                g.setColour (colour);
                g.strokePath (p, juce::PathStrokeType (thickness));
            };
            // An ink arc runs up to 0 dB, a thick red arc from 0 to +3 dB, and a thin inner arc
            // spans the whole scale.
            arc (l, 0.0f, 0.77f, ink.withAlpha (0.85f), juce::jmax (1.0f, 0.016f * wh));
            arc (l, 0.77f, 1.0f, red, juce::jmax (2.2f, 0.055f * wh));
            arc (l - 0.07f * wh, 0.0f, 1.0f, ink.withAlpha (0.35f), 0.8f);

            const float tickWidth = juce::jmax (1.1f, 0.025f * wh);
            const float labelSize = juce::jmin (juce::jmax (0.14f * wh, 7.0f), 12.0f);
            const auto labelBounds = wd.reduced (2.0f);
            for (const auto& row : scale)
            {
                // Ticks run outward from the arc, with labelled rows getting ticks nearly twice as
                // long.
                const float tickLength = row.labelled ? 0.1f * wh : 0.055f * wh;
                const auto colour = row.dB > 0.0f ? red : ink.withAlpha ((juce::uint8) 0xd9);
                const float angle = needleAngle (row.position);
                const auto a = polar (px, py, angle, l), b = polar (px, py, angle, l + tickLength);
                g.setColour (colour);
                g.drawLine (a.x, a.y, b.x, b.y, tickWidth);

                // Numbers appear only when the window is at least 36 px tall. Each box sits past
                // its tick and is pushed inside the window, so edge labels stay whole.
                if (wh >= 36.0f && row.labelled)
                {
                    const auto c = polar (px, py, angle, l + tickLength + 0.75f * labelSize);
                    const auto box = juce::Rectangle<float> (2.2f * labelSize, 1.1f * labelSize).withCentre (c)
                                         .constrainedWithin (labelBounds);
                    g.setFont (condensedLabelFont (labelSize));
                    g.drawText (row.label, box, juce::Justification::centred, false);
                }
            }

            g.setColour (ink.withAlpha ((juce::uint8) 0xcc));
            g.setFont (condensedTitleFont (0.24f * wh).withExtraKerningFactor (0.06f));
            // The caption box is 26% of the window height tall and centred at 66% of the way down.
            g.drawText (repairDoubleUtf8 (caption), juce::Rectangle<float> (px - wd.getWidth() / 2.0f, wd.getY() + 0.66f * wh - 0.13f * wh,
                                                                            wd.getWidth(), 0.26f * wh),
                        juce::Justification::centred, false);

            g.setColour (ink.withAlpha ((juce::uint8) 0x66));
            g.setFont (roundedDisplayFont (juce::jmin (juce::jmax (0.075f * wh, 5.0f), 7.5f)).withExtraKerningFactor (0.12f));
            g.drawText ("ORVOTECH", juce::Rectangle<float> (wd.getX() + 5.0f, wd.getY() + wh - 0.15f * wh, 0.4f * wd.getWidth(), 0.12f * wh),
                        juce::Justification::centredLeft, false);

            // The inner shadow and glass reflection go over the printing, still inside the window
            // clip.
            paintShadow (g, wd, 3.0f, 0.55f, 6, 2);

            // The glass highlight is a quadrilateral across the top, deeper on the left (46%) than
            // on the right (18%).
            juce::Path glass;
            glass.startNewSubPath (wd.getX(), wd.getY());
            glass.lineTo (wd.getRight(), wd.getY());
            glass.lineTo (wd.getRight(), wd.getY() + 0.18f * wh);
            glass.lineTo (wd.getX(), wd.getY() + 0.46f * wh);
            glass.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
            g.fillPath (glass);
        }

        // The outline is stroked after the clip is restored, so its full width shows.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
        g.strokePath (window, juce::PathStrokeType (1.2f));

        // The label uses the colour and lightness stored in paint, so the cached face matches the
        // check made there.
        if (geo.labelHeight > 0)
            drawTrackedText (g, repairDoubleUtf8 (label).toUpperCase(),
                             { 0.0f, (float) (getHeight() - geo.labelHeight), (float) getWidth(), (float) geo.labelHeight },
                             cachedLabelColour, condensedLabelFont (10.0f), juce::Justification::centred, cachedLabelLight, 0.14f);
    }
}
