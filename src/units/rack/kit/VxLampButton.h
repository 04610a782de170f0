#pragma once
// A lit key that runs a callback (the Brisalo editor's NIGHT key). Its owner sets the lit flag
// (setLit, or the field followed by a repaint).
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vxui
{
    class VxLampButton : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        VxLampButton (const juce::String& text, juce::Colour lampColour);
        ~VxLampButton() override;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        // Stores the flag and repaints when it changed.
        void setLit (bool);

        std::function<void()> onClick;
        juce::String text;
        juce::Colour lampColour;
        bool lit = false;

        bool isHovered() const noexcept { return hover; }
        bool isPressed() const noexcept { return pressed; }

    private:
        bool hover = false, pressed = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxLampButton)
    };
}
