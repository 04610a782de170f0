// The hardware the faceplates are built from: shadows, screws, rack ears, knobs, lamps, rockers,
// paddles, the keys of a button bank and the legends printed round a knob.
#include "AssetGen.h"

#include <cmath>

namespace assetgen
{
    //==============================================================================
    // Hardware
    void softShadow (Graphics& g, Rectangle<float> r, float corner, float spread, float strength, float dy)
    {
        // Each of the six passes grows the rectangle by (7 - i) * spread / 6 and darkens it by i *
        // strength / 21, so the widest pass is the faintest and the smallest the darkest. Since 1
        // + 2 + … + 6 = 21, the alphas add up to strength where all passes overlap. For example,
        // with spread 6 and strength 0.5, pass 1 grows by 5 px at alpha about 0.024, and pass 6
        // grows by 1 px at about 0.143.
        for (int i = 1; i <= 6; ++i)
        {
            // The corner radius grows by the same amount, so each pass stays concentric with the
            // shape.
            const float grow = (float) (7 - i) * spread / 6.0f;
            g.setColour (Colours::black.withAlpha (jlimit (0.0f, 1.0f, (float) i * strength / 21.0f)));
            g.fillRoundedRectangle (r.expanded (grow).translated (0.0f, dy), corner + grow);
        }
    }

    // Uses the same six-pass scheme as softShadow, applied to a circle's radius instead of a
    // rectangle.
    void ellipseShadow (Graphics& g, Point<float> c, float r, float spread, float strength, float dy)
    {
        for (int i = 1; i <= 6; ++i)
        {
            const float rr = r + (float) (7 - i) * spread / 6.0f;
            g.setColour (Colours::black.withAlpha (jlimit (0.0f, 1.0f, (float) i * strength / 21.0f)));
            g.fillEllipse (c.x - rr, c.y - rr + dy, 2 * rr, 2 * rr);
        }
    }

