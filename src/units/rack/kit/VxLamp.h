#pragma once
// A jewel indicator lamp. Its owner lights it from its meters (setLamp, or the fields followed
// by a repaint).
#include <juce_gui_basics/juce_gui_basics.h>

namespace vxui
{
    class VxLamp : public juce::Component
    {
    public:
        VxLamp() = default;

        // Stores both and repaints only when either changed.
        void setLamp (juce::Colour, bool lit);

        void paint (juce::Graphics&) override;

        juce::Colour colour { 0xffe53935 };
        bool lit = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxLamp)
    };
}
