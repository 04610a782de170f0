#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The vertical level fader: 0..1, unity at 0.8 (also the double-click value). Drawn by
// OrvoLookAndFeel::drawLinearSlider.
class Fader : public juce::Slider
{
public:
    Fader();
    ~Fader() override = default;

    static constexpr double unity = 0.8;
};