    void screw (Graphics& g, Point<float> c, float r, uint32 seed)
    {
        ellipseShadow (g, c, r, 3.0f, 0.5f, 1.5f);
        // The gradient runs from light at the top-left to dark at the bottom-right, so the screw
        // head looks lit from the upper left.
        g.setGradientFill (ColourGradient (Colour (0xffe6e6e2), c.x - r, c.y - r, Colour (0xff6d6d6a), c.x + r, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (Colour (0x66000000));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 1.0f);
        // The slot angle comes from the screw's position and seed, in the range 0 to pi. The same
        // screw always turns out the same, while neighbouring screws differ.
        const float a = rnd ((int) c.x, (int) c.y, seed) * MathConstants<float>::pi;
        for (int k = 0; k < 2; ++k)
        {
            // The second slot is a quarter turn from the first, which gives a cross head.
            const float ang = a + (float) k * MathConstants<float>::halfPi;
            Line<float> slot (c.x - std::cos (ang) * r * 0.72f, c.y - std::sin (ang) * r * 0.72f,
                              c.x + std::cos (ang) * r * 0.72f, c.y + std::sin (ang) * r * 0.72f);
            g.setColour (Colour (0x55ffffff));
            // The wider pale stroke goes down first and the dark slot covers its middle. This
            // leaves a light rim of 0.04 r on each side.
            g.drawLine (slot.withShortenedStart (0).withShortenedEnd (0), r * 0.32f);
            g.setColour (Colour (0xff2a2826));
            g.drawLine (slot, r * 0.24f);
        }
    }

    // Rack ear with an oblong mounting slot and its screw.
    void rackEar (Image& img, Graphics& g, Rectangle<int> ear, Colour base, Finish f, uint32 seed)
    {
        finishArea (img, ear, base, f, 0.35f, seed);
        g.setColour (Colour (0x40000000));
        // The divider goes on the side facing the panel: at the right edge when the ear starts at
        // x 0, otherwise at its left edge.
        g.drawVerticalLine (ear.getX() == 0 ? ear.getRight() - 1 : ear.getX(), 0.0f, (float) ear.getHeight());
        const float cx = (float) ear.getCentreX();
        // There are two slots, each 36 px in from the top or bottom of the ear.
        for (float cy : { 36.0f, (float) ear.getHeight() - 36.0f })
        {
            Rectangle<float> slot (cx - 15.0f, cy - 9.0f, 30.0f, 18.0f);
            g.setColour (Colour (0xff0c0b0a));
            g.fillRoundedRectangle (slot, 9.0f);
            g.setColour (Colour (0x30ffffff));
            g.drawRoundedRectangle (slot.translated (0, 1), 9.0f, 1.0f);
            // The screw sits 4 px left of the slot's centre. Every screw gets seed + 3, but rnd
            // also mixes in the position, so their slot angles still differ.
            screw (g, { cx - 4.0f, cy }, 8.0f, seed + 3);
        }
    }

    // Panel outline: light top edge, dark bottom edge.
    void bevel (Graphics& g, Rectangle<float> r, float corner)
    {
        g.setColour (Colour (0x50ffffff));
        // The highlight sits 1.5 px inside and half a pixel lower. The dark outline, drawn after
        // it, stays on the outermost edge.
        g.drawRoundedRectangle (r.reduced (1.5f).translated (0, 0.5f), corner, 1.2f);
        g.setColour (Colour (0x70000000));
        g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
    }

    // Angles are measured clockwise from straight up, because y grows downward. For example, with
    // centre (0,0) and radius 10, 0° gives (0,-10) and 90° gives (10,0).
    Point<float> polar (Point<float> c, float radius, float degrees)
    {
        const float a = degreesToRadians (degrees);
        return { c.x + std::sin (a) * radius, c.y - std::cos (a) * radius };
    }

    // The scale around a knob: n ticks from a0 to a1, every 'major' tick longer.
    void knobScale (Graphics& g, Point<float> c, float r, float a0, float a1, int n, int major, Colour tick)
    {
        for (int i = 0; i < n; ++i)
        {
            // Ticks are spread evenly from a0 to a1, both included. n is expected to be at least
            // 2, since the step divides by n - 1.
            const float a = a0 + (a1 - a0) * (float) i / (float) (n - 1);
            // A major of 1 or less makes every tick major. Otherwise ticks 0, major, 2·major … are
            // major; with n 11 and major 5 that is ticks 0, 5 and 10.
            const bool isMajor = major <= 1 || i % major == 0;
            // Ticks start 0.14 r + 3 px outside the knob's edge. With r 20, inner is 25.8, a major
            // tick ends at 33 and a minor one at 29.4.
            const float inner = r + r * 0.14f + 3.0f, outer = inner + (isMajor ? r * 0.16f + 4.0f : r * 0.08f + 2.0f);
            g.setColour (tick);
            g.drawLine (Line<float> (polar (c, inner, a), polar (c, outer, a)), isMajor ? 2.2f : 1.4f);
        }
    }

    // A knob body without pointer: the live control draws the pointer over it.
    void knob (Graphics& g, Point<float> c, float r, const KnobLook& look)
    {
        ellipseShadow (g, c, r, r * 0.22f, 0.55f, r * 0.12f);
        // skirt
        g.setGradientFill (ColourGradient (look.skirt.brighter (0.35f), c.x, c.y - r, look.skirt.darker (0.6f), c.x, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        if (look.fluted)
        {
            // There are at least 24 flutes, and more on big knobs; r 40 gives 44.
            const int flutes = jmax (24, (int) (r * 1.1f));
            for (int i = 0; i < flutes; ++i)
            {
                const float a = 360.0f * (float) i / (float) flutes;
                // Lightness peaks at a = 315°, the upper left in polar's clockwise-from-up angles.
                // Even flutes add white in proportion to it and odd flutes add black in proportion
                // to its complement.
                const float lightness = 0.5f + 0.5f * std::cos (degreesToRadians (a + 45.0f));
                g.setColour ((i % 2 == 0 ? Colours::white : Colours::black).withAlpha (0.05f + 0.12f * (i % 2 == 0 ? lightness : 1.0f - lightness)));
                g.drawLine (Line<float> (polar (c, r * 0.8f, a), polar (c, r * 0.985f, a)), jmax (1.0f, r * 0.05f));
            }
        }
        g.setColour (Colour (0x80000000));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 1.0f);
        // cap
        const float cr = r * 0.76f;
        // The cap casts a small, tight shadow onto the skirt.
        ellipseShadow (g, c, cr, r * 0.05f, 0.35f, r * 0.03f);
        g.setGradientFill (ColourGradient (look.cap.brighter (0.5f), c.x - cr * 0.5f, c.y - cr, look.cap.darker (0.5f), c.x + cr * 0.4f, c.y + cr, false));
        g.fillEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr);
        // The radial sheen is centred up and to the left of the cap's centre. It fades to clear
        // over 0.8 of the cap's radius.
        ColourGradient sheen (Colours::white.withAlpha (0.22f), c.x - cr * 0.35f, c.y - cr * 0.55f,
                              Colours::white.withAlpha (0.0f), c.x - cr * 0.35f + cr * 0.8f, c.y - cr * 0.55f, true);
        g.setGradientFill (sheen);
        g.fillEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr);
        g.setColour (Colour (0x40ffffff));
        g.drawEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr, 1.0f);
    }


    // A lamp lens in a chrome bezel, unlit (the live control lights it). r is the lamp's radius
    // in the layout: the live lamp is a disc of 0.896 r with a glow reaching 1.4 r, so the lens
    // is that disc and the bezel ends where the glow does.
    void lampBezel (Graphics& g, Point<float> c, float r, Colour lens, bool jewel)
    {
        const float br = r * 1.4f, lr = r * 0.896f;
        ellipseShadow (g, c, br, 3.0f, 0.5f, 2.0f);
        g.setGradientFill (ColourGradient (Colour (0xfff0f0ec), c.x, c.y - br, Colour (0xff5c5c58), c.x, c.y + br, false));
        g.fillEllipse (c.x - br, c.y - br, 2 * br, 2 * br);
        g.setColour (Colour (0x50000000));
        g.drawEllipse (c.x - br, c.y - br, 2 * br, 2 * br, 1.0f);
        // A dark ring 1.1 times the lens radius seats the lens in the bezel.
        g.setColour (Colour (0xff141210));
        g.fillEllipse (Rectangle<float> (2.2f * lr, 2.2f * lr).withCentre (c));
        // The lens colour is darkened so it reads as unlit.
        const Colour dim = lens.darker (1.6f);
        g.setGradientFill (ColourGradient (dim.brighter (0.4f), c.x, c.y - lr, dim.darker (0.7f), c.x, c.y + lr, false));
        g.fillEllipse (c.x - lr, c.y - lr, 2 * lr, 2 * lr);
        if (jewel)
        {
            for (int i = 0; i < 8; ++i)   // facets
            {
                // The eight facet spokes sit at 22.5° plus multiples of 45°, with alternating
                // strengths. A faint ring at half the lens radius completes the cut.
                const float a = 22.5f + 45.0f * (float) i;
                g.setColour (Colours::white.withAlpha (i % 2 ? 0.06f : 0.14f));
                g.drawLine (Line<float> (c, polar (c, lr, a)), 1.0f);
            }
            g.setColour (Colours::white.withAlpha (0.12f));
            g.drawEllipse (c.x - lr * 0.5f, c.y - lr * 0.5f, lr, lr, 1.0f);
        }
        g.setColour (Colours::white.withAlpha (0.35f));
        // A small highlight in the upper left of the lens.
        g.fillEllipse (c.x - lr * 0.5f, c.y - lr * 0.62f, lr * 0.45f, lr * 0.3f);
    }

    // An illuminated rocker: the lamp's lens sits in the upper half of the rocker.
    void rocker (Graphics& g, Rectangle<float> r)
    {
        softShadow (g, r, 5.0f, 4.0f, 0.5f, 2.0f);
        g.setColour (Colour (0xff0d0c0b));
        g.fillRoundedRectangle (r, 5.0f);
        // The face is inset 5 px, so the dark frame shows as a 5 px border.
        auto face = r.reduced (5.0f);
        g.setGradientFill (ColourGradient (Colour (0xff3e3c3a), face.getX(), face.getY(), Colour (0xff151413), face.getX(), face.getBottom(), false));
        g.fillRoundedRectangle (face, 4.0f);
        g.setColour (Colour (0x30ffffff));
        g.drawHorizontalLine ((int) face.getY() + 1, face.getX() + 3, face.getRight() - 3);
        // the rocker's hinge and the O printed on its lower half
        g.setColour (Colour (0x70000000));
        // The hinge line runs across the face's vertical centre.
        g.drawHorizontalLine ((int) face.getCentreY(), face.getX() + 2, face.getRight() - 2);
        g.setColour (Colour (0xffcfc8bc));
        // The ring is centred 24 % of the face's height above its bottom, which is inside the
        // lower half.
        g.drawEllipse (Rectangle<float> (10.0f, 10.0f).withCentre ({ face.getCentreX(), face.getBottom() - face.getHeight() * 0.24f }), 1.6f);
    }

    // A toggle paddle in its frame, lever at rest; a lamp, when it has one, sits in the frame
    // above the lever.
    void paddle (Graphics& g, Rectangle<float> r, Colour panel)
    {
        softShadow (g, r, 6.0f, 3.0f, 0.4f, 1.5f);
        g.setColour (panel.darker (0.8f));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (Colour (0x40ffffff));
        g.drawRoundedRectangle (r.translated (0, 1.0f), 6.0f, 1.0f);
        // The lever is inset 22 % of the width on each side and 10 % of the height top and bottom,
        // and then loses another 20 % from the top, leaving room for a lamp above it. For a 50×100
        // frame the lever is 28 wide and 60 high, starting 30 px down.
        auto lever = r.reduced (r.getWidth() * 0.22f, r.getHeight() * 0.1f).withTrimmedTop (r.getHeight() * 0.2f);
        softShadow (g, lever, 4.0f, 3.0f, 0.6f, 2.0f);
        g.setGradientFill (ColourGradient (Colour (0xffdcd8d0), lever.getX(), lever.getY(), Colour (0xff8a857c), lever.getRight(), lever.getBottom(), false));
        g.fillRoundedRectangle (lever, 4.0f);
        // There are five grip lines, from 55 % to 87 % of the lever's height.
        for (int i = 0; i < 5; ++i)
        {
            const float y = lever.getY() + lever.getHeight() * (0.55f + 0.08f * (float) i);
            g.setColour (Colour (0x40000000));
            g.drawHorizontalLine ((int) y, lever.getX() + 4, lever.getRight() - 4);
        }
    }

    // The lens of a paddle's lamp: a disc of a quarter of the paddle's width, as the live
    // control lights it.
    void paddleLens (Graphics& g, Point<float> c, float r, Colour lens)
    {
        g.setColour (Colour (0xff0a0909));
        // Like the lamp's lens, this uses a dark seat ring, here 1.15 r, then a darkened gradient
        // and a small highlight.
        g.fillEllipse (Rectangle<float> (2.3f * r, 2.3f * r).withCentre (c));
        const Colour dim = lens.darker (1.6f);
        g.setGradientFill (ColourGradient (dim.brighter (0.4f), c.x, c.y - r, dim.darker (0.7f), c.x, c.y + r, false));
        g.fillEllipse (Rectangle<float> (2 * r, 2 * r).withCentre (c));
        g.setColour (Colours::white.withAlpha (0.3f));
        g.fillEllipse (c.x - r * 0.5f, c.y - r * 0.62f, r * 0.45f, r * 0.3f);
    }

    // One key of a bank with its legend; the position the unit rests in is lit.
    void bankButton (Graphics& g, Rectangle<float> r, Colour face, bool lit, Colour litColour, const String& text, const Font& font)
    {
        softShadow (g, r, 4.0f, 3.0f, 0.55f, 2.0f);
        g.setColour (Colour (0xff0b0a09));
        // A near-black surround 2 px outside the key.
        g.fillRoundedRectangle (r.expanded (2.0f), 5.0f);
        // A lit key takes its gradient from litColour, an unlit key from face.
        const Colour top = lit ? litColour.brighter (0.3f) : face.brighter (0.25f);
        const Colour bottom = lit ? litColour.darker (0.35f) : face.darker (0.45f);
        g.setGradientFill (ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (Colours::white.withAlpha (lit ? 0.4f : 0.18f));
        g.drawHorizontalLine ((int) r.getY() + 1, r.getX() + 3, r.getRight() - 3);
        if (lit)
        {
            g.setColour (litColour.withAlpha (0.25f));
            // Only a lit key gets a soft halo 4 px outside its edge.
            g.drawRoundedRectangle (r.expanded (4.0f), 7.0f, 3.0f);
        }
        if (text.isNotEmpty())
            engraved (g, text, font, r.translated (0.0f, -0.5f), Justification::centred,
                      lit ? Colour (0xff2a160a) : Colour (0xffd8d2c8), lit ? Colour (0x40ffffff) : Colour (0x90000000));
    }

    // Legends round a knob: text centred at the radius, one per position from a0 to a1.
    void scaleLegends (Graphics& g, Point<float> c, float radius, float a0, float a1, const std::vector<const char*>& legends,
                       const Font& font, Colour ink)
    {
        const int n = (int) legends.size();
        g.setFont (font);
        g.setColour (ink);
        for (int i = 0; i < n; ++i)
        {
            // Positions are spread like knobScale's ticks, except that a single legend goes at a0,
            // which avoids dividing by n - 1 = 0.
            const float a = n > 1 ? a0 + (a1 - a0) * (float) i / (float) (n - 1) : a0;
            const auto p = polar (c, radius, a);
            const String text (legends[(size_t) i]);
            // The box width allows 0.6 of the font height per character, for at least two
            // characters, plus 8 px. With height 10, "100" gets 26 px. Passing false means text
            // that is too wide is not shortened with an ellipsis.
            const float w = font.getHeight() * 0.6f * (float) jmax (2, text.length()) + 8.0f;
            g.drawText (text, Rectangle<float> (w, font.getHeight() * 1.2f).withCentre (p), Justification::centred, false);
        }
    }
}
