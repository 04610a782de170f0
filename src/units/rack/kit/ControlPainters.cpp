/*
 * Draws the rack's hardware-style controls with juce::Graphics: knobs in several skirt styles, the
 * scale around a knob, lit key plates and LEDs. paintKnob draws a shared drop shadow, hands off to
 * one of three private painters by style, and then adds an optional accent dot; every colour along
 * that path is scaled by the opacity o. Knob sizes scale with the radius R, with pixel floors so
 * thin lines stay visible on small controls. paintKnobScale, paintKeyPlate and paintLed each stand
 * alone.
 */
#include "units/rack/kit/ControlPainters.h"

#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPainters.h"

#include <cmath>

namespace vxui
{
    namespace
    {
        constexpr float twoPi = juce::MathConstants<float>::twoPi;

        // Square bounds of a circle of radius r centred on c.
        juce::Rectangle<float> circle (juce::Point<float> c, float r)
        {
            return { c.x - r, c.y - r, 2.0f * r, 2.0f * r };
        }

        juce::Rectangle<float> grown (juce::Rectangle<float> r, float d)
        {
            // A negative d shrinks the rectangle; width and height stop at zero rather than going
            // negative.
            return { r.getX() - d, r.getY() - d, juce::jmax (0.0f, r.getWidth() + 2.0f * d),
                     juce::jmax (0.0f, r.getHeight() + 2.0f * d) };
        }

        void radialLine (juce::Graphics& g, juce::Point<float> c, float angle, float from, float to, float thickness)
        {
            // Draws from one radius to another along a single angle; ticks, grip lines and
            // pointers all use it.
            const auto a = pointAtAngle (c, angle, from), b = pointAtAngle (c, angle, to);
            g.drawLine (a.x, a.y, b.x, b.y, thickness);
        }

        // Dark (style 0) or silver (style 3) knurled skirt with a coloured cap.
        void paintKnurledKnob (juce::Graphics& g, juce::Point<float> c, float R, float angle, bool silver,
                               juce::Colour tint, float o)
        {
            auto fade = [o] (juce::Colour col) { return col.withMultipliedAlpha (o); };
            const juce::Colour top (silver ? 0xffe4e5e6 : 0xff3a3b3d), bottom (silver ? 0xff6d6f72 : 0xff0c0c0d);

            g.setGradientFill (juce::ColourGradient (fade (top), c.x - 0.6f * R, c.y - R, fade (bottom), c.x + 0.5f * R, c.y + R, false));
            g.fillEllipse (circle (c, R));

            // The knurl width scales with R but never drops below 0.8 px.
            const float knurlWidth = juce::jmax (0.045f * R, 0.8f);
            for (int i = 0; i < 30; ++i)
            {
                const float u = twoPi * (float) i / 30.0f;
                g.setColour (silver ? fade (juce::Colours::black.withAlpha (0.1f))
                                    : fade (juce::Colours::white.withAlpha (0.05f + 0.1f * (0.5f + 0.5f * std::cos (u + 0.8f)))));
                radialLine (g, c, u, 0.8f * R, 0.985f * R, knurlWidth);
            }

            g.setColour (fade (juce::Colours::black.withAlpha (0.7f)));
            g.drawEllipse (circle (c, R), 1.0f);

            g.setColour (fade ((silver ? juce::Colours::black : juce::Colours::white).withAlpha (0.9f)));
            // This pointer sits on the skirt's outer ring; a second one is drawn on the cap below
            // at the same angle.
            radialLine (g, c, angle, 0.78f * R, 0.99f * R, juce::jmax (0.07f * R, 1.4f));

            const float k = 0.66f * R;
            // The cap, at 0.66 R, casts its own shadow, offset down by 0.06 of its radius.
            paintDropShadow (g, { c.x - k, c.y - k + 0.06f * k, 2.0f * k, 2.0f * k }, k, 0.45f * o, 0.12f * k, 0.05f * k);
            g.setGradientFill (juce::ColourGradient (fade (tint.brighter (0.45f)), c.x - 0.6f * k, c.y - 0.8f * k,
                                                     fade (tint.darker (0.55f)), c.x + 0.6f * k, c.y + k, false));
            g.fillEllipse (circle (c, k));
            g.setColour (fade (juce::Colours::white.withAlpha (0.3f)));
            g.fillEllipse (c.x - 0.64f * k, c.y - 0.8f * k, 0.92f * k, 0.38f * k);
            g.setColour (fade (juce::Colours::black.withAlpha (0.5f)));
            g.drawEllipse (circle (c, k), 0.8f);

            // The cap pointer is black or white, whichever contrasts with the tint.
            g.setColour (fade ((isLightColour (tint) ? juce::Colours::black : juce::Colours::white).withAlpha (0.85f)));
            radialLine (g, c, angle, 0.25f * k, 0.92f * k, juce::jmax (0.09f * k, 1.2f));
        }

