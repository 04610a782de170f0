// The meters of the faceplates: moving-coil VU meters and bar-graph display windows.
#include "AssetGen.h"

#include <cmath>

namespace assetgen
{
    //==============================================================================
    // Meters
    static float vuFraction (float db)
    {
        // Decibels are mapped linearly in amplitude between -20 dB (0.1) and +3 dB (about 1.413).
        // So -20 gives 0, +3 gives 1 and 0 dB gives about 0.685. Values outside that range fall
        // below 0 or above 1.
        const float lo = std::pow (10.0f, -20.0f / 20.0f), hi = std::pow (10.0f, 3.0f / 20.0f);
        return (std::pow (10.0f, db / 20.0f) - lo) / (hi - lo);
    }

    static Rectangle<float> rectOf (const faceplates::Box& b) { return { b.x, b.y, b.w, b.h }; }

    void vuMeter (Graphics& g, const faceplates::Meter& m, const Faces& faces, Colour bezel)
    {
        const auto r = rectOf (m.rect);
        const Point<float> pivot (m.pivotX, m.pivotY);
        // a0, a1 and rest are dial angles in polar's degrees, measured clockwise from up around
        // the pivot.
        const float len = m.needle, a0 = m.a0, a1 = m.a1, rest = m.rest;

        softShadow (g, r, 8.0f, 8.0f, 0.6f, 4.0f);
        g.setGradientFill (ColourGradient (bezel.brighter (0.4f), r.getX(), r.getY(), bezel.darker (0.6f), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, 8.0f);
        // The dial face is inset by at least 6 px, or 3 % of the width on wide meters.
        auto face = r.reduced (jmax (6.0f, r.getWidth() * 0.03f));
        g.setGradientFill (ColourGradient (Colour (0xfff7e7b8), face.getCentreX(), face.getY() + face.getHeight() * 0.3f,
                                           Colour (0xffd9b878), face.getX(), face.getBottom(), true));
        g.fillRoundedRectangle (face, 4.0f);

        // Clipping to the face keeps the arc, ticks, legends and needle off the bezel.
        // restoreState below lifts the clip again.
        g.saveState();
        g.reduceClipRegion (face.toNearestInt());
        const float arcR = len * 0.86f;
        const Colour ink (0xff2b2118), red (0xffc4301c);
        Path arc, hot;
        // The ink arc runs from -20 dB to 0 dB and the red arc from 0 dB to the end. addCentredArc
        // measures radians clockwise from 12 o'clock, which matches polar.
        arc.addCentredArc (pivot.x, pivot.y, arcR, arcR, 0.0f, degreesToRadians (a0), degreesToRadians (a0 + (a1 - a0) * vuFraction (0.0f)), true);
        hot.addCentredArc (pivot.x, pivot.y, arcR, arcR, 0.0f, degreesToRadians (a0 + (a1 - a0) * vuFraction (0.0f)), degreesToRadians (a1), true);
        g.setColour (ink);
        g.strokePath (arc, PathStrokeType (jmax (1.5f, len * 0.012f)));
        g.setColour (red);
        g.strokePath (hot, PathStrokeType (jmax (4.0f, len * 0.05f)));
        const float marks[] = { -20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3 };
        const float textH = jmax (11.0f, len * 0.1f);
        for (float db : marks)
        {
            const float a = a0 + (a1 - a0) * vuFraction (db);
            // Marks above 0 dB are red.
            g.setColour (db > 0 ? red : ink);
            g.drawLine (Line<float> (polar (pivot, arcR, a), polar (pivot, arcR + len * 0.07f, a)), jmax (1.5f, len * 0.012f));
            const auto tp = polar (pivot, arcR + len * 0.15f, a);
            g.setFont (fontOf (faces.caption, textH));
            // Positive marks get a leading "+". Negative marks print their magnitude, so -10 shows
            // as "10".
            g.drawText (db > 0 ? "+" + String ((int) db) : String ((int) std::abs (db)),
                        Rectangle<float> (textH * 2.4f, textH * 1.2f).withCentre (tp), Justification::centred, false);
        }
        g.setColour (ink);
        g.setFont (fontOf (faces.caption, jmax (14.0f, len * 0.16f)));
        // The "VU" legend is centred 0.45 of the needle length above the pivot.
        g.drawText ("VU", Rectangle<float> (len, len * 0.2f).withCentre ({ pivot.x, pivot.y - len * 0.45f }), Justification::centred, false);
        // needle at rest, with its shadow on the face
        const auto tip = polar (pivot, len, rest);
        g.setColour (Colour (0x30000000));
        // The needle's shadow is offset 3 px right and 4 px down.
        g.drawLine (Line<float> (pivot.translated (3, 4), tip.translated (3, 4)), jmax (1.5f, len * 0.012f));
        g.setColour (Colour (0xff1a1410));
        g.drawLine (Line<float> (pivot, tip), jmax (1.5f, len * 0.012f));
        g.fillEllipse (Rectangle<float> (len * 0.12f, len * 0.12f).withCentre (pivot));
        g.restoreState();
        // glass reflection
        Path glass;
        // The reflection covers the top 45 % of the face. It is drawn after the clip is lifted, so
        // it lies over the needle as glass would.
        glass.addRoundedRectangle (face.withTrimmedBottom (face.getHeight() * 0.55f), 4.0f);
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.28f), face.getX(), face.getY(),
                                           Colours::white.withAlpha (0.0f), face.getX(), face.getY() + face.getHeight() * 0.45f, false));
        g.fillPath (glass);
        g.setColour (Colour (0x90000000));
        g.drawRoundedRectangle (face, 4.0f, 1.5f);
    }

    // A bar-graph display window with its unlit segments and a dB scale.
    void barMeter (Graphics& g, const faceplates::Meter& m, const Faces& faces, Colour segment)
    {
        const auto r = rectOf (m.rect);
        const int segments = 64;
        // The window holds 64 segments with 63 gaps of 3 px. A 640 px window gives segments of
        // (640 - 189) / 64 ≈ 7.05 px.
        const float gap = 3.0f, sw = (r.getWidth() - gap * (float) (segments - 1)) / (float) segments;
        for (int i = 0; i < segments; ++i)
        {
            Rectangle<float> s (r.getX() + (float) i * (sw + gap), r.getY(), sw, r.getHeight());
            // The last six segments are red only on meters that don't run from the right.
            const bool hot = m.fromRight ? false : i >= segments - 6;
            // Every segment is drawn at 13 % alpha, which is its unlit state.
            g.setColour ((hot ? Colour (0xffff3020) : segment).withAlpha (0.13f));
            g.fillRect (s);
        }
        const float lo = m.lowDb, hi = m.highDb;
        g.setFont (fontOf (faces.caption, 15.0f));
        for (int k = 0; k <= 8; ++k)
        {
            const float x = r.getX() + r.getWidth() * (float) k / 8.0f;
            // There are nine ticks at each eighth of the width. With fromRight the dB values run
            // from high to low and the labels are negated; for example, lo 0 and hi 20 label the
            // left tick "-20".
            const float db = m.fromRight ? hi - (hi - lo) * (float) k / 8.0f : lo + (hi - lo) * (float) k / 8.0f;
            g.setColour (Colour (0xff8c857c));
            g.drawVerticalLine ((int) x, r.getBottom() + 2, r.getBottom() + 8);
            g.drawText (String (std::lround (m.fromRight ? -db : db)), Rectangle<float> (60, 18).withCentre ({ x, r.getBottom() + 18 }), Justification::centred, false);
        }
        g.setFont (fontOf (faces.condensed, 22.0f, 0.12f));
        g.setColour (Colour (0xffb8b0a4));
        const String id (m.id);
        // An id of "in" reads INPUT and "gr" reads REDUCTION. Any other id reads OUTPUT.
        const String name = id == "in" ? "INPUT" : id == "gr" ? "REDUCTION" : "OUTPUT";
        // The label is right-aligned in a 128 px box ending 12 px left of the window.
        g.drawText (name, Rectangle<float> (r.getX() - 140, r.getY(), 128, r.getHeight()), Justification::centredRight, false);
    }
}
