/*
 * Paints a jewel lamp as nested circles inside the largest centred square: an optional glow, a
 * metal bezel over a drop shadow, a dark well and a coloured lens with a highlight spot. paint
 * reads colour and lit on every call, so setting the fields and then repainting works as well as
 * setLamp.
 */
#include "units/rack/kit/VxLamp.h"

namespace vxui
{
    void VxLamp::setLamp (juce::Colour newColour, bool shouldBeLit)
    {
        // When neither colour nor state has changed, no repaint is queued, so an owner can feed
        // meter readings every frame cheaply.
        if (newColour == colour && shouldBeLit == lit)
            return;
        colour = newColour;
        lit = shouldBeLit;
        repaint();
    }

    void VxLamp::paint (juce::Graphics& g)
    {
        // Every size below is a fraction of s, the shorter side, so the lamp stays round in any
        // bounds; under 5 px nothing is drawn.
        const float s = (float) juce::jmin (getWidth(), getHeight());
        if (s < 5.0f)
            return;

        const float x0 = ((float) getWidth() - s) / 2.0f, y0 = ((float) getHeight() - s) / 2.0f;
        const float cx = x0 + s / 2.0f, cy = y0 + s / 2.0f;

        if (lit)
        {
            // A radial glow that fades out 0.55·s from the centre, inside an ellipse 1.3·s wide
            // that spills past the square.
            g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0x8c), cx, cy,
                                                     colour.withAlpha ((juce::uint8) 0), cx + 0.55f * s, cy, true));
            g.fillEllipse (cx - 0.65f * s, cy - 0.65f * s, 1.3f * s, 1.3f * s);
        }

        const juce::Rectangle<float> bezel (x0 + 0.08f * s, y0 + 0.08f * s, 0.84f * s, 0.84f * s);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.fillEllipse (bezel.expanded (0.5f).translated (0.0f, 0.8f));

        juce::ColourGradient metal (juce::Colour (0xffe2e1dd), cx - 0.3f * s, cy - 0.35f * s,
                                    juce::Colour (0xff4e4d4a), cx + 0.35f * s, cy + 0.4f * s, true);
        metal.addColour (0.5, juce::Colour (0xff9c9b97));
        g.setGradientFill (metal);
        g.fillEllipse (bezel);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.drawEllipse (bezel, 0.7f);

        g.setColour (juce::Colour (0xff141212));
        g.fillEllipse (x0 + 0.21f * s, y0 + 0.21f * s, 0.58f * s, 0.58f * s);

        const float m = 0.48f * s;
        const juce::Rectangle<float> lens (x0 + 0.26f * s, y0 + 0.26f * s, m, m);
        // Lit gives a radial gradient, bright at the lens's upper left. Unlit gives a vertical
        // linear gradient in much darker shades, where only the y coordinates matter.
        if (lit)
            g.setGradientFill (juce::ColourGradient (colour.brighter (0.8f), lens.getX() + 0.3f * m, lens.getY() + 0.3f * m,
                                                     colour.darker (0.1f), lens.getRight(), lens.getBottom(), true));
        else
            g.setGradientFill (juce::ColourGradient (colour.darker (0.55f).withAlpha ((juce::uint8) 0xe6), 0.0f, lens.getY(),
                                                     colour.darker (0.85f), 0.0f, lens.getBottom(), false));
        g.fillEllipse (lens);

        // The specular spot is stronger when lit.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (lit ? 0x99 : 0x1f)));
        g.fillEllipse (lens.getX() + 0.22f * m, lens.getY() + 0.18f * m, 0.36f * m, 0.36f * m);
    }
}
