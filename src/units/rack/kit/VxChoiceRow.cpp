/*
 * Binds a row of segment buttons to a choice parameter through a ParameterAttachment. Parameter
 * changes arrive in the attachment callback and set the selected index. A press and release on the
 * same segment sends that index back to the parameter. resized builds the segment rectangles that
 * segmentAt, paint and the mouse handlers all read, so before it runs the row has no segments and
 * takes no clicks.
 */
#include "units/rack/kit/VxChoiceRow.h"

#include "units/rack/kit/ControlPainters.h"

#include <cmath>

namespace vxui
{
    VxChoiceRow::VxChoiceRow (juce::RangedAudioParameter* parameter, const juce::StringArray& itemTexts,
                              juce::Colour accent, int alert)
        : items (itemTexts), accentColour (accent), alertIndex (alert),
          attachment (*parameter, [this] (float value)
                      {
                          // The callback receives the parameter's own value rather than 0–1, and
                          // rounding turns it into an item index.
                          const int index = (int) std::round (value);
                          if (index != selected)
                          {
                              selected = index;
                              repaint();
                          }
                      }, nullptr)
    {
        // Pushes the current parameter value through the callback so selected matches it from the
        // start instead of staying at 0.
        attachment.sendInitialUpdate();
    }

    VxChoiceRow::~VxChoiceRow() = default;

    void VxChoiceRow::resized()
    {
        segments.clearQuick();
        const int n = items.size();
        if (n == 0)
            return;

        const int gap = segmentGap;
        // Example: 300 wide, 4 items, gap 6 gives (300 - 18) / 4 = 70, capped at maxSegmentWidth
        // 52. Segments are never narrower than 10, even if the row then overflows.
        const int width = juce::jmax (10, juce::jmin (maxSegmentWidth, (getWidth() - gap * (n - 1)) / n));
        // Centres the whole run. With the numbers above the run is 4 × 52 + 18 = 226 wide, so x
        // starts at 150 - 113 = 37.
        int x = getWidth() / 2 - (gap * (n - 1) + n * width) / 2;
        for (int i = 0; i < n; ++i, x += width + gap)
            segments.add ({ x, 0, width, getHeight() });
    }

    int VxChoiceRow::segmentAt (juce::Point<int> p) const
    {
        // Each hit area is widened by half a gap on both sides, so a click in a gap counts for a
        // neighbour; the first match wins.
        const float half = (float) segmentGap / 2.0f;
        for (int i = 0; i < segments.size(); ++i)
            if (segments[i].toFloat().expanded (half, 0.0f).contains (p.toFloat()))
                return i;
        return -1;
    }

    void VxChoiceRow::mouseMove (const juce::MouseEvent& e)
    {
        const int hit = segmentAt (e.getPosition());
        if (hit != hoverIndex)
        {
            hoverIndex = hit;
            repaint();
        }
    }

    void VxChoiceRow::mouseExit (const juce::MouseEvent&)
    {
        // Leaving the row cancels a press, so a release outside it never selects anything.
        hoverIndex = pressedIndex = -1;
        repaint();
    }

    void VxChoiceRow::mouseDown (const juce::MouseEvent& e)
    {
        pressedIndex = segmentAt (e.getPosition());
        repaint();
    }

    void VxChoiceRow::mouseUp (const juce::MouseEvent& e)
    {
        const int hit = segmentAt (e.getPosition());
        // Selects only when the press and the release land on the same segment while the row is
        // enabled. The index is sent as the value.
        if (hit >= 0 && hit == pressedIndex && isEnabled())
            attachment.setValueAsCompleteGesture ((float) hit);
        pressedIndex = -1;
        repaint();
    }

    juce::String VxChoiceRow::getTooltip()
    {
        return juce::SettableTooltipClient::getTooltip();
    }

    void VxChoiceRow::paint (juce::Graphics& g)
    {
        const bool enabled = isEnabled();
        // A disabled row is drawn through a transparency layer at 45% opacity, closed again after
        // the loop.
        if (! enabled)
            g.beginTransparencyLayer (0.45f);
        for (int i = 0; i < segments.size(); ++i)
        {
            const auto r = segments[i].toFloat();
            // Each plate is inset by half a pixel on every side, and its size is clamped at zero
            // for tiny segments.
            paintKeyPlate (g, { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) },
                           i == alertIndex ? juce::Colour (alertArgb) : accentColour,
                           i == selected, i == hoverIndex, i == pressedIndex, items[i]);
        }
        if (! enabled)
            g.endTransparencyLayer();
    }
}