        void paintCreamKnob (juce::Graphics& g, juce::Point<float> c, float R, float angle, juce::Colour tint, float o)
        {
            auto fade = [o] (juce::Colour col) { return col.withMultipliedAlpha (o); };
            juce::Colour dark (0xffb9b4a8), light (0xfff4f1e8);
            // A fully transparent tint keeps the default cream; any other tint replaces both
            // colours but keeps its own alpha.
            if (tint.getAlpha() != 0)
            {
                dark = tint.darker (0.35f).withAlpha (tint.getAlpha());
                light = tint.brighter (0.2f).withAlpha (tint.getAlpha());
            }

            g.setGradientFill (juce::ColourGradient (fade (light), c.x - 0.7f * R, c.y - R, fade (dark), c.x + 0.5f * R, c.y + R, false));
            g.fillEllipse (circle (c, R));

            g.setColour (fade (juce::Colours::black.withAlpha (0.16f)));
            const float gripWidth = juce::jmax (0.028f * R, 0.7f);
            for (int j = 0; j < 48; ++j)
                radialLine (g, c, twoPi * (float) j / 48.0f, 0.84f * R, 0.99f * R, gripWidth);

            g.setColour (fade (juce::Colours::black.withAlpha (0.45f)));
            g.drawEllipse (circle (c, R), 1.0f);

            const float capR = 0.78f * R;
            // The cap's gradient runs opposite to the skirt's, lighter at the bottom.
            g.setGradientFill (juce::ColourGradient (fade (dark.brighter (0.25f)), c.x, c.y - capR, fade (light), c.x, c.y + capR, false));
            g.fillEllipse (circle (c, capR));
            g.setColour (fade (juce::Colours::white.withAlpha (0.55f)));
            g.drawEllipse (circle (c, capR).translated (0.0f, 0.6f), 0.8f);

            g.setColour (fade (juce::Colour (0xff171717)));
            // A single near-black pointer runs from near the centre across the cap and out to the
            // skirt's rim.
            radialLine (g, c, angle, 0.18f * capR, 0.96f * R, juce::jmax (0.075f * R, 1.6f));
        }

        void paintChromeKnob (juce::Graphics& g, juce::Point<float> c, float R, float angle, juce::Colour tint, float o)
        {
            auto fade = [o] (juce::Colour col) { return col.withMultipliedAlpha (o); };

            g.setGradientFill (juce::ColourGradient (fade (juce::Colour (0xffd8d9db)), c.x - R, c.y - R,
                                                     fade (juce::Colour (0xff5b5d61)), c.x + R, c.y + R, false));
            g.fillEllipse (circle (c, R));

            g.setColour (fade (juce::Colours::black.withAlpha (0.25f)));
            const float gripWidth = juce::jmax (0.022f * R, 0.6f);
            for (int j = 0; j < 56; ++j)
                radialLine (g, c, twoPi * (float) j / 56.0f, 0.86f * R, 0.99f * R, gripWidth);

            g.setColour (fade (juce::Colours::black.withAlpha (0.6f)));
            g.drawEllipse (circle (c, R), 0.9f);

            const float k = 0.8f * R;
            paintDropShadow (g, { c.x - k, c.y - k + 0.05f * k, 2.0f * k, 2.0f * k }, k, 0.5f * o, 0.1f * k, 0.05f * k);
            g.setGradientFill (juce::ColourGradient (fade (juce::Colour (0xff4a4a4d)), c.x - 0.6f * k, c.y - 0.9f * k,
                                                     fade (juce::Colour (0xff060607)), c.x + 0.4f * k, c.y + k, false));
            g.fillEllipse (circle (c, k));
            g.setColour (fade (juce::Colours::white.withAlpha (0.22f)));
            g.fillEllipse (c.x - 0.64f * k, c.y - 0.82f * k, 0.84f * k, 0.3f * k);
            g.setColour (fade (juce::Colours::black.withAlpha (0.7f)));
            g.drawEllipse (circle (c, k), 0.8f);

            // A transparent tint falls back to a white pointer.
            const auto pointer = tint.getAlpha() != 0 ? tint : juce::Colours::white;
            g.setColour (fade (pointer.withMultipliedAlpha (0.95f)));
            radialLine (g, c, angle, 0.3f * k, 0.95f * k, juce::jmax (0.085f * k, 1.5f));
        }
    }

