/*
 * A clickable key drawn by paintKeyPlate from its text, lamp colour and the lit, hover and pressed
 * flags; the mouse handlers keep hover and pressed current, and mouseUp decides whether a press
 * was a click.
 */
#include "units/rack/kit/VxLampButton.h"

#include "units/rack/kit/ControlPainters.h"

namespace vxui
{
    VxLampButton::VxLampButton (const juce::String& buttonText, juce::Colour colour)
        : text (buttonText), lampColour (colour)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    VxLampButton::~VxLampButton() = default;

    void VxLampButton::setLit (bool shouldBeLit)
    {
        // Repaints only when the flag actually changes.
        if (shouldBeLit == lit)
            return;
        lit = shouldBeLit;
        repaint();
    }

    void VxLampButton::mouseEnter (const juce::MouseEvent&)
    {
        hover = true;
        repaint();
    }

    void VxLampButton::mouseExit (const juce::MouseEvent&)
    {
        hover = false;
        // Leaving the key clears pressed, so a later mouseUp never counts as a click.
        pressed = false;
        repaint();
    }

    void VxLampButton::mouseDown (const juce::MouseEvent&)
    {
        pressed = true;
        repaint();
    }

    void VxLampButton::mouseUp (const juce::MouseEvent& e)
    {
        const auto p = e.getPosition();
        // A click needs a press that began on this key, a release inside its local bounds and an
        // enabled key.
        const bool click = pressed && p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight() && isEnabled();
        pressed = false;
        repaint();
        // last: the callback may change or even delete this key
        if (click && onClick != nullptr)
            onClick();
    }

    void VxLampButton::paint (juce::Graphics& g)
    {
        const bool enabled = isEnabled();
        // A disabled key draws its whole plate through a layer at 45% opacity.
        if (! enabled)
            g.beginTransparencyLayer (0.45f);
        paintKeyPlate (g, { 1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f }, lampColour,
                       lit, hover, pressed, text);
        if (! enabled)
            g.endTransparencyLayer();
    }
}
