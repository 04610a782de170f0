#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/PaintCache.h"

// One animated tape reel. The owner calls setState and advance on each deck tick.
class ReelView : public juce::Component
{
public:
    ReelView() = default;
    ~ReelView() override = default;

    float angle = 0.0f;      // radians, 0 to 2 pi
    bool spinning = false;
    bool recording = false;
    // The plain colour the parent shows behind the reel (the plate's picture is then made on
    // it); transparent when the parent's background is not plain.
    juce::Colour backdrop;

    // While spinning: turns 3 degrees (wrapping at 2 pi) and repaints the part that turns.
    void advance();
    // Stores both and repaints when either differs.
    void setState (bool spinning, bool recording);

    void paint (juce::Graphics&) override;

private:
    // The plate under the turning windows and the hub over them: each painted once per size.
    PaintCache plateCache, hubCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReelView)
};
