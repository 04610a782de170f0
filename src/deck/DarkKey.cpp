/*
 * Draws a dark labelled key in layers: a rounded base (lighter while pressed), an optional inset
 * outline, a faint white wash on hover when not pressed, a red ring for a ringed mark, then the
 * text on top. setText and setMark repaint only when the value changes.
 */
#include "deck/DarkKey.h"
#include "deck/look/DeckPalette.h"

DarkKey::DarkKey (const juce::String& t, juce::Colour colour, juce::Font f, float radius, bool withOutline)
    : juce::Button (t), text (t), textColour (colour), font (std::move (f)), cornerRadius (radius), outlined (withOutline)
{
}

DarkKey::~DarkKey() = default;

void DarkKey::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    repaint();
}

void DarkKey::setMark (Mark newMark)
{
    if (newMark == mark)
        return;
    mark = newMark;
    repaint();
}

void DarkKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight(), r = cornerRadius;

    g.setColour (juce::Colour (down ? 0xff1d1a16 : 0xff0f0d0b));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);

    if (outlined)
    {
        g.setColour (juce::Colour (0xff35302a));
        // The outline is inset 1 px, and its size is clamped so a key under 2 px wide gets no
        // negative rectangle.
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), r, 2.0f);
    }

    if (highlighted && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, r);
    }

    if (mark == Mark::ringed)
    {
        g.setColour (DeckPalette::red);
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), r, 2.0f);
    }

    // Any mark, dimmed or ringed, greys the text.
    g.setColour (mark != Mark::none ? DeckPalette::muted : textColour);
    g.setFont (font);
    // The text is inset 6 px on each side and shortened with an ellipsis when it is too long.
    g.drawText (text, juce::Rectangle<float> (6.0f, 0.0f, juce::jmax (0.0f, w - 12.0f), juce::jmax (0.0f, h)),
                juce::Justification::centred, true);
}
