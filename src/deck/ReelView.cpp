/*
 * Draws a turning tape reel. The plate, its shadow and its rim are cached whole. Three wound-tape
 * windows and three drive pins are placed by the current angle. The hub is cached by recording
 * state, and an accent glow pulses under it while recording. Each advance call turns the angle by
 * 3 degrees while spinning and, where the view is one to one with its window, repaints only the
 * turning disc. setState stores the spinning and recording flags and repaints only when one of
 * them changes.
 */
#include "deck/ReelView.h"

#include "deck/look/DeckDrawing.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    float rad (float degrees) { return degrees * pi / 180.0f; }

    struct ReelGeometry
    {
        float cx, cy, R;
    };

    // The reel is centred and lifted by 1.5% of the height. Its radius is half the smaller side
    // less 10 px: a 200 x 180 view gives cx 100, cy 87.3, R 80.
    ReelGeometry reelGeometry (float w, float h)
    {
        return { w / 2.0f, h / 2.0f - 0.015f * h, juce::jmin (w, h) / 2.0f - 10.0f };
    }

    // Shadow, plate, its rings and the rim: what does not turn, under the windows.
    void paintPlate (juce::Graphics& g, float cx, float cy, float R)
    {
        // soft shadow
        for (int n = 5; n >= 0; --n)
        {
            // Six shadow discs, drawn from the widest and faintest (n 5, diameter 2.2 R) to the
            // narrowest and darkest (n 0, diameter 2 R, alpha 0.32 / 6). All are offset 0.07 R
            // down.
            const float d = 2.0f * R + 0.04f * (float) n * R;
            g.setColour (juce::Colours::black.withAlpha ((1.0f - (float) n / 6.0f) * 0.32f / 6.0f));
            g.fillEllipse (cx - d / 2.0f, cy + 0.07f * R - d / 2.0f, d, d);
        }

        // plate
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffcfbf9), cx - 0.35f * R, cy - 0.4f * R,
                                                 juce::Colour (0xffe7e5e1), cx + 0.7f * R, cy + 0.8f * R, true));
        g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);

        g.setColour (juce::Colours::black.withAlpha (0.07f));
        g.drawEllipse (cx - 0.6f * R, cy - 0.6f * R, 1.2f * R, 1.2f * R, 1.0f);
        g.setColour (juce::Colours::black.withAlpha (0.05f));
        g.drawEllipse (cx - 0.92f * R, cy - 0.92f * R, 1.84f * R, 1.84f * R, 1.0f);

        // rim
        const juce::PathStrokeType rimStroke (0.035f * R);
        juce::Path lower, upper;
        // Angles run clockwise from 12 o'clock. The dark arc spans the lower half (105..255) and
        // the light arc the upper half (285..435, wrapping past 12). This leaves 30-degree gaps at
        // 3 and 9 o'clock with only the thin outline.
        lower.addCentredArc (cx, cy, R, R, 0.0f, rad (105.0f), rad (255.0f), true);
        upper.addCentredArc (cx, cy, R, R, 0.0f, rad (285.0f), rad (435.0f), true);
        g.setColour (juce::Colours::black.withAlpha (0.14f));
        g.strokePath (lower, rimStroke);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.strokePath (upper, rimStroke);
        g.setColour (juce::Colours::black.withAlpha (0.1f));
        g.drawEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R, 1.0f);
    }

    void paintHub (juce::Graphics& g, float cx, float cy, float hub, bool recording)
    {
        juce::ColourGradient hubFill (juce::Colour (0xfff5f5f2), cx - 0.3f * hub, cy - 0.35f * hub,
                                      juce::Colour (0xff878789), cx + 1.2f * hub, cy + 1.2f * hub, true);
        hubFill.addColour (0.5, juce::Colour (0xffbfbfc4));
        g.setGradientFill (hubFill);
        g.fillEllipse (cx - hub, cy - hub, 2.0f * hub, 2.0f * hub);
        // The ring colour depends on recording, which is why hubCache is keyed on that flag.
        g.setColour (juce::Colour (recording ? 0xffce4a00 : 0xff616369));
        g.drawEllipse (cx - hub, cy - hub, 2.0f * hub, 2.0f * hub, 2.0f);
    }
}

void ReelView::advance()
{
    if (! spinning)
        return;
    // 3 degrees per advance, so 120 advances make a full turn. The angle wraps to stay in [0, 2π).
    angle += pi / 60.0f;
    if (angle >= twoPi)
        angle -= twoPi;

    // Only the windows, the glow, the hub and the pins move: all inside 0.86 R of the centre
    // (plus the windows' outline); the plate's rim and shadow stay as they are.
    const auto [cx, cy, R] = reelGeometry ((float) getWidth(), (float) getHeight());
    // Reels too small to draw, or views that are not one to one, are repainted whole instead of in
    // part.
    if (R < 8.0f || ! PaintCache::isOneToOne (*this))
    {
        repaint();
        return;
    }
    // Reach covers the windows' outer radius 0.86 R, their outline width and a 2 px margin. R 80
    // gives 68.8 + 1.5 + 2 = 72.3. The glow (0.448 R) and the pins fall inside it.
    const float reach = 0.86f * R + juce::jmax (0.016f * R, 1.5f) + 2.0f;
    repaint (juce::Rectangle<float> (cx - reach, cy - reach, 2.0f * reach, 2.0f * reach).getSmallestIntegerContainer());
}

