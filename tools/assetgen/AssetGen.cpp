// Draws the program's embedded pictures (wood texture, product mark and icon, deck plates and
// unit faceplates) with JUCE's software renderer and writes them as PNG files, and writes the
// faceplate layout "controls.json" and "meters.json".
//   vazidodu_assetgen OUTDIR DISPLAY_TTF CONDENSED_TTF CAPTION_TTF
// The faceplate pictures and the two layout documents come from one geometry table
// (FaceplateTable.cpp), so the artwork and the live controls stay in register. Everything is
// seeded: the same sources always give the same pictures.
#include "FaceplateTable.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace juce;

namespace
{
    //==============================================================================
    // Seeded noise
    uint32 hash3 (int x, int y, uint32 seed)
    {
        uint32 h = (uint32) x * 374761393u + (uint32) y * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return h ^ (h >> 16);
    }

    float rnd (int x, int y, uint32 seed) { return (float) (hash3 (x, y, seed) & 0xffffffu) / (float) 0xffffffu; }

    // Smooth value noise in 0..1; with a period > 0 the noise repeats every period cells.
    float vnoise (float x, float y, uint32 seed, int periodX = 0, int periodY = 0)
    {
        const auto xf = std::floor (x), yf = std::floor (y);
        const int xi = (int) xf, yi = (int) yf;
        const float fx = x - xf, fy = y - yf;
        const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
        auto at = [&] (int a, int b)
        {
            if (periodX > 0) a = ((a % periodX) + periodX) % periodX;
            if (periodY > 0) b = ((b % periodY) + periodY) % periodY;
            return rnd (a, b, seed);
        };
        const float top = at (xi, yi) + (at (xi + 1, yi) - at (xi, yi)) * sx;
        const float bot = at (xi, yi + 1) + (at (xi + 1, yi + 1) - at (xi, yi + 1)) * sx;
        return top + (bot - top) * sy;
    }

    float fbm (float x, float y, uint32 seed, int octaves = 4, int periodX = 0, int periodY = 0)
    {
        float sum = 0, amp = 0.5f, norm = 0;
        for (int o = 0; o < octaves; ++o)
        {
            sum += amp * vnoise (x, y, seed + (uint32) o * 101u, periodX, periodY);
            norm += amp;
            x *= 2.0f; y *= 2.0f; amp *= 0.5f;
            periodX *= 2; periodY *= 2;
        }
        return sum / norm;
    }

    uint8 clampByte (float v) { return (uint8) jlimit (0, 255, (int) std::lround (v)); }

    Colour scaled (Colour c, float k)
    {
        return Colour::fromRGBA (clampByte (c.getRed() * k), clampByte (c.getGreen() * k),
                                 clampByte (c.getBlue() * k), c.getAlpha());
    }

    // Fills an area pixel by pixel: f (x, y) returns the colour of that pixel.
    template <typename F>
    void fillPixels (Image& img, Rectangle<int> area, F&& f)
    {
        area = area.getIntersection (img.getBounds());
        Image::BitmapData bd (img, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              Image::BitmapData::readWrite);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                bd.setPixelColour (x, y, f (x + area.getX(), y + area.getY()));
    }

    //==============================================================================
    // Surface finishes
    enum class Finish { brushed, enamel, hammered, anodised };

    float finishShade (Finish f, int x, int y, uint32 seed)
    {
        switch (f)
        {
            case Finish::brushed:
                return (vnoise ((float) x / 260.0f, (float) y * 0.55f, seed) - 0.5f) * 0.55f
                     + (vnoise ((float) x / 34.0f, (float) y * 1.1f, seed + 1) - 0.5f) * 0.35f
                     + (rnd (x, y, seed + 2) - 0.5f) * 0.22f
                     + (fbm ((float) x / 500.0f, (float) y / 300.0f, seed + 3, 2) - 0.5f) * 0.25f;
            case Finish::enamel:
                return (fbm ((float) x / 140.0f, (float) y / 140.0f, seed, 3) - 0.5f) * 0.35f
                     + (vnoise ((float) x / 2.5f, (float) y / 2.5f, seed + 7) - 0.5f) * 0.16f
                     + (rnd (x, y, seed + 2) - 0.5f) * 0.06f;
            case Finish::hammered:
            {
                auto n = [&] (float px, float py) { return fbm (px / 11.0f, py / 11.0f, seed, 2); };
                const float d = n ((float) x + 1.5f, (float) y - 1.5f) - n ((float) x - 1.5f, (float) y + 1.5f);
                return d * 2.4f + (n ((float) x, (float) y) - 0.5f) * 0.15f + (rnd (x, y, seed + 2) - 0.5f) * 0.05f;
            }
            case Finish::anodised:
                return (vnoise ((float) x / 300.0f, (float) y * 0.35f, seed) - 0.5f) * 0.25f
                     + (rnd (x, y, seed + 2) - 0.5f) * 0.10f
                     + (fbm ((float) x / 400.0f, (float) y / 200.0f, seed + 3, 2) - 0.5f) * 0.2f;
        }
        return 0;
    }

    void finishArea (Image& img, Rectangle<int> area, Colour base, Finish f, float amount, uint32 seed)
    {
        fillPixels (img, area, [&] (int x, int y) { return scaled (base, 1.0f + amount * finishShade (f, x, y, seed)); });
    }

    // Wood: growth rings running along x (or along y when vertical), distorted by noise.
    // With tile > 0 the pattern repeats every tile pixels in both directions.
    Colour woodPixel (int x, int y, uint32 seed, int tile, bool vertical)
    {
        if (vertical) std::swap (x, y);
        const float fx = (float) x, fy = (float) y;
        const bool tiled = tile > 0;
        // slow waves, stretched along the grain
        const float warp = fbm (fx / 240.0f, fy / 80.0f, seed, 3, tiled ? tile / 240 : 0, tiled ? tile / 80 : 0);
        const float rings = tiled ? 9.0f / (float) tile : 1.0f / 53.0f;
        const float t = fy * rings + warp * 1.3f;
        float ring = 0.5f + 0.5f * std::sin (t * MathConstants<float>::twoPi);
        ring = std::pow (ring, 3.0f);
        // fibres: fine streaks along the grain
        const float fibre = vnoise (fx / 40.0f, fy / 1.5f, seed + 9, tiled ? tile / 40 : 0, tiled ? (tile * 2) / 3 : 0);
        const float fibre2 = vnoise (fx / 120.0f, fy / 4.0f, seed + 10, tiled ? tile / 120 : 0, tiled ? tile / 4 : 0);
        const float grain = rnd (tiled ? x % tile : x, tiled ? y % tile : y, seed + 5);
        const Colour dark (0xff573214), light (0xff8e5a2b);
        const Colour c = dark.interpolatedWith (light, jlimit (0.0f, 1.0f, 0.25f + ring * 0.45f + (fibre2 - 0.5f) * 0.5f));
        const float k = 0.86f + 0.16f * ring + (fibre - 0.5f) * 0.2f + (grain - 0.5f) * 0.06f;
        return scaled (c, k);
    }

