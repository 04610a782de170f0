#pragma once
// The lit two-state key bound to a bool parameter: every unit's "IN"/"OFF" power switch and
// keys such as LISTEN. A click (button up over the key it went down on, while enabled) is one
// complete gesture on the parameter; host automation moves the key.
#include <juce_audio_processors/juce_audio_processors.h>

namespace vxui
{
    class VxToggle : public juce::Component,
                     public juce::SettableTooltipClient
    {
    public:
        VxToggle (juce::RangedAudioParameter* parameter, const juce::String& onText, const juce::String& offText);
        ~VxToggle() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        juce::String onText, offText;

    private:
        juce::ParameterAttachment attachment;

    public:
        juce::Colour lampColour { 0xfff4a63a };   // the lit plate's colour; editors may set their own

        bool isOn() const noexcept { return on; }
        bool isHovered() const noexcept { return hover; }
        bool isPressed() const noexcept { return pressed; }

    private:
        bool on = false, hover = false, pressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxToggle)
    };
}
