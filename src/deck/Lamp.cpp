/*
 * Paints a round lamp centred in the largest square that fits. When lit, a soft radial glow fills
 * the square behind a bright ball with a darker rim. When unlit, it is a dark, vertically shaded
 * ball with a faint rim. Both get a highlight spot, which is much stronger when lit.
 */
#include "deck/Lamp.h"

void Lamp::paint (juce::Graphics& g)
{
    const float d = (float) juce::jmin (getWidth(), getHeight());
    // Below 4 px nothing is drawn.
    if (d < 4.0f)
        return;

    const float sx = ((float) getWidth() - d) / 2.0f, sy = ((float) getHeight() - d) / 2.0f;
    const float q = 0.56f * d;
    // The ball is 56% of the side and is inset 22% on each side, so it sits centred. For example,
    // d = 20 gives an 11.2 px ball placed 4.4 px in.
    const float ix = sx + 0.22f * d, iy = sy + 0.22f * d;

    if (on)
    {
        g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 140), sx + d / 2.0f, sy + d / 2.0f,
                                                 colour.withAlpha ((juce::uint8) 0), sx + d, sy + d / 2.0f, true));
        g.fillRect (sx, sy, d, d);

        g.setGradientFill (juce::ColourGradient (colour.brighter (0.7f), ix + 0.3f * q, iy + 0.3f * q,
                                                 colour, ix + q, iy + q, true));
        g.fillEllipse (ix, iy, q, q);
        g.setColour (colour.darker (0.5f).withAlpha ((juce::uint8) 0x99));
        g.drawEllipse (ix, iy, q, q, 1.0f);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4744), 0.0f, iy,
                                                 juce::Colour (0xff2e2b28), 0.0f, iy + q, false));
        g.fillEllipse (ix, iy, q, q);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawEllipse (ix, iy, q, q, 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 140 : 20)));
    g.fillEllipse (ix + 0.22f * q, iy + 0.18f * q, 0.36f * q, 0.36f * q);
}
