#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/PaintCache.h"

// One row of the meter's scale.
struct VuScaleRow
{
    float dB;
    float position;      // 0 = -20 dB, 1 = +3 dB
    bool longTick;
    bool shownWhenCompact;
    const char* number;  // empty = no number
};

// The scale table, -20 to +3 dB.
extern const VuScaleRow vuScale[11];

// Needle position for a level in dB (-20 dB and above) through the scale table.
float vuNeedlePosition (float dB);

// Needle direction in radians clockwise from 12 o'clock for a position.
float vuNeedleAngle (float position);

// The deck's needle level meter. No timer: the owner calls setLevel then stepNeedle on each
// deck tick with plain linear peak values.
class VUMeter : public juce::Component
{
public:
    VUMeter() = default;
    ~VUMeter() override = default;

    float needle = 0.0f;   // shown position; down to -0.06 below the scale
    float target = 0.0f;   // position the needle moves toward
    bool compact = false;  // small face: fewer ticks, no numbers, larger caption
    juce::String label;    // text under the face; empty = none

    // Sets the target from a linear peak level (1.0 = 0 dB); no repaint.
    void setLevel (float linearPeak);
    // One ballistics step; repaints when the needle moved.
    void stepNeedle();

    // Levels at or below this (-40 dB) leave the needle at its rest, just below the scale.
    static constexpr float quietestShown = 0.01f;
    static constexpr float restPosition = -0.06f;
    // The last level set is one that leaves the needle at rest, and the needle is there: further
    // steps would not move it until a louder level comes.
    bool isAtRest() const { return level <= quietestShown && needle == target; }

    void paint (juce::Graphics&) override;

private:
    // The part of the meter the needle covers at a position.
    juce::Rectangle<int> needleArea (float position) const;

    // The face with its scale under the needle, and the face's outline and caption over it:
    // painted once per size, look and caption; each frame draws only the needle between them.
    PaintCache faceCache, overlayCache;
    juce::String paintedLabel;   // the caption and look the pictures show
    bool paintedCompact = false;
    float level = 0.0f;   // the last level set

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};
