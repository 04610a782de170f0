/*
 * Draws the spring tank. paint gets the body geometry for the current size and draws the static
 * body through a cached image. It then strokes three animated springs and a top gloss over that
 * body on every paint. setActivity advances phase and sets level, which set the springs' wobble,
 * colour and coil radius. setLegendColour empties the cached body so that it is rebuilt on the
 * next paint. geometryFor is static, so it can be asked for any size without a component.
 */
#include "units/rack/springreverb/SpringTank.h"

#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPainters.h"

#include <cmath>

namespace vxui::SpringReverbUnit
{
    namespace
    {
        constexpr float twoPi = juce::MathConstants<float>::twoPi;

        // Rows for j = 0, 1 and 2 sit at 27, 50 and 73 % of the inner height; the end-block bars
        // and the springs both use these rows, so they line up.
        float springLineY (const juce::Rectangle<float>& inner, int j)
        {
            return inner.getY() + (0.27f + 0.23f * (float) j) * inner.getHeight();
        }
    }

    SpringTank::SpringTank (const juce::String& legendText)
        : legend (legendText)
    {
        // Clicks on the tank pass through to whatever lies beneath it.
        setInterceptsMouseClicks (false, false);
    }

    SpringTank::~SpringTank() = default;

    void SpringTank::setLegendColour (juce::Colour c)
    {
        legendColour = c;
        cachedBody = {};
        repaint();
    }

    void SpringTank::setActivity (float newLevel)
    {
        // A NaN level is treated as silence, so the arithmetic below never sees NaN.
        level = juce::jlimit (0.0f, 1.0f, std::isnan (newLevel) ? 0.0f : newLevel);
        const bool nowActive = level > 0.004f;
        // While idle and already idle, nothing repaints, so a quiet tank costs no paint work. For
        // example, level 0.5 adds 0.57 to phase on each call.
        if (nowActive || nowActive != active)
        {
            phase += 0.32f + 0.5f * level;
            if (phase > 628.31854f)
                phase -= 628.31854f;
            repaint();
        }
        active = nowActive;
    }