void ReelView::setState (bool shouldSpin, bool isRecording)
{
    // An unchanged state causes no repaint.
    if (shouldSpin == spinning && isRecording == recording)
        return;
    spinning = shouldSpin;
    recording = isRecording;
    repaint();
}

void ReelView::paint (juce::Graphics& g)
{
    const auto [cx, cy, R] = reelGeometry ((float) getWidth(), (float) getHeight());
    if (R < 8.0f)
        return;

    // Key 0 is constant, so the plate is remade only when the area (the view's size) or the
    // backdrop changes.
    plateCache.draw (g, *this, getLocalBounds(), 0, [&, cx = cx, cy = cy, R = R] (juce::Graphics& pg) { paintPlate (pg, cx, cy, R); },
                     backdrop);

    // windows with wound tape
    for (int k = 0; k < 3; ++k)
    {
        // The three windows are 120 degrees apart and turn with the angle.
        const float t = angle + (float) k * twoPi / 3.0f;
        juce::Path window;
        // Each window is a trapezoid between 0.34 R and 0.86 R, spanning 32 degrees at the inner
        // edge and 48 at the outer.
        window.startNewSubPath (pointOnCircle (cx, cy, t - rad (16.0f), 0.34f * R));
        window.lineTo (pointOnCircle (cx, cy, t - rad (24.0f), 0.86f * R));
        window.lineTo (pointOnCircle (cx, cy, t + rad (24.0f), 0.86f * R));
        window.lineTo (pointOnCircle (cx, cy, t + rad (16.0f), 0.34f * R));
        window.closeSubPath();
        g.setColour (juce::Colour (0xff221c17));
        g.fillPath (window);
        g.setColour (juce::Colour (0xff120e0b));
        g.strokePath (window, juce::PathStrokeType (juce::jmax (0.016f * R, 1.5f)));

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 41));
        for (int j = 0; j < 3; ++j)
        {
            // The three tape arcs sit at 0.3, 0.52 and 0.74 of the 0.52 R window depth. For R 80
            // the radii are 39.7, 48.8 and 58.0.
            const float radius = 0.34f * R + (0.3f + 0.22f * (float) j) * 0.52f * R;
            juce::Path arc;   // arcs run clockwise from 12 o'clock, directions here from 3 o'clock
            // Adding π/2 to both ends converts between the two conventions, so each arc spans the
            // window's inner 32 degrees.
            arc.addCentredArc (cx, cy, radius, radius, 0.0f,
                               t - rad (16.0f) + pi / 2.0f, t + rad (16.0f) + pi / 2.0f, true);
            g.strokePath (arc, juce::PathStrokeType (1.2f));
        }
    }

    const float hub = 0.16f * R;

    if (recording)
    {
        const float glow = 2.8f * hub;
        // Glow alpha swings between 0.33 and 0.55, four times per turn of the reel.
        const float a = (0.8f + 0.2f * std::sin (4.0f * angle)) * 0.55f;
        g.setGradientFill (juce::ColourGradient (DeckPalette::accent.withAlpha (a), cx, cy,
                                                 DeckPalette::accent.withAlpha (0.0f), cx + glow, cy, true));
        g.fillEllipse (cx - glow, cy - glow, 2.0f * glow, 2.0f * glow);
    }

    {
        // The hub area grows by 2 px to hold the hub's 2 px outline stroke, then is rounded out to
        // whole pixels for the cache.
        const auto hubArea = juce::Rectangle<float> (cx - hub, cy - hub, 2.0f * hub, 2.0f * hub)
                                 .expanded (2.0f).getSmallestIntegerContainer();
        // Key 1 or 0 makes the cache repaint the hub when recording changes the ring colour.
        hubCache.draw (g, *this, hubArea, recording ? 1u : 0u,
                       [&, cx = cx, cy = cy] (juce::Graphics& hg) { paintHub (hg, cx, cy, hub, recording); });
    }

    // drive pins
    const float a = 0.038f * R;
    for (int k = 0; k < 3; ++k)
    {
        // The pins sit 60, 180 and 300 degrees past the angle on a 0.26 R circle, between the
        // windows.
        const auto p = pointOnCircle (cx, cy, angle + rad (60.0f + 120.0f * (float) k), 0.26f * R);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 51));
        // Each pin is drawn as a shadow offset down by 0.28 of its radius, then the pin, then a
        // small highlight up and to the left.
        g.fillEllipse (p.x - a, p.y - a + 0.28f * a, 2.0f * a, 2.0f * a);
        g.setColour (juce::Colour (0xffb54710));
        g.fillEllipse (p.x - a, p.y - a, 2.0f * a, 2.0f * a);
        const float hr = 0.42f * a;
        g.setColour (juce::Colour (0xffd6662a));
        g.fillEllipse (p.x - 0.25f * a - hr, p.y - 0.3f * a - hr, 2.0f * hr, 2.0f * hr);
    }

    // The accent centre dot is drawn last, on top of the hub.
    const float dot = 0.05f * R;
    g.setColour (DeckPalette::accent);
    g.fillEllipse (cx - dot, cy - dot, 2.0f * dot, 2.0f * dot);
}
