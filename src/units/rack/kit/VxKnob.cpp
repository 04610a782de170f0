/*
 * Wraps a rotary juce::Slider that is attached to a parameter inside a component that paints the
 * whole knob itself: label, optional scale, knob face, hover ring and value readout. The slider
 * covers only the knob and handles the mouse. Its callbacks set targetValue (0–1), dragging and
 * lightTicks, and start the shared frame timer. Each tick eases displayValue towards the target
 * and hover towards 1 or 0, counts lightTicks down and repaints. The timer stops once everything
 * has settled and no drag is under way, and paint draws only these animated values.
 */
#include "units/rack/kit/VxKnob.h"

#include "units/rack/kit/ControlPainters.h"
#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPanel.h"

#include <cmath>

namespace vxui
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;
        // The sweep runs clockwise from 225° past the top round to 135°, which is 1.5π or 270°;
        // paint maps 0–1 across it.
        constexpr float startAngle = 1.25f * pi, endAngle = 2.75f * pi;
    }

    //==============================================================================
    VxKnob::KnobSlider::KnobSlider (VxKnob& owner) : knob (owner) {}
    VxKnob::KnobSlider::~KnobSlider() = default;

    void VxKnob::KnobSlider::mouseEnter (const juce::MouseEvent& e)
    {
        juce::Slider::mouseEnter (e);
        mouseInside = true;
        // Starts the frames so the hover ring fades in. The timer callback stops them again once
        // hover has settled.
        knob.startTimer (frameIntervalMs);
    }

    void VxKnob::KnobSlider::mouseExit (const juce::MouseEvent& e)
    {
        juce::Slider::mouseExit (e);
        mouseInside = false;
        knob.startTimer (frameIntervalMs);
    }

    void VxKnob::KnobSlider::mouseDoubleClick (const juce::MouseEvent& e)
    {
        if (isEnabled())
            juce::Slider::mouseDoubleClick (e);   // back to the parameter's default, through the attachment
        // Keeps the value readout up for 45 timer ticks after a double-click, whether or not it
        // changed anything.
        knob.lightTicks = 45;
        knob.startTimer (frameIntervalMs);
    }

    void VxKnob::KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        juce::Slider::mouseWheelMove (e, wheel);  // the parent's when disabled or unused
        // A wheel turn also keeps the readout up for 45 ticks.
        knob.lightTicks = 45;
        knob.startTimer (frameIntervalMs);
    }

    //==============================================================================
    VxKnob::VxKnob (juce::RangedAudioParameter* p, const juce::String& labelText, int knobStyle, const juce::String& suffixText)
        : parameter (p), label (labelText), suffix (suffixText), style (knobStyle)
    {
        jassert (parameter != nullptr);

        slider = std::make_unique<KnobSlider> (*this);
        slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With stopAtEnd true, a drag stops at either end of the sweep instead of wrapping round.
        slider->setRotaryParameters (startAngle, endAngle, true);
        slider->setScrollWheelEnabled (true);
        // 200 pixels of drag cover the full range.
        slider->setMouseDragSensitivity (200);
        slider->setVelocityBasedMode (false);
        slider->setWantsKeyboardFocus (false);
        slider->setMouseClickGrabsKeyboardFocus (false);
        slider->setOpaque (false);
        slider->setTitle (label);
        addAndMakeVisible (*slider);

        slider->onValueChange = [this]
        {
            targetValue = positionOfSliderValue();
            // A negative displayValue is taken as nothing shown yet, so the display jumps to the
            // target instead of easing in.
            if (displayValue < 0.0f)
                displayValue = targetValue;
            startTimer (frameIntervalMs);
        };
        slider->onDragStart = [this]
        {
            dragging = true;
            startTimer (frameIntervalMs);
            repaint();
        };
        slider->onDragEnd = [this]
        {
            dragging = false;
            // The readout lingers for 24 ticks after a drag ends.
            lightTicks = 24;
            startTimer (frameIntervalMs);
        };

        if (parameter != nullptr)
            attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, *slider, nullptr);

        // The attachment has already put the parameter's value into the slider, so the display
        // starts there without animating.
        displayValue = targetValue = positionOfSliderValue();
        setDiameter (60);
    }

    VxKnob::~VxKnob()
    {
        // The attachment is released before the slider it refers to, and the timer is stopped
        // before either goes.
        stopTimer();
        attachment.reset();
        slider.reset();
    }

    float VxKnob::positionOfSliderValue() const
    {
        if (parameter == nullptr)
            return 0.0f;
        // The slider holds the value in parameter units; the parameter's range maps it to 0–1.
        return parameter->getNormalisableRange().convertTo0to1 ((float) slider->getValue());
    }

    //==============================================================================
    float VxKnob::getScaleLabelSize() const
    {
        // Example: diameter 60 gives 7.8; 40 is clamped up to 7.5 and 100 down to 10.5.
        return juce::jlimit (7.5f, 10.5f, 0.13f * (float) diameter);
    }

    float VxKnob::getDialRadius() const
    {
        // Example: diameter 60 with the scale shown gives 37.2 + 1.75 × 7.8 = 50.85; without the
        // scale it gives 39.2.
        return 0.62f * (float) diameter + (showScale ? 1.75f * getScaleLabelSize() : 2.0f);
    }

    juce::Point<float> VxKnob::getDialCentre() const
    {
        // The top 16 pixels are kept for the label row, which is drawn 15 high.
        return { (float) getWidth() / 2.0f, getDialRadius() + 16.0f };
    }

    void VxKnob::setDiameter (int d)
    {
        // Any diameter under 25 becomes 24.
        diameter = d < 25 ? 24 : d;
        const float R = getDialRadius(), s = getScaleLabelSize();
        // Example: diameter 60 with the scale gives R 50.85 and s 7.8, so the component is
        // round(114.18) = 114 wide and round(101.7) + 17 = 119 high.
        setSize ((int) std::round (2.0f * R + 1.6f * s), (int) std::round (2.0f * R) + 17);
    }

    void VxKnob::placeCentred (juce::Rectangle<int> area, int d)
    {
        setDiameter (d);
        setTopLeftPosition (area.getX() + area.getWidth() / 2 - getWidth() / 2,
                            area.getY() + area.getHeight() / 2 - getHeight() / 2);
    }

    void VxKnob::setAccentColour (juce::Colour c)
    {
        accentColour = c;
        repaint();
    }

    void VxKnob::setTooltip (const juce::String& text)
    {
        slider->setTooltip (text);
    }

    void VxKnob::resized()
    {
        // The slider is a square 1.12 times the diameter, centred on the same point that
        // getDialCentre returns.
        const int side = (int) std::round (1.12f * (float) diameter);
        slider->setBounds ((int) std::round ((float) getWidth() / 2.0f - (float) side / 2.0f),
                           (int) std::round (getDialRadius() + 16.0f - (float) side / 2.0f), side, side);
    }

    //==============================================================================
    juce::String VxKnob::scaleLabelFromText (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto kept = trimmed.retainCharacters ("+-.0123456789");

        // Takes the numeric branch only if something remains beyond a lone sign or point.
        if (kept.isNotEmpty() && kept != "." && kept != "-" && kept != "+")
        {
            const double f = kept.getDoubleValue();
            const double whole = std::round (f);
            juce::String result;
            // Examples: "12.3 dB" gives "12", "0.98" gives "1", "2.5 kHz" gives "2.5k" and "+6 dB"
            // gives "+6".
            if (std::abs (f) >= 10.0 || std::abs (f - whole) <= 0.05)
                result = juce::String ((juce::int64) whole);
            else
                result = juce::String (f, 1);
            if (kept.startsWithChar ('+') && f > 0.0)
                result = "+" + result;
            if (trimmed.containsIgnoreCase ("khz"))
                result << "k";
            return result;
        }

        const int space = trimmed.indexOfChar (' ');
        // Text without a number keeps its first word, cut to three characters and upper-cased;
        // "Low Cut" gives "LOW".
        return (space >= 0 ? trimmed.substring (0, space) : trimmed).substring (0, 3).toUpperCase();
    }

    juce::StringArray VxKnob::getScaleLabels() const
    {
        juce::StringArray labels;
        if (parameter == nullptr)
            return labels;

        // Diameters up to 41 get only three labels, at both ends and the middle.
        const int n = diameter > 41 ? scaleCount : 3;
        for (int i = 0; i < n; ++i)
        {
            // a single label stands for the middle of the sweep, where the scale painter puts it
            const float position = n > 1 ? (float) i / (float) (n - 1) : 0.5f;
            labels.add (scaleLabelFromText (parameter->getText (position, 0)));
        }
        return labels;
    }

    juce::String VxKnob::getValueText() const
    {
        if (parameter == nullptr)
            return {};
        // The target is clamped so the text always comes from within the range.
        auto text = parameter->getText (juce::jlimit (0.0f, 1.0f, targetValue), 0);
        // The suffix is added only when the text does not already contain it, ignoring case.
        if (suffix.isNotEmpty() && ! text.containsIgnoreCase (suffix))
            text << " " << suffix;
        return text;
    }

    bool VxKnob::readoutShown() const
    {
        // The readout shows during a drag, while lightTicks remain, or once hover is more than 0.6
        // in with the pointer over the slider.
        return dragging || lightTicks > 0 || (hover > 0.6f && slider->isMouseInside());
    }

    //==============================================================================
    void VxKnob::timerCallback()
    {
        bool valueMoving = false;
        if (std::abs (targetValue - displayValue) > 0.0005f)
        {
            // Closes 45% of the remaining gap each tick (a gap of 0.2 becomes 0.11), and snaps to
            // the target once within 0.0005.
            displayValue += 0.45f * (targetValue - displayValue);
            valueMoving = true;
        }
        else
        {
            displayValue = targetValue;
        }

        const float goal = (dragging || slider->isMouseInside()) ? 1.0f : 0.0f;
        bool hoverSettled = false;
        // Hover eases 25% of the way per tick and snaps once within 0.01.
        if (std::abs (hover - goal) > 0.01f)
            hover += 0.25f * (goal - hover);
        else
        {
            hover = goal;
            hoverSettled = true;
        }

        bool keepRunning;
        if (lightTicks > 0)
        {
            --lightTicks;
            keepRunning = true;
        }
        else
        {
            // With no light ticks left, the timer runs on while hover is unsettled or the value is
            // still moving.
            keepRunning = ! hoverSettled || valueMoving;
        }

        repaint();
        // A drag keeps the timer running even when everything has settled.
        if (! keepRunning && ! dragging)
            stopTimer();
    }

    void VxKnob::paint (juce::Graphics& g)
    {
        const float f = isEnabled() ? 1.0f : 0.45f;
        // The display is capped at 1. A negative one falls back to the target, or to 0 if that is
        // negative too.
        const float v = displayValue >= 0.0f ? juce::jmin (displayValue, 1.0f)
                                              : (targetValue >= 0.0f ? targetValue : 0.0f);
        // Example: v 0.5 gives 1.25π + 0.75π = 2π, so the pointer stands straight up.
        const float angle = startAngle + 1.5f * pi * v;

        const auto& palette = rackPaletteOf (*this);
        const bool light = isLightGround (palette);
        // A disabled knob fades the legend to 45%.
        const auto legend = (palette.insetSections ? palette.extraColour : palette.legend).withMultipliedAlpha (f);

        const float w = (float) getWidth();
        const auto centre = getDialCentre();
        const float r = (float) diameter / 2.0f;

        drawTrackedText (g, repairDoubleUtf8 (label).toUpperCase(), { 0.0f, 0.0f, w, 15.0f }, legend,
                         condensedLabelFont (11.0f), juce::Justification::centred, light, 0.12f);

        if (showScale)
            paintKnobScale (g, centre, r, startAngle, endAngle, diameter < 42 ? 5 : scaleCount, getScaleLabels(),
                            legend, light, getScaleLabelSize());

        int painterStyle = 2;
        juce::Colour tint = juce::Colours::transparentBlack, accent = palette.accent;
        switch (style)
        {
            // Styles 1 and 3 share one painter style with no accent. Styles 2 and 5 tint with
            // accentColour.
            case 1: case 3: painterStyle = 1; accent = juce::Colours::transparentBlack; break;
            case 2:         painterStyle = 0; tint = accentColour; accent = juce::Colours::transparentBlack; break;
            case 5:         painterStyle = 3; tint = accentColour; accent = juce::Colours::transparentBlack; break;
            default:        break;   // 0, 4 and any other: chrome with the palette's accent
        }
        paintKnob (g, centre, r, angle, painterStyle, tint, accent, f);

        if (hover > 0.01f)
        {
            // The hover ring sits at 1.15 times the radius, at up to 7% alpha scaled by hover,
            // black on a light ground and white otherwise.
            g.setColour ((light ? juce::Colours::black : juce::Colours::white).withAlpha (0.07f * hover));
            g.drawEllipse (centre.x - 1.15f * r, centre.y - 1.15f * r, 2.3f * r, 2.3f * r, 1.5f);
        }

        if (readoutShown())
            paintValueReadout (g, getValueText(), { w / 2.0f, centre.y - r - 6.0f }, w + 30.0f);
    }
}