    bool SpringTank::geometryFor (int width, int height, Geometry& geometry)
    {
        const float w = (float) width, h = (float) height;
        // The bottom 13 px are kept for the legend; below 14 px of height the body has no height
        // at all.
        const float bodyHeight = h >= 14.0f ? h - 13.0f : 0.0f;
        geometry.outer = { 1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, bodyHeight - 2.0f) };
        // Example: 200 by 100 gives outer (1, 1, 198, 85) and inset max(3, 5.95) = 5.95, so inner
        // is 186.1 by 73.1.
        geometry.inset = juce::jmax (3.0f, 0.07f * geometry.outer.getHeight());
        geometry.inner = geometry.outer.reduced (geometry.inset);
        // For that example, 0.075 * 186.1 is 13.96, which lies inside 10..18; false means the body
        // is too small, and paint then draws nothing, not even the legend.
        geometry.endMargin = juce::jlimit (10.0f, 18.0f, 0.075f * geometry.inner.getWidth());
        return geometry.inner.getWidth() >= 40.0f && geometry.inner.getHeight() >= 24.0f;
    }

    void SpringTank::paint (juce::Graphics& g)
    {
        Geometry geometry;
        if (! geometryFor (getWidth(), getHeight(), geometry))
            return;

        // The body and legend come from the cached image; the springs are drawn on top of it
        // afresh on each paint.
        paintCachedImage (g, getLocalBounds().toFloat(), false, cachedBody, cachedScale,
                          [this, &geometry] (juce::Graphics& bg) { paintBody (bg, geometry); });
        paintSprings (g, geometry);
    }

    void SpringTank::paintBody (juce::Graphics& g, const Geometry& geometry)
    {
        const auto& outer = geometry.outer;
        const auto& inner = geometry.inner;

        paintDropShadow (g, outer, 6.0f, 0.45f, 4.0f, 2.0f);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff3a3835), outer.getY(),
                                                           juce::Colour (0xff141211), outer.getBottom()));
        g.fillRoundedRectangle (outer, 6.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
        g.drawLine (outer.getX() + 6.0f, outer.getY() + 1.0f, outer.getRight() - 6.0f, outer.getY() + 1.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
        g.drawRoundedRectangle (outer, 6.0f, 1.0f);

        paintMetalStrip (g, inner, juce::Colour (0xff4b4e54), 4.0f);

        const float e = geometry.endMargin;
        // There are two end blocks, one at each end of the inner area, each e - 6 wide, that hold
        // the springs.
        for (float blockX : { inner.getX() + 3.0f, inner.getRight() - e + 3.0f })
        {
            const juce::Rectangle<float> block (blockX, inner.getY() + 6.0f, juce::jmax (0.0f, e - 6.0f),
                                                juce::jmax (0.0f, inner.getHeight() - 12.0f));
            paintDropShadow (g, block, 2.0f, 0.35f, 2.0f, 1.0f);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2e3034), block.getY(),
                                                               juce::Colour (0xff17181b), block.getBottom()));
            g.fillRoundedRectangle (block, 2.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
            g.drawLine (block.getX() + 2.0f, block.getY() + 1.0f, block.getRight() - 2.0f, block.getY() + 1.0f, 1.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
            g.drawRoundedRectangle (block, 2.0f, 1.0f);

            g.setColour (juce::Colour (0xff8e9096));
            const float barWidth = juce::jmax (2.0f, block.getWidth() - 6.0f);
            // Three bars on each block, one on each spring row, where the springs attach.
            for (int j = 0; j < 3; ++j)
                g.fillRect (juce::Rectangle<float> (block.getCentreX() - barWidth / 2.0f, springLineY (inner, j) - 1.0f, barWidth, 2.0f));
        }

        paintRivet (g, { inner.getX() + 5.0f, inner.getY() + 5.0f }, 2.2f, 0.6f);
        paintRivet (g, { inner.getRight() - 5.0f, inner.getY() + 5.0f }, 2.2f, -0.4f);
        paintRivet (g, { inner.getX() + 5.0f, inner.getBottom() - 5.0f }, 2.2f, 1.3f);
        paintRivet (g, { inner.getRight() - 5.0f, inner.getBottom() - 5.0f }, 2.2f, 0.2f);

        // The legend is drawn into the 13 px strip that geometryFor kept clear below the body.
        paintMonoText (g, legend, { 0, getHeight() - 13, getWidth(), 13 }, legendColour, 7.0f,
                       juce::Justification::centred, 0.18f);
    }

    void SpringTank::paintSprings (juce::Graphics& g, const Geometry& geometry)
    {
        const auto& inner = geometry.inner;
        // The saved state is restored at the end of this scope, so the clip does not reach later
        // painting.
        const juce::Graphics::ScopedSaveState save (g);
        juce::Path clip;
        clip.addRoundedRectangle (inner, 4.0f);
        g.reduceClipRegion (clip);

        const float e = geometry.endMargin;
        // Springs span the gap between the end blocks; in the 200 by 100 example, length is 186.1
        // - 27.92 - 2 = 156.18.
        const float xs = inner.getX() + e + 1.0f;
        const float length = inner.getRight() - e - 1.0f - xs;
        // With less than 20 px between the blocks only the gloss is drawn.
        if (length >= 20.0f)
        {
            // The colour moves from the first colour toward the second, reaching halfway at level
            // 1, and the coil radius grows from 2.6 to 3.1.
            const auto metal = juce::Colour (0xffc7c9cd).interpolatedWith (juce::Colour (0xfff56b0f), 0.5f * level);
            const float radius = 2.6f + 0.5f * level;
            for (int j = 0; j < 3; ++j)
            {
                const float yj = springLineY (inner, j);
                // Each spring has a wider pitch than the one before; for 156.18 px the turns are
                // 52, 45 and 40.
                const int turns = (int) std::floor (length / (3.0f + 0.45f * (float) j));
                if (turns <= 0)
                    continue;
                const float wobble = (1.8f + 0.4f * (float) j) * level;
                const float speed = 1.0f + 0.23f * (float) j;

                juce::Path spring;
                // Ten points per turn; p runs linearly from 0 to length, so the last point lands
                // at the far block.
                for (int i = 0; i <= 10 * turns; ++i)
                {
                    const float u = twoPi * (float) i / 10.0f;
                    const float p = u * length / (twoPi * (float) turns);
                    const float x = xs + p + 1.15f * std::cos (u);
                    // The cos term on x and the sin term on y draw the coil; the wobble term is
                    // zero at level 0, and its speed and its +j offset differ per spring, so the
                    // three springs do not move in step.
                    const float y = yj + radius * std::sin (u) + wobble * std::sin (0.075f * p + speed * phase + (float) j);
                    if (i == 0)
                        spring.startNewSubPath (x, y);
                    else
                        spring.lineTo (x, y);
                }

                // A darker, wider stroke shifted 1.2 px down under the metal stroke gives a
                // shadow.
                g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
                g.strokePath (spring, juce::PathStrokeType (1.4f), juce::AffineTransform::translation (0.0f, 1.2f));
                g.setColour (metal);
                g.strokePath (spring, juce::PathStrokeType (1.1f));
            }
        }

        // The gloss is drawn after the springs, so it lies over them across the top 45 % of the
        // inner area.
        const float glossHeight = 0.45f * inner.getHeight();
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha ((juce::uint8) 0x33), inner.getY(),
                                                           juce::Colours::white.withAlpha (0.0f), inner.getY() + glossHeight));
        g.fillRect (inner.withHeight (glossHeight));
    }
}