    void paintKnob (juce::Graphics& g, juce::Point<float> c, float R, float angle, int style,
                    juce::Colour tint, juce::Colour accent, float o)
    {
        // The shared shadow sits a little below the knob and is slightly smaller than it.
        paintDropShadow (g, { c.x - 0.98f * R, c.y + 0.1f * R - 0.98f * R, 1.96f * R, 1.96f * R }, R,
                         0.55f * o, 0.22f * R, 0.08f * R);

        // Styles 0 and 3 share the knurled painter, with 3 in silver; 1 is cream; any other value,
        // including a negative one, draws chrome.
        if (style == 0 || style == 3)
            paintKnurledKnob (g, c, R, angle, style == 3, tint, o);
        else if (style == 1)
            paintCreamKnob (g, c, R, angle, tint, o);
        else
            paintChromeKnob (g, c, R, angle, tint, o);

        if (accent.getAlpha() != 0)
        {
            // The dot's diameter is twice the knurled skirt pointer's thickness; a transparent
            // accent skips the dot.
            const float s = 2.0f * juce::jmax (0.07f * R, 1.4f);
            // On knurled knobs the dot sits at 0.53 R, inside the 0.66 R cap; other styles put it
            // at 0.62 R.
            const auto dot = pointAtAngle (c, angle, (style == 0 || style == 3) ? 0.53f * R : 0.62f * R);
            g.setColour (accent.withMultipliedAlpha (o));
            g.fillEllipse (dot.x - s / 2.0f, dot.y - s / 2.0f, s, s);
        }
    }

    void paintKnobScale (juce::Graphics& g, juce::Point<float> c, float R, float a0, float a1, int tickCount,
                         const juce::StringArray& labels, juce::Colour colour, bool light, float labelSize)
    {
        // A minor tick goes between each pair of majors. A tickCount of 5 gives 9 ticks, with
        // majors at even indices, including both ends. Counts below 2 are raised to 2, giving 3
        // ticks.
        const int ticks = 2 * juce::jmax (tickCount, 2) - 1;
        for (int i = 0; i < ticks; ++i)
        {
            // ticks is at least 3, so ticks - 1 never divides by zero.
            const float angle = a0 + (float) i / (float) (ticks - 1) * (a1 - a0);
            const bool major = (i % 2) == 0;
            g.setColour (colour.withAlpha (major ? 0.95f : 0.55f));
            radialLine (g, c, angle, 1.1f * R, major ? 1.24f * R : 1.17f * R, major ? 1.1f : 0.8f);
        }

        const int n = labels.size();
        if (n == 0)
            return;

        const auto font = condensedLabelFont (labelSize);
        for (int i = 0; i < n; ++i)
        {
            // Labels spread evenly from a0 to a1; a single label sits at the middle angle.
            const float angle = n == 1 ? a0 + 0.5f * (a1 - a0) : a0 + (float) i / (float) (n - 1) * (a1 - a0);
            // Labels sit just outside the major ticks, moving further out as the font grows, in a
            // box 3.2 by 1.2 label sizes centred on that point.
            const auto p = pointAtAngle (c, angle, 0.95f * labelSize + 1.24f * R);
            drawTrackedText (g, labels[i], { p.x - 1.6f * labelSize, p.y - 0.6f * labelSize, 3.2f * labelSize, 1.2f * labelSize },
                             colour, font, juce::Justification::centred, light, 0.02f);
        }
    }

