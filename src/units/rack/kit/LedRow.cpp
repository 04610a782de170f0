/*
 * Drives an LED bar from a stream of levels. setLevel clamps the input, lifts displayed and peak
 * at once and wakes the timer. Each timer tick runs decayStep, which lowers displayed toward level
 * and, once the hold count runs out, lowers peak toward displayed. A tick repaints only when those
 * two differ from the values last shown, and the timer stops after a tick in which decayStep moved
 * nothing. paint draws the dark slot, then asks ledColour and ledBrightness for each LED, mapping
 * the drawn position to a step so that a row filled from its far end runs in reverse.
 */
#include "units/rack/kit/LedRow.h"

#include "units/rack/kit/ControlPainters.h"

#include <cmath>

namespace vxui
{
    LedRow::LedRow()
    {
        // The row only displays; clicks fall through to whatever lies beneath it.
        setInterceptsMouseClicks (false, false);
    }

    LedRow::~LedRow()
    {
        // The timer is stopped before the component's members go away.
        stopTimer();
    }

    void LedRow::setLevel (float value)
    {
        // A negative range counts as zero, so every level then clamps to 0. With range 26, an
        // input of 30 becomes 26 and NaN becomes 0.
        const float top = juce::jmax (0.0f, range);
        level = std::isfinite (value) ? juce::jlimit (0.0f, top, value) : 0.0f;
        // Rises show at once; falls are left to decayStep.
        if (level > displayed)
            displayed = level;
        // a zero level holds nothing: restarting the hold there would keep a silent row ticking
        if (level >= peak && level > 0.0f)
        {
            // Because the test is >=, a level equal to the held peak restarts the hold, so a
            // steady top level keeps its marker lit.
            peak = level;
            holdTicks = holdTickCount;
        }
        // Every call wakes the timer; decayStep's false result lets the timer stop itself again.
        if (! isTimerRunning())
            startTimer (frameIntervalMs);
    }

    void LedRow::setFromLeft (bool shouldFillFromLeft)
    {
        fromLeft = shouldFillFromLeft;
        repaint();
    }

    void LedRow::setRange (float newRange, int newCount)
    {
        // Neither value is checked and level is not clamped again; ledBrightness treats a range or
        // count of zero or less as all dark.
        range = newRange;
        count = newCount;
        repaint();
    }

    bool LedRow::decayStep()
    {
        bool changed = false;
        if (displayed > level)
        {
            // The bar falls range/60 per tick: with range 26 that is about 0.43 dB every 33 ms, so
            // a fall across the full row takes 60 ticks, about two seconds.
            displayed = juce::jmax (level, displayed - range / 60.0f);
            changed = true;
        }
        // The peak waits holdTickCount ticks (18 × 33 ms, about 0.6 s) before it falls; the
        // countdown counts as a change so that the timer keeps running through the hold.
        if (holdTicks > 0)
        {
            --holdTicks;
            changed = true;
        }
        else if (peak > displayed)
        {
            // The peak falls faster than the bar (range/22 per tick) but never below it, so the
            // marker sinks into the bar.
            peak = juce::jmax (displayed, peak - range / 22.0f);
            changed = true;
        }
        return changed;
    }

    void LedRow::timerCallback()
    {
        const bool changed = decayStep();
        // This compares with what was last shown rather than using changed, so ticks that only
        // count down the hold cost no repaint.
        if (displayed != shownDisplayed || peak != shownPeak)
        {
            shownDisplayed = displayed;
            shownPeak = peak;
            repaint();
        }
        // The timer stops only after a tick in which nothing was left to move.
        if (! changed)
            stopTimer();
    }

    juce::Colour LedRow::ledColour (int step, int n)
    {
        // a single LED has no position along a row: it counts as the first
        const float position = n > 1 ? (float) step / (float) (n - 1) : 0.0f;
        // With 13 LEDs, step 10 sits at 10/12 ≈ 0.83 and takes the top colour. Steps 7 to 9 (0.58
        // to 0.75) take the middle colour. Step 6 sits at exactly 0.5, which is not above 0.5, so
        // it stays in the bottom colour.
        if (position > 0.78f)
            return juce::Colour (0xffff3b30);
        if (position > 0.5f)
            return juce::Colour (0xffffcc00);
        return juce::Colour (0xff34c759);
    }

    float LedRow::ledBrightness (int step) const
    {
        // no range, nothing to show (and nothing to divide by)
        if (! (range > 0.0f) || count <= 0)
            return 0.0f;
        const float n = (float) count;
        // A step is lit when the bar covers more than step LEDs. With range 26, 13 LEDs and
        // displayed at 7, the bar covers 3.5 LEDs, so steps 0 to 3 light.
        if (displayed / range * n > (float) step)
            return 1.0f;
        // The held peak dims only the one LED whose span holds the peak's end: a peak of 11 maps
        // to 5.5 LEDs, so step 5 gets 0.55. A step the bar already lights has returned 1 above.
        const float held = peak / range * n;
        if ((float) step < held && held <= (float) step + 1.0f)
            return 0.55f;
        return 0.0f;
    }

    void LedRow::paint (juce::Graphics& g)
    {
        const int n = count;
        const float w = (float) getWidth(), h = (float) getHeight();
        const float length = vertical ? h : w;
        const float slotColourAlpha = (float) 0xd9 / 255.0f;
        // The gap is 22 % of one LED's share of the length, but at least 1.5 px. A 130 px row of
        // 13 gives a gap of 2.2 and LEDs (130 − 12 × 2.2) / 13 ≈ 7.97 px long.
        const float gap = n > 0 ? juce::jmax (1.5f, 0.22f * length / (float) n) : 1.5f;
        const float ledLength = n > 0 ? (length - (float) (n - 1) * gap) / (float) n : 0.0f;

        // The slot reaches 2 px past the bounds on every side; a horizontal slot is at most 9 px
        // thick and centred.
        g.setColour (juce::Colours::black.withAlpha (slotColourAlpha));
        if (vertical)
        {
            const float t = w;
            g.fillRoundedRectangle (w / 2.0f - t / 2.0f - 2.0f, -2.0f, t + 4.0f, h + 4.0f, 2.5f);
        }
        else
        {
            const float t = juce::jmin (9.0f, h);
            g.fillRoundedRectangle (-2.0f, h / 2.0f - t / 2.0f - 2.0f, w + 4.0f, t + 4.0f, 2.5f);
        }

        // The empty slot is still drawn when there are no LEDs or no room for them.
        if (n <= 0 || ledLength <= 0.0f)
            return;

        for (int i = 0; i < n; ++i)
        {
            // i counts from the left, or from the bottom when vertical; step counts from where the
            // fill starts, so without fromLeft step 0 is the rightmost LED.
            const int step = fromLeft ? i : n - 1 - i;
            const float along = (float) i * (ledLength + gap);
            juce::Rectangle<float> r;
            if (vertical)
                r = { w / 2.0f - w / 2.0f, h - along - ledLength, w, ledLength };
            else
            {
                const float t = juce::jmin (9.0f, h);
                r = { along, h / 2.0f - t / 2.0f, ledLength, t };
            }
            paintLed (g, r, ledColour (step, n), ledBrightness (step));
        }
    }
}
