/*
 * Draws the same key plate as the lamp button, but its lit state mirrors a parameter through a
 * ParameterAttachment. The callback turns values above 0.5 into on, and a click writes 0 or 1 back
 * as one gesture.
 */
#include "units/rack/kit/VxToggle.h"

#include "units/rack/kit/ControlPainters.h"

namespace vxui
{
    VxToggle::VxToggle (juce::RangedAudioParameter* parameter, const juce::String& onLabel, const juce::String& offLabel)
        : onText (onLabel), offText (offLabel),
          attachment (*parameter, [this] (float value)
                      {
                          // For example 0.3 is off and 1.0 is on; a repaint happens only when the
                          // state flips.
                          const bool nowOn = value > 0.5f;
                          if (nowOn != on)
                          {
                              on = nowOn;
                              repaint();
                          }
                      }, nullptr)
    {
        setTooltip ("Switch the unit in or out of the signal path");
        // Called in the body because the lambda writes on, which is declared after attachment and
        // initialised only after it. This sets on to the parameter's current value before the
        // first paint.
        attachment.sendInitialUpdate();
    }

    VxToggle::~VxToggle() = default;

    void VxToggle::mouseEnter (const juce::MouseEvent&)
    {
        hover = true;
        repaint();
    }

    void VxToggle::mouseExit (const juce::MouseEvent&)
    {
        hover = false;
        pressed = false;
        repaint();
    }

    void VxToggle::mouseDown (const juce::MouseEvent&)
    {
        pressed = true;
        repaint();
    }

    void VxToggle::mouseUp (const juce::MouseEvent& e)
    {
        const auto p = e.getPosition();
        if (pressed && p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight() && isEnabled())
            attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f);
        pressed = false;
        repaint();
    }

    void VxToggle::paint (juce::Graphics& g)
    {
        const bool enabled = isEnabled();
        if (! enabled)
            g.beginTransparencyLayer (0.45f);
        paintKeyPlate (g, { 1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f }, lampColour,
                       on, hover, pressed, on ? onText : offText);
        if (! enabled)
            g.endTransparencyLayer();
    }
}
