#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// One animated tape reel. The owner calls setState and advance on each deck tick.
class ReelView : public juce::Component
{
public:
    ReelView() = default;
    ~ReelView() override = default;

    float angle = 0.0f;      // radians, 0 to 2 pi
    bool spinning = false;
    bool recording = false;

    // While spinning: turns 3 degrees (wrapping at 2 pi) and repaints.
    void advance();
    // Stores both and repaints when either differs.
    void setState (bool spinning, bool recording);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelView)
};