    //==============================================================================
    // Fonts
    struct Faces
    {
        Typeface::Ptr display, condensed, caption;
    };

    Font fontOf (Typeface::Ptr face, float height, float kerning = 0.0f)
    {
        return Font (FontOptions (face).withHeight (height).withKerningFactor (kerning));
    }

    // Engraved or printed text: a soft light edge below, the text itself on top.
    void engraved (Graphics& g, const String& text, const Font& font, Rectangle<float> r, Justification j,
                   Colour ink, Colour edge)
    {
        g.setFont (font);
        g.setColour (edge);
        g.drawText (text, r.translated (0.0f, 1.2f), j, false);
        g.setColour (ink);
        g.drawText (text, r, j, false);
    }

    //==============================================================================
    // Hardware
    void softShadow (Graphics& g, Rectangle<float> r, float corner, float spread, float strength, float dy)
    {
        for (int i = 1; i <= 6; ++i)
        {
            const float grow = (float) (7 - i) * spread / 6.0f;
            g.setColour (Colours::black.withAlpha (jlimit (0.0f, 1.0f, (float) i * strength / 21.0f)));
            g.fillRoundedRectangle (r.expanded (grow).translated (0.0f, dy), corner + grow);
        }
    }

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
        g.setGradientFill (ColourGradient (Colour (0xffe6e6e2), c.x - r, c.y - r, Colour (0xff6d6d6a), c.x + r, c.y + r, false));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (Colour (0x66000000));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 1.0f);
        const float a = rnd ((int) c.x, (int) c.y, seed) * MathConstants<float>::pi;
        for (int k = 0; k < 2; ++k)
        {
            const float ang = a + (float) k * MathConstants<float>::halfPi;
            Line<float> slot (c.x - std::cos (ang) * r * 0.72f, c.y - std::sin (ang) * r * 0.72f,
                              c.x + std::cos (ang) * r * 0.72f, c.y + std::sin (ang) * r * 0.72f);
            g.setColour (Colour (0x55ffffff));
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
        g.drawVerticalLine (ear.getX() == 0 ? ear.getRight() - 1 : ear.getX(), 0.0f, (float) ear.getHeight());
        const float cx = (float) ear.getCentreX();
        for (float cy : { 36.0f, (float) ear.getHeight() - 36.0f })
        {
            Rectangle<float> slot (cx - 15.0f, cy - 9.0f, 30.0f, 18.0f);
            g.setColour (Colour (0xff0c0b0a));
            g.fillRoundedRectangle (slot, 9.0f);
            g.setColour (Colour (0x30ffffff));
            g.drawRoundedRectangle (slot.translated (0, 1), 9.0f, 1.0f);
            screw (g, { cx - 4.0f, cy }, 8.0f, seed + 3);
        }
    }

    // Panel outline: light top edge, dark bottom edge.
    void bevel (Graphics& g, Rectangle<float> r, float corner)
    {
        g.setColour (Colour (0x50ffffff));
        g.drawRoundedRectangle (r.reduced (1.5f).translated (0, 0.5f), corner, 1.2f);
        g.setColour (Colour (0x70000000));
        g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
    }

    Point<float> polar (Point<float> c, float radius, float degrees)
    {
        const float a = degreesToRadians (degrees);
        return { c.x + std::sin (a) * radius, c.y - std::cos (a) * radius };
    }

    struct KnobLook
    {
        Colour skirt, cap, tick;
        bool fluted = true;
    };

    // The scale around a knob: n ticks from a0 to a1, every 'major' tick longer.
    void knobScale (Graphics& g, Point<float> c, float r, float a0, float a1, int n, int major, Colour tick)
    {
        for (int i = 0; i < n; ++i)
        {
            const float a = a0 + (a1 - a0) * (float) i / (float) (n - 1);
            const bool isMajor = major <= 1 || i % major == 0;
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
            const int flutes = jmax (24, (int) (r * 1.1f));
            for (int i = 0; i < flutes; ++i)
            {
                const float a = 360.0f * (float) i / (float) flutes;
                const float lightness = 0.5f + 0.5f * std::cos (degreesToRadians (a + 45.0f));
                g.setColour ((i % 2 == 0 ? Colours::white : Colours::black).withAlpha (0.05f + 0.12f * (i % 2 == 0 ? lightness : 1.0f - lightness)));
                g.drawLine (Line<float> (polar (c, r * 0.8f, a), polar (c, r * 0.985f, a)), jmax (1.0f, r * 0.05f));
            }
        }
        g.setColour (Colour (0x80000000));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 1.0f);
        // cap
        const float cr = r * 0.76f;
        ellipseShadow (g, c, cr, r * 0.05f, 0.35f, r * 0.03f);
        g.setGradientFill (ColourGradient (look.cap.brighter (0.5f), c.x - cr * 0.5f, c.y - cr, look.cap.darker (0.5f), c.x + cr * 0.4f, c.y + cr, false));
        g.fillEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr);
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
        g.setColour (Colour (0xff141210));
        g.fillEllipse (Rectangle<float> (2.2f * lr, 2.2f * lr).withCentre (c));
        const Colour dim = lens.darker (1.6f);
        g.setGradientFill (ColourGradient (dim.brighter (0.4f), c.x, c.y - lr, dim.darker (0.7f), c.x, c.y + lr, false));
        g.fillEllipse (c.x - lr, c.y - lr, 2 * lr, 2 * lr);
        if (jewel)
        {
            for (int i = 0; i < 8; ++i)   // facets
            {
                const float a = 22.5f + 45.0f * (float) i;
                g.setColour (Colours::white.withAlpha (i % 2 ? 0.06f : 0.14f));
                g.drawLine (Line<float> (c, polar (c, lr, a)), 1.0f);
            }
            g.setColour (Colours::white.withAlpha (0.12f));
            g.drawEllipse (c.x - lr * 0.5f, c.y - lr * 0.5f, lr, lr, 1.0f);
        }
        g.setColour (Colours::white.withAlpha (0.35f));
        g.fillEllipse (c.x - lr * 0.5f, c.y - lr * 0.62f, lr * 0.45f, lr * 0.3f);
    }

    // An illuminated rocker: the lamp's lens sits in the upper half of the rocker.
    void rocker (Graphics& g, Rectangle<float> r)
    {
        softShadow (g, r, 5.0f, 4.0f, 0.5f, 2.0f);
        g.setColour (Colour (0xff0d0c0b));
        g.fillRoundedRectangle (r, 5.0f);
        auto face = r.reduced (5.0f);
        g.setGradientFill (ColourGradient (Colour (0xff3e3c3a), face.getX(), face.getY(), Colour (0xff151413), face.getX(), face.getBottom(), false));
        g.fillRoundedRectangle (face, 4.0f);
        g.setColour (Colour (0x30ffffff));
        g.drawHorizontalLine ((int) face.getY() + 1, face.getX() + 3, face.getRight() - 3);
        // the rocker's hinge and the O printed on its lower half
        g.setColour (Colour (0x70000000));
        g.drawHorizontalLine ((int) face.getCentreY(), face.getX() + 2, face.getRight() - 2);
        g.setColour (Colour (0xffcfc8bc));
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
        auto lever = r.reduced (r.getWidth() * 0.22f, r.getHeight() * 0.1f).withTrimmedTop (r.getHeight() * 0.2f);
        softShadow (g, lever, 4.0f, 3.0f, 0.6f, 2.0f);
        g.setGradientFill (ColourGradient (Colour (0xffdcd8d0), lever.getX(), lever.getY(), Colour (0xff8a857c), lever.getRight(), lever.getBottom(), false));
        g.fillRoundedRectangle (lever, 4.0f);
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
        g.fillRoundedRectangle (r.expanded (2.0f), 5.0f);
        const Colour top = lit ? litColour.brighter (0.3f) : face.brighter (0.25f);
        const Colour bottom = lit ? litColour.darker (0.35f) : face.darker (0.45f);
        g.setGradientFill (ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (Colours::white.withAlpha (lit ? 0.4f : 0.18f));
        g.drawHorizontalLine ((int) r.getY() + 1, r.getX() + 3, r.getRight() - 3);
        if (lit)
        {
            g.setColour (litColour.withAlpha (0.25f));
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
            const float a = n > 1 ? a0 + (a1 - a0) * (float) i / (float) (n - 1) : a0;
            const auto p = polar (c, radius, a);
            const String text (legends[(size_t) i]);
            const float w = font.getHeight() * 0.6f * (float) jmax (2, text.length()) + 8.0f;
            g.drawText (text, Rectangle<float> (w, font.getHeight() * 1.2f).withCentre (p), Justification::centred, false);
        }
    }

    //==============================================================================
    // Meters
    float vuFraction (float db)
    {
        const float lo = std::pow (10.0f, -20.0f / 20.0f), hi = std::pow (10.0f, 3.0f / 20.0f);
        return (std::pow (10.0f, db / 20.0f) - lo) / (hi - lo);
    }

    Rectangle<float> rectOf (const faceplates::Box& b) { return { b.x, b.y, b.w, b.h }; }

    void vuMeter (Graphics& g, const faceplates::Meter& m, const Faces& faces, Colour bezel)
    {
        const auto r = rectOf (m.rect);
        const Point<float> pivot (m.pivotX, m.pivotY);
        const float len = m.needle, a0 = m.a0, a1 = m.a1, rest = m.rest;

        softShadow (g, r, 8.0f, 8.0f, 0.6f, 4.0f);
        g.setGradientFill (ColourGradient (bezel.brighter (0.4f), r.getX(), r.getY(), bezel.darker (0.6f), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, 8.0f);
        auto face = r.reduced (jmax (6.0f, r.getWidth() * 0.03f));
        g.setGradientFill (ColourGradient (Colour (0xfff7e7b8), face.getCentreX(), face.getY() + face.getHeight() * 0.3f,
                                           Colour (0xffd9b878), face.getX(), face.getBottom(), true));
        g.fillRoundedRectangle (face, 4.0f);

        g.saveState();
        g.reduceClipRegion (face.toNearestInt());
        const float arcR = len * 0.86f;
        const Colour ink (0xff2b2118), red (0xffc4301c);
        Path arc, hot;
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
            g.setColour (db > 0 ? red : ink);
            g.drawLine (Line<float> (polar (pivot, arcR, a), polar (pivot, arcR + len * 0.07f, a)), jmax (1.5f, len * 0.012f));
            const auto tp = polar (pivot, arcR + len * 0.15f, a);
            g.setFont (fontOf (faces.caption, textH));
            g.drawText (db > 0 ? "+" + String ((int) db) : String ((int) std::abs (db)),
                        Rectangle<float> (textH * 2.4f, textH * 1.2f).withCentre (tp), Justification::centred, false);
        }
        g.setColour (ink);
        g.setFont (fontOf (faces.caption, jmax (14.0f, len * 0.16f)));
        g.drawText ("VU", Rectangle<float> (len, len * 0.2f).withCentre ({ pivot.x, pivot.y - len * 0.45f }), Justification::centred, false);
        // needle at rest, with its shadow on the face
        const auto tip = polar (pivot, len, rest);
        g.setColour (Colour (0x30000000));
        g.drawLine (Line<float> (pivot.translated (3, 4), tip.translated (3, 4)), jmax (1.5f, len * 0.012f));
        g.setColour (Colour (0xff1a1410));
        g.drawLine (Line<float> (pivot, tip), jmax (1.5f, len * 0.012f));
        g.fillEllipse (Rectangle<float> (len * 0.12f, len * 0.12f).withCentre (pivot));
        g.restoreState();
        // glass reflection
        Path glass;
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
        const float gap = 3.0f, sw = (r.getWidth() - gap * (float) (segments - 1)) / (float) segments;
        for (int i = 0; i < segments; ++i)
        {
            Rectangle<float> s (r.getX() + (float) i * (sw + gap), r.getY(), sw, r.getHeight());
            const bool hot = m.fromRight ? false : i >= segments - 6;
            g.setColour ((hot ? Colour (0xffff3020) : segment).withAlpha (0.13f));
            g.fillRect (s);
        }
        const float lo = m.lowDb, hi = m.highDb;
        g.setFont (fontOf (faces.caption, 15.0f));
        for (int k = 0; k <= 8; ++k)
        {
            const float x = r.getX() + r.getWidth() * (float) k / 8.0f;
            const float db = m.fromRight ? hi - (hi - lo) * (float) k / 8.0f : lo + (hi - lo) * (float) k / 8.0f;
            g.setColour (Colour (0xff8c857c));
            g.drawVerticalLine ((int) x, r.getBottom() + 2, r.getBottom() + 8);
            g.drawText (String (std::lround (m.fromRight ? -db : db)), Rectangle<float> (60, 18).withCentre ({ x, r.getBottom() + 18 }), Justification::centred, false);
        }
        g.setFont (fontOf (faces.condensed, 22.0f, 0.12f));
        g.setColour (Colour (0xffb8b0a4));
        const String id (m.id);
        const String name = id == "in" ? "INPUT" : id == "gr" ? "REDUCTION" : "OUTPUT";
        g.drawText (name, Rectangle<float> (r.getX() - 140, r.getY(), 128, r.getHeight()), Justification::centredRight, false);
    }


    //==============================================================================
    // Faceplates, drawn from the geometry table
    struct Style
    {
        Colour panel;
        Finish finish;
        float finishAmount;
        Colour ink, edge;
        KnobLook knob;
        bool woodCheeks = false, rackEars = false;
    };

    // Where the legends of knobs and switches go and in what colour.
    struct Legends
    {
        Colour ink, edge;
        std::optional<float> row;   // all labels on one line (a legend strip) instead of under each control
    };

    Colour colourOf (const char* text)
    {
        return Colour ((uint32) ("ff" + String (text).removeCharacters ("#")).getHexValue32());
    }

    // Knobs, keys, switches and lamps of one unit, as hardware under the live controls, with
    // their printed legends.
    void drawControls (Graphics& g, const faceplates::Unit& u, const Style& st, Colour buttonFace, const Faces& faces,
                       const Legends& legends)
    {
        auto label = [&] (const char* text, Point<float> centre, float height)
        {
            const Point<float> at (centre.x, legends.row ? *legends.row : centre.y);
            engraved (g, text, fontOf (faces.caption, height, 0.12f), Rectangle<float> (height * 12.0f, height * 1.3f).withCentre (at),
                      Justification::centred, legends.ink, legends.edge);
        };

        auto drawKnob = [&] (const faceplates::Knob& k, float a0, float a1)
        {
            const Point<float> c (k.cx, k.cy);
            const float r = k.r;
            const int n = (int) k.legends.size();
            const float tickEnd = r * 1.3f + 7.0f;
            const float legendH = jlimit (18.0f, 26.0f, r * 0.42f), labelH = jlimit (22.0f, 32.0f, r * 0.5f);
            if (k.stepped && n > 1)
                knobScale (g, c, r, a0, a1, n, 1, st.ink);
            else if (n > 1)
            {
                const int sub = jmax (1, (int) std::lround (10.0 / (n - 1)));
                knobScale (g, c, r, a0, a1, (n - 1) * sub + 1, sub, st.ink);
            }
            else
                knobScale (g, c, r, a0, a1, 21, 5, st.ink);
            if (n > 0)
                scaleLegends (g, c, tickEnd + legendH * 0.85f, a0, a1, k.legends, fontOf (faces.caption, legendH), st.ink.withAlpha (0.85f));
            knob (g, c, r, st.knob);
            label (k.label, { c.x, c.y + tickEnd + (n > 0 ? legendH * 0.6f : 0.0f) + labelH * 0.75f }, labelH);
        };

        for (auto& k : u.knobs)
            drawKnob (k, k.a0.value_or (faceplates::knobA0), k.a1.value_or (faceplates::knobA1));
        for (auto& k : u.rotarySwitches)
            drawKnob (k, k.a0.value_or (0.0f), k.a1.value_or (270.0f));

        auto drawBank = [&] (const faceplates::Bank& bank)
        {
            const Colour on = colourOf (bank.onColor);
            Rectangle<float> extent;
            for (auto& b : bank.buttons)
            {
                const auto r = bank.row ? Rectangle<float> (b.x, bank.row->y, bank.row->w, bank.row->h) : Rectangle<float> (b.x, b.y, b.w, b.h);
                extent = extent.isEmpty() ? r : extent.getUnion (r);
                const int index = (int) (&b - bank.buttons.data());
                bankButton (g, r, buttonFace, index == bank.rest, on, b.label,
                            fontOf (faces.caption, jlimit (14.0f, 26.0f, r.getHeight() * 0.42f), 0.08f));
            }
            const float titleH = jlimit (22.0f, 28.0f, extent.getHeight() * 0.5f);
            engraved (g, bank.label, fontOf (faces.caption, titleH, 0.2f),
                      Rectangle<float> (extent.getWidth() + 200.0f, titleH * 1.3f).withCentre ({ extent.getCentreX(), extent.getY() - 12.0f - titleH * 0.65f }),
                      Justification::centred, st.ink, st.edge);
        };
        if (u.buttonBank)
            drawBank (*u.buttonBank);
        for (auto& b : u.buttonBanks)
            drawBank (b);

        for (auto& s : u.switches)
        {
            const String type (s.type);
            if (type == "paddle" && s.rect)
            {
                const Rectangle<float> r (s.rect->x, s.rect->y, s.rect->w, s.rect->h);
                paddle (g, r, st.panel);
                if (s.lamp)
                    paddleLens (g, { r.getCentreX(), r.getY() + 0.14f * r.getHeight() }, r.getWidth() * 0.25f, colourOf (s.lamp->onColor));
                label (s.label, { r.getCentreX(), r.getBottom() + 26.0f }, 24.0f);
                continue;
            }
            if (! s.lamp)
                continue;
            const Point<float> c (s.lamp->cx, s.lamp->cy);
            const float r = jmax (6.0f, s.lamp->r);
            if (type.contains ("rocker") && s.rect)
            {
                const Rectangle<float> body (s.rect->x, s.rect->y, s.rect->w, s.rect->h);
                rocker (g, body);
                lampBezel (g, c, r, colourOf (s.lamp->onColor), false);
                label (s.label, { body.getCentreX(), body.getY() - 22.0f }, 22.0f);
                continue;
            }
            lampBezel (g, c, r, colourOf (s.lamp->onColor), type == "jewel");
            const float h = jlimit (20.0f, 28.0f, r * 0.9f);
            label (s.label, { c.x, c.y + 1.4f * r + 10.0f + h * 0.6f }, h);
        }
    }


    void maker (Graphics& g, const Faces& faces, Rectangle<float> r, Colour ink, Colour edge, Justification j)
    {
        engraved (g, "Orvotech", fontOf (faces.display, r.getHeight()), r, j, ink, edge);
    }

    void screwsAt (Graphics& g, Rectangle<float> r, float inset, float radius, uint32 seed)
    {
        for (auto p : { Point<float> (r.getX() + inset, r.getY() + inset), Point<float> (r.getRight() - inset, r.getY() + inset),
                        Point<float> (r.getX() + inset, r.getBottom() - inset), Point<float> (r.getRight() - inset, r.getBottom() - inset) })
            screw (g, p, radius, seed);
    }

    Image drawFaceplate (const faceplates::Unit& u, const Faces& faces)
    {
        const int W = 1600, H = u.cropHeight;
        const String key (u.key);
        const uint32 seed = (uint32) key.hashCode();

        Style st;
        Colour buttonFace (0xff2a2826);
        String name = key.toUpperCase(), subtitle;
        Typeface::Ptr nameFace = faces.condensed;

        if (key == "orvostressor")
        {
            st = { Colour (0xff222224), Finish::brushed, 0.55f, Colour (0xffd8d6d0), Colour (0x90000000),
                   { Colour (0xffb4b4b0), Colour (0xff1e1e20), Colour (0xffd8d6d0) } };
            subtitle = "FET LIMITING AMPLIFIER";
        }
        else if (key == "clasko")
        {
            st = { Colour (0xff414850), Finish::enamel, 0.45f, Colour (0xffe6e3dc), Colour (0x80000000),
                   { Colour (0xff5a6068), Colour (0xff2c3034), Colour (0xffe6e3dc) } };
            subtitle = "STEREO BUS COMPRESSOR";
            nameFace = faces.caption;
        }
        else if (key == "zendra")
        {
            st = { Colour (0xff1b1c1f), Finish::anodised, 0.6f, Colour (0xffcfc9c0), Colour (0x90000000),
                   { Colour (0xff3a3b3f), Colour (0xff151618), Colour (0xffcfc9c0) } };
            subtitle = "TRUE-PEAK LIMITER";
            nameFace = faces.display;
            buttonFace = Colour (0xff26272a);
        }
        else if (key == "tavik")
        {
            st = { Colour (0xffb4b6b4), Finish::hammered, 0.26f, Colour (0xff1d1c1a), Colour (0x60ffffff),
                   { Colour (0xff1b1a19), Colour (0xff242322), Colour (0xff1d1c1a) } };
            subtitle = "OPTICAL LEVELING AMPLIFIER";
        }
        else if (key == "redolo")
        {
            st = { Colour (0xffd6ccb0), Finish::enamel, 0.5f, Colour (0xff2a3a2c), Colour (0x60ffffff),
                   { Colour (0xff2f3d31), Colour (0xff1c241d), Colour (0xff2a3a2c) } };
            st.woodCheeks = true;
            subtitle = "TAPE ECHO";
            nameFace = faces.display;
        }
        else if (key == "preamp")
        {
            st = { Colour (0xff5b1f1b), Finish::enamel, 0.5f, Colour (0xffeadfc8), Colour (0x90000000),
                   { Colour (0xff1d1b19), Colour (0xff2a2624), Colour (0xffeadfc8) } };
            st.rackEars = true;
            subtitle = "TRANSFORMER PREAMPLIFIER";
        }
        else if (key == "spoolix")
        {
            st = { Colour (0xff857055), Finish::brushed, 0.4f, Colour (0xfff1e4c8), Colour (0x90000000),
                   { Colour (0xff222020), Colour (0xff2e2a28), Colour (0xfff1e4c8) } };
            st.woodCheeks = true;
            subtitle = "TAPE SATURATOR";
            nameFace = faces.display;
        }
        else if (key == "dimension")
        {
            st = { Colour (0xff27445e), Finish::enamel, 0.5f, Colour (0xffe3e8ee), Colour (0x90000000),
                   { Colour (0xffb8bcc0), Colour (0xff202428), Colour (0xffe3e8ee) } };
            st.rackEars = true;
            subtitle = "STEREO DIMENSION CHORUS";
        }
        else if (key == "sibbit")
        {
            st = { Colour (0xffc9c4b8), Finish::hammered, 0.22f, Colour (0xff232220), Colour (0x60ffffff),
                   { Colour (0xff1d1c1b), Colour (0xff2a2928), Colour (0xff232220) } };
            st.rackEars = true;
            name = "SIBBIT";
            subtitle = "DE-ESSER";
        }
        else   // spring
        {
            st = { Colour (0xff2c3a30), Finish::enamel, 0.5f, Colour (0xffe2dcc8), Colour (0x90000000),
                   { Colour (0xff6b6258), Colour (0xff1f1d1a), Colour (0xffe2dcc8) } };
            st.woodCheeks = true;
            name = "SPRING";
            subtitle = "REVERBERATION UNIT";
            nameFace = faces.display;
        }

        Image img (Image::ARGB, W, H, true);
        Graphics g (img);
        const int cheek = st.woodCheeks ? 64 : 0, ear = st.rackEars ? 58 : 0;
        auto panel = Rectangle<int> (0, 0, W, H).reduced (cheek + ear, 0);
        finishArea (img, panel, st.panel, st.finish, st.finishAmount, seed);
        if (st.woodCheeks)
            for (auto c : { Rectangle<int> (0, 0, cheek, H), Rectangle<int> (W - cheek, 0, cheek, H) })
            {
                fillPixels (img, c, [&] (int x, int y) { return woodPixel (x, y, seed + 77, 0, true); });
                g.setGradientFill (ColourGradient (Colour (0x50000000), (float) c.getX(), 0, Colour (0x00000000), (float) c.getCentreX(), 0, false));
                g.fillRect (c.withWidth (cheek / 2));
                g.setGradientFill (ColourGradient (Colour (0x00000000), (float) c.getCentreX(), 0, Colour (0x60000000), (float) c.getRight(), 0, false));
                g.fillRect (c.withTrimmedLeft (cheek / 2));
                g.setColour (Colour (0x30ffffff));
                g.drawVerticalLine (c.getX() + cheek / 3, 0.0f, (float) H);
            }
        if (st.rackEars)
        {
            rackEar (img, g, { 0, 0, ear, H }, st.panel, st.finish, seed + 11);
            rackEar (img, g, { W - ear, 0, ear, H }, st.panel, st.finish, seed + 12);
        }
        // light falling from above, and the panel's edges
        const auto pf = panel.toFloat();
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.07f), 0, 0, Colours::black.withAlpha (0.12f), 0, (float) H, false));
        g.fillRect (pf);
        bevel (g, pf, 2.0f);
        if (! st.rackEars)
            screwsAt (g, pf, 22.0f, 9.0f, seed);

        const Colour ink = st.ink, edge = st.edge;
        // name block, per unit
        auto nameBlock = [&] (Rectangle<float> r, float nameH, bool withMaker)
        {
            engraved (g, name, fontOf (nameFace, nameH, 0.06f), r.removeFromTop (nameH * 1.05f), Justification::left, ink, edge);
            engraved (g, subtitle, fontOf (faces.caption, jmax (13.0f, nameH * 0.3f), 0.18f), r.removeFromTop (nameH * 0.42f),
                      Justification::left, ink.withAlpha (0.8f), edge);
            if (withMaker)
                maker (g, faces, r.removeFromTop (nameH * 0.5f).withTrimmedTop (nameH * 0.08f), ink.withAlpha (0.9f), edge, Justification::left);
        };

        if (key == "orvostressor")
        {
            nameBlock ({ 50, 58, 310, 170 }, 62, true);
            g.setColour (ink.withAlpha (0.35f));
            g.drawLine (362, 40, 362, (float) H - 40, 1.2f);
            g.drawLine (1100, 40, 1100, (float) H - 40, 1.2f);
        }
        else if (key == "clasko")
        {
            nameBlock ({ 80, 50, 480, 200 }, 84, false);
            maker (g, faces, { 1160, 70, 360, 60 }, ink, edge, Justification::right);
            g.setColour (ink.withAlpha (0.3f));
            g.drawLine (60, 226, 1540, 226, 1.5f);
        }
        else if (key == "zendra")
        {
            // header band
            g.setColour (Colour (0xff101113));
            g.fillRect (Rectangle<float> (40, 36, (float) W - 80, 130));
            g.setColour (Colour (0xffff5a44));
            g.fillRect (Rectangle<float> (40, 164, (float) W - 80, 3));
            engraved (g, "ZENDRA", fontOf (faces.display, 92, 0.08f), { 80, 46, 700, 110 }, Justification::centredLeft, Colour (0xfff2ece4), Colour (0x90000000));
            engraved (g, subtitle, fontOf (faces.caption, 26, 0.25f), { 520, 46, 600, 110 }, Justification::centredLeft, Colour (0xffff5a44), Colour (0x90000000));
            maker (g, faces, { 1160, 70, 360, 60 }, Colour (0xffcfc9c0), edge, Justification::right);
            // display window behind the bar meters
            Rectangle<float> win (60, 196, (float) W - 120, 280);
            softShadow (g, win, 10, 6, 0.6f, 2);
            g.setColour (Colour (0xff08090a));
            g.fillRoundedRectangle (win, 10);
            g.setColour (Colour (0x30ffffff));
            g.drawRoundedRectangle (win.reduced (1), 10, 1.2f);
            for (auto& m : u.meters)
                barMeter (g, m, faces, Colour (0xffff5a44));
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.08f), 0, win.getY(), Colours::white.withAlpha (0.0f), 0, win.getCentreY(), false));
            g.fillRoundedRectangle (win.withTrimmedBottom (win.getHeight() * 0.5f), 10);
            // section lines
            g.setColour (ink.withAlpha (0.25f));
            g.drawLine (60, 858, (float) W - 60, 858, 1.2f);
            g.drawLine (658, 880, 658, 1010, 1.2f);
            g.drawLine (1163, 880, 1163, 1010, 1.2f);
        }
        else if (key == "tavik")
        {
            nameBlock ({ 60, 36, 440, 150 }, 70, false);
            maker (g, faces, { 1180, 50, 360, 56 }, ink, edge, Justification::right);
        }
        else if (key == "redolo")
        {
            g.setColour (Colour (0xff2f4a36));
            g.fillRect (Rectangle<float> ((float) cheek, 214, (float) (W - 2 * cheek), 26));
            g.setColour (Colour (0xffc9a24a));
            g.fillRect (Rectangle<float> ((float) cheek, 210, (float) (W - 2 * cheek), 3));
            nameBlock ({ 110, 48, 360, 160 }, 76, true);
            // tape window: two small spools behind glass
            Rectangle<float> win (1380, 60, 130, 130);
            g.setColour (Colour (0xff15130f));
            g.fillRoundedRectangle (win, 10);
            for (auto c : { Point<float> (1420, 110), Point<float> (1472, 140) })
            {
                g.setColour (Colour (0xff3a2e22));
                g.fillEllipse (Rectangle<float> (44, 44).withCentre (c));
                g.setColour (Colour (0xff8a8078));
                g.drawEllipse (Rectangle<float> (44, 44).withCentre (c), 2);
                g.fillEllipse (Rectangle<float> (10, 10).withCentre (c));
            }
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.25f), win.getX(), win.getY(), Colours::white.withAlpha (0.0f), win.getX(), win.getCentreY(), false));
            g.fillRoundedRectangle (win, 10);
        }
        else if (key == "spoolix")
        {
            nameBlock ({ 100, 36, 520, 120 }, 78, false);
            maker (g, faces, { 1120, 44, 380, 60 }, ink, edge, Justification::right);
            // reel window
            Rectangle<float> win (480, 150, 640, 290);
            softShadow (g, win, 14, 8, 0.7f, 3);
            g.setColour (Colour (0xff121110));
            g.fillRoundedRectangle (win, 14);
            for (auto c : { Point<float> (640, 295), Point<float> (960, 295) })
            {
                const float rr = 104;
                g.setColour (Colour (0xff4a3b2c));
                g.fillEllipse (Rectangle<float> (rr * 1.7f, rr * 1.7f).withCentre (c));    // wound tape
                g.setGradientFill (ColourGradient (Colour (0xffd9d6d0), c.x, c.y - rr, Colour (0xff77746e), c.x, c.y + rr, false));
                Path flange;
                flange.addEllipse (Rectangle<float> (2 * rr, 2 * rr).withCentre (c));
                flange.setUsingNonZeroWinding (false);
                for (int k = 0; k < 3; ++k)
                {
                    const float a = 120.0f * (float) k;
                    flange.addEllipse (Rectangle<float> (rr * 0.7f, rr * 0.7f).withCentre (polar (c, rr * 0.55f, a)));
                }
                g.fillPath (flange);
                g.setColour (Colour (0xff2a2826));
                g.fillEllipse (Rectangle<float> (rr * 0.32f, rr * 0.32f).withCentre (c));
                g.setColour (Colour (0xffb0aca4));
                g.fillEllipse (Rectangle<float> (rr * 0.14f, rr * 0.14f).withCentre (c));
            }
            g.setColour (Colour (0xff3a2e22));
            g.drawLine (560, 400, 1040, 400, 3);
            g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.16f), win.getX(), win.getY(), Colours::white.withAlpha (0.0f), win.getX(), win.getCentreY(), false));
            g.fillRoundedRectangle (win, 14);
            g.setColour (Colour (0x50ffffff));
            g.drawRoundedRectangle (win.reduced (1), 14, 1.5f);
        }
        else   // the one-unit rack plates
        {
            nameBlock ({ (float) (cheek + ear) + 50, 52, 420, 150 }, 74, false);
            maker (g, faces, { 1200, 92, 240 + (float) (st.woodCheeks ? 0 : 40), 54 }, ink, edge, Justification::right);
            g.setColour (ink.withAlpha (0.3f));
            g.drawLine (520, 40, 520, (float) H - 40, 1.2f);
            if (key == "spring")
            {
                // a spring tank glimpsed through a slot
                Rectangle<float> slot (1230, 168, 210, 26);
                g.setColour (Colour (0xff0e0d0c));
                g.fillRoundedRectangle (slot, 6);
                g.setColour (Colour (0xffa8a49c));
                for (float x = slot.getX() + 6; x < slot.getRight() - 6; x += 5)
                    g.drawEllipse (x, slot.getY() + 5, 6, slot.getHeight() - 10, 1.1f);
            }
        }

        // meters from meters.json (zendra's bars are drawn with its display)
        if (key != "zendra")
            for (auto& m : u.meters)
                if (String (m.kind) == "vu")
                    vuMeter (g, m, faces, st.panel.interpolatedWith (Colours::black, 0.5f));

        Legends legends { ink, edge, std::nullopt };
        if (key == "redolo")   // printed on the green strip under the knobs
            legends = { Colour (0xffeadfc4), Colour (0x90000000), 227.0f };
        drawControls (g, u, st, buttonFace, faces, legends);

        if (u.imageHeight != H)   // the layout space is shown stretched to the picture's height
            return img.rescaled (W, u.imageHeight, Graphics::highResamplingQuality);
        return img;
    }


    //==============================================================================
    // Wood texture, seamless in both directions.
    Image drawWood (int size)
    {
        Image img (Image::ARGB, size, size, false);
        fillPixels (img, img.getBounds(), [&] (int x, int y) { return woodPixel (x, y, 4242u, size, false); });
        return img;
    }

    // The product mark: a badge with two tape reels and the name.
    void drawMark (Graphics& g, Rectangle<float> r, const Faces& faces)
    {
        const auto c = r.getCentre();
        const float R = r.getWidth() * 0.5f;
        ellipseShadow (g, c, R * 0.94f, R * 0.05f, 0.5f, R * 0.02f);
        g.setGradientFill (ColourGradient (Colour (0xffff8a30), c.x, c.y - R, Colour (0xffb84600), c.x, c.y + R, false));
        g.fillEllipse (Rectangle<float> (R * 1.88f, R * 1.88f).withCentre (c));
        g.setGradientFill (ColourGradient (Colour (0xff2e2620), c.x, c.y - R, Colour (0xff120e0b), c.x, c.y + R, false));
        g.fillEllipse (Rectangle<float> (R * 1.68f, R * 1.68f).withCentre (c));
        const float rr = R * 0.3f;
        for (auto rc : { Point<float> (c.x - R * 0.36f, c.y - R * 0.12f), Point<float> (c.x + R * 0.36f, c.y - R * 0.12f) })
        {
            Path reel;
            reel.setUsingNonZeroWinding (false);
            reel.addEllipse (Rectangle<float> (2 * rr, 2 * rr).withCentre (rc));
            for (int k = 0; k < 3; ++k)
                reel.addEllipse (Rectangle<float> (rr * 0.62f, rr * 0.62f).withCentre (polar (rc, rr * 0.55f, 120.0f * (float) k)));
            reel.addEllipse (Rectangle<float> (rr * 0.22f, rr * 0.22f).withCentre (rc));
            g.setColour (Colour (0xfff2e8d5));
            g.fillPath (reel);
        }
        // the tape leaving both reels at the bottom, over a guide
        Path tape;
        tape.startNewSubPath (c.x - R * 0.36f, c.y - R * 0.12f + rr);
        tape.lineTo (c.x, c.y + R * 0.26f);
        tape.lineTo (c.x + R * 0.36f, c.y - R * 0.12f + rr);
        g.setColour (Colour (0xfffb6400));
        g.strokePath (tape, PathStrokeType (R * 0.035f, PathStrokeType::mitered, PathStrokeType::rounded));
        g.fillEllipse (Rectangle<float> (R * 0.09f, R * 0.09f).withCentre ({ c.x, c.y + R * 0.26f }));
        g.setColour (Colour (0xfff2e8d5));
        g.setFont (fontOf (faces.display, R * 0.24f, 0.04f));
        g.drawText ("VAZI DODU", Rectangle<float> (R * 1.4f, R * 0.3f).withCentre ({ c.x, c.y + R * 0.52f }), Justification::centred, false);
    }

    Image drawMarkImage (int size, const Faces& faces)
    {
        Image img (Image::ARGB, size, size, true);
        Graphics g (img);
        drawMark (g, img.getBounds().toFloat().reduced ((float) size * 0.02f), faces);
        return img;
    }

    Image drawIcon (int size, const Faces& faces)
    {
        Image img (Image::ARGB, size, size, true);
        Graphics g (img);
        const auto r = img.getBounds().toFloat().reduced ((float) size * 0.06f);
        softShadow (g, r, (float) size * 0.18f, (float) size * 0.03f, 0.5f, (float) size * 0.012f);
        Image wood = drawWood (480);
        g.setFillType (FillType (wood, AffineTransform::scale ((float) size / 700.0f)));
        g.fillRoundedRectangle (r, (float) size * 0.18f);
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.12f), 0, r.getY(), Colours::black.withAlpha (0.3f), 0, r.getBottom(), false));
        g.fillRoundedRectangle (r, (float) size * 0.18f);
        g.setColour (Colour (0x60000000));
        g.drawRoundedRectangle (r.reduced (2), (float) size * 0.18f, 3.0f);
        drawMark (g, r.reduced (r.getWidth() * 0.09f), faces);
        return img;
    }

    Image drawLogoPlate (const Faces& faces)
    {
        Image img (Image::ARGB, 600, 240, true);
        Graphics g (img);
        Rectangle<float> plate (8, 8, 584, 222);
        softShadow (g, plate, 18, 6, 0.5f, 3);
        Image metal (Image::ARGB, 600, 240, false);
        finishArea (metal, metal.getBounds(), Colour (0xffc8c6c0), Finish::brushed, 0.35f, 900u);
        g.setFillType (FillType (metal, {}));
        g.fillRoundedRectangle (plate, 18);
        bevel (g, plate, 18);
        g.setColour (Colour (0x40000000));
        g.drawRoundedRectangle (plate.reduced (12), 10, 1.2f);
        screwsAt (g, plate, 26, 8.5f, 901u);
        engraved (g, "VAZI DODU", fontOf (faces.display, 88, 0.03f), { 40, 42, 520, 104 }, Justification::centred,
                  Colour (0xff1c1916), Colour (0x90ffffff));
        g.setColour (Colour (0xfffb6400));
        g.fillRect (Rectangle<float> (150, 152, 300, 3));
        engraved (g, "MULTITRACK TAPE RECORDER", fontOf (faces.caption, 18, 0.3f), { 40, 160, 520, 28 }, Justification::centred,
                  Colour (0xff2a2622), Colour (0x70ffffff));
        engraved (g, "Orvotech", fontOf (faces.display, 18), { 40, 186, 520, 24 }, Justification::centred,
                  Colour (0xff4a4540), Colour (0x70ffffff));
        return img;
    }

    Image drawNamePlate (const Faces& faces)
    {
        Image img (Image::ARGB, 744, 276, true);
        Graphics g (img);
        Rectangle<float> plate (10, 10, 724, 254);
        softShadow (g, plate, 14, 7, 0.55f, 3);
        Image enamel (Image::ARGB, 744, 276, false);
        finishArea (enamel, enamel.getBounds(), Colour (0xff1e1813), Finish::enamel, 0.5f, 700u);
        g.setFillType (FillType (enamel, {}));
        g.fillRoundedRectangle (plate, 14);
        bevel (g, plate, 14);
        g.setColour (Colour (0xffc9a24a));
        g.drawRoundedRectangle (plate.reduced (14), 8, 2.0f);
        g.setColour (Colour (0x60c9a24a));
        g.drawRoundedRectangle (plate.reduced (19), 6, 1.0f);
        screwsAt (g, plate, 24, 7.5f, 701u);
        engraved (g, "Orvotech", fontOf (faces.display, 104, 0.02f), { 40, 46, 664, 118 }, Justification::centred,
                  Colour (0xfff2e8d5), Colour (0xa0000000));
        g.setColour (Colour (0xfffb6400));
        g.fillRoundedRectangle (Rectangle<float> (220, 170, 304, 4), 2);
        engraved (g, String (CharPointer_UTF8 ("VAZI DODU  \xc2\xb7  10-TRACK TAPE")), fontOf (faces.caption, 24, 0.25f), { 40, 184, 664, 40 }, Justification::centred,
                  Colour (0xffd9cdb8), Colour (0xa0000000));
        return img;
    }

    bool writePng (const Image& img, const File& f)
    {
        f.deleteFile();
        FileOutputStream out (f);
        PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (img, out);
    }

    Typeface::Ptr loadFace (const char* path)
    {
        MemoryBlock data;
        if (! File (String::fromUTF8 (path)).loadFileAsData (data))
            return {};
        return Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: vazidodu_assetgen OUTDIR DISPLAY_TTF CONDENSED_TTF CAPTION_TTF\n");
        return 2;
    }
    ScopedJuceInitialiser_GUI init;
    File out (String::fromUTF8 (argv[1]));
    out.createDirectory();
    Faces faces { loadFace (argv[2]), loadFace (argv[3]), loadFace (argv[4]) };
    if (faces.display == nullptr || faces.condensed == nullptr || faces.caption == nullptr)
    {
        std::fprintf (stderr, "could not load the fonts\n");
        return 1;
    }

    int failed = 0;
    auto writeText = [&] (const char* name, const String& text)
    {
        const auto f = out.getChildFile (name);
        if (! f.replaceWithText (text, false, false, nullptr))
        {
            std::fprintf (stderr, "could not write %s\n", name);
            ++failed;
        }
    };
    writeText ("controls.json", faceplates::controlsJson());
    writeText ("meters.json", faceplates::metersJson());

    struct Job { String file; std::function<Image()> draw; };
    std::vector<Job> jobs {
        { "fx_wood.png", [] { return drawWood (480); } },
        { "vazidodu_mark.png", [&] { return drawMarkImage (512, faces); } },
        { "vazidodu_icon.png", [&] { return drawIcon (1024, faces); } },
        { "deck_logo_plate.png", [&] { return drawLogoPlate (faces); } },
        { "deck_nameplate.png", [&] { return drawNamePlate (faces); } },
    };
    for (auto& unit : faceplates::table())
        jobs.push_back ({ String (unit.key) + ".png", [&unit, &faces] { return drawFaceplate (unit, faces); } });

    for (auto& job : jobs)
        if (! writePng (job.draw(), out.getChildFile (job.file)))
        {
            std::fprintf (stderr, "could not write %s\n", job.file.toRawUTF8());
            ++failed;
        }
    return failed == 0 ? 0 : 1;
}