    void paintKeyPlate (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, bool lit, bool hover,
                        bool pressed, const juce::String& text)
    {
        paintDropShadow (g, r, 3.0f, 0.5f, 3.0f, 1.5f);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3d40), 0.0f, r.getY(),
                                                 juce::Colour (0xff111112), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colours::black);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);

        // The plate is inset by 12 % of the height, at least 2 px; pressing drops it by 0.8 px.
        const float m = juce::jmax (0.12f * r.getHeight(), 2.0f);
        const juce::Rectangle<float> plate (r.getX() + m, r.getY() + m + (pressed ? 0.8f : 0.0f),
                                            juce::jmax (0.0f, r.getWidth() - 2.0f * m),
                                            juce::jmax (0.0f, r.getHeight() - 2.0f * m));

        if (lit)
        {
            // A lit key gets a translucent halo 3 px wider than the plate on each side.
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.fillRoundedRectangle (grown (plate, 3.0f), 4.0f);
        }

        juce::Colour top, bottom;
        if (lit)
        {
            top = colour.brighter (0.5f);
            bottom = colour.darker (0.15f);
        }
        else
        {
            // An unlit key shows its colour desaturated and much darker, so the hue stays faintly
            // visible.
            const auto unlit = colour.withMultipliedSaturation (0.55f).darker (1.4f);
            top = unlit.brighter (0.25f);
            bottom = unlit.darker (0.4f);
        }
        g.setGradientFill (juce::ColourGradient (top, plate.getCentreX(), plate.getY(), bottom, plate.getCentreX(), plate.getBottom(), false));
        g.fillRoundedRectangle (plate, 2.0f);

        if (lit)
        {
            // A radial white highlight fades from the plate's centre to its corner and makes the
            // lit key glow.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x8c), plate.getCentreX(), plate.getCentreY(),
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), plate.getRight(), plate.getBottom(), true));
            g.fillRoundedRectangle (plate, 2.0f);
        }

        // A gloss strip covers the top 42 % of the plate and is brighter on hover.
        g.setColour (juce::Colours::white.withAlpha (hover ? 0.3f : 0.18f));
        g.fillRoundedRectangle (plate.getX() + 1.0f, plate.getY() + 0.5f, juce::jmax (0.0f, plate.getWidth() - 2.0f),
                                juce::jmax (0.0f, juce::jmax (0.42f * plate.getHeight(), 0.0f) - 1.0f), 1.5f);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (plate, 2.0f, 0.8f);

        if (text.isNotEmpty())
        {
            if (! lit)
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
            else
                g.setColour (isLightColour (colour) ? juce::Colour (0xff1a1410) : juce::Colours::white);
            // The font grows with the plate but stops at 12 px.
            g.setFont (condensedLabelFont (juce::jmin (0.58f * plate.getHeight(), 12.0f)).withExtraKerningFactor (0.1f));
            const int ix = (int) std::round (plate.getX()), iy = (int) std::round (plate.getY());
            // Text is drawn on one line inside the plate, less 2 px on each side, and is squeezed
            // horizontally to no less than 70 % to fit.
            g.drawFittedText (repairDoubleUtf8 (text),
                              { ix + 2, iy, juce::jmax ((int) std::round (plate.getWidth()) - 4, 0),
                                juce::jmax ((int) std::round (plate.getHeight()), 0) },
                              juce::Justification::centred, 1, 0.7f);
        }
    }

    void paintLed (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float brightness)
    {
        // A NaN or infinite brightness counts as off; any other value is clamped to 0..1.
        const float b = juce::jlimit (0.0f, 1.0f, std::isfinite (brightness) ? brightness : 0.0f);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
        g.fillRoundedRectangle (grown (r, 0.8f), 1.5f);

        const auto dim = colour.withMultipliedSaturation (0.5f).darker (2.2f);
        const auto hot = colour.brighter (0.3f);
        // The lens blends from a dark, desaturated version of the colour at 0 to a brightened one
        // at 1.
        const auto lens = dim.interpolatedWith (hot, b);

        // The halo appears only above 5 % brightness and strengthens with it.
        if (b > 0.05f)
        {
            g.setColour (colour.withAlpha (0.25f * b));
            g.fillRoundedRectangle (grown (r, 2.0f), 2.5f);
        }

        g.setGradientFill (juce::ColourGradient (lens.brighter (0.3f), 0.0f, r.getY(), lens.darker (0.2f), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.12f + 0.25f * b));
        // A top highlight at least 1 px tall, brighter as the LED lights.
        g.fillRect (juce::Rectangle<float> (r.getX() + 1.0f, r.getY(), juce::jmax (r.getWidth() - 2.0f, 0.0f),
                                            juce::jmax (0.3f * r.getHeight(), 1.0f)));
    }
}
