#pragma once
// A bar of LEDs with peak hold: gain reduction (filling from its far end) or level (filling
// from its first LED), as a row or a column. Editors feed it from their refresh; it rises at
// once and falls on its own 33 ms timer, which stops once the display has settled. It repaints
// only when what it shows changed, so a steady or silent feed costs no repaints.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vxui
{
    class LedRow : public juce::Component,
                   private juce::Timer
    {
    public:
        LedRow();
        ~LedRow() override;

        // A level in dB above the bottom of the range, clamped to 0..range (a value that is not a
        // number reads as 0).
        void setLevel (float);
        void setFromLeft (bool);
        void setRange (float range, int count);

        void paint (juce::Graphics&) override;

        // Colour of LED step L of n: red above 78 % of the row, amber above 50 %, else green.
        static juce::Colour ledColour (int step, int count);
        // Brightness of LED step L: 1 lit, 0.55 for the held peak, else 0.
        float ledBrightness (int step) const;

        bool isAnimating() const noexcept { return isTimerRunning(); }
        // One decay step (what the timer does every 33 ms); true when something changed.
        bool decayStep();

        float level = 0.0f;
        float displayed = 0.0f;
        float peak = 0.0f;
        float range = 26.0f;
        int holdTicks = 0;
        int count = 13;
        bool vertical = false;
        bool fromLeft = false;

        static constexpr int holdTickCount = 18;
        static constexpr int frameIntervalMs = 33;

    private:
        float shownDisplayed = -1.0f, shownPeak = -1.0f;   // what the last repaint asked to show

        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedRow)
    };
}
