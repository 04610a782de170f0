/*
 * Builds the O'Master panel and drives its meter and clip lamp from the processor's published
 * outputPeak. The constructor binds the three knobs to the "air", "tone" and "wide" parameters and
 * hands every control to addToPanel. layoutBand then places them in the Remaster and Ceiling
 * sections. Each refresh reads the atomic peak once, maps it onto the meter's 40 dB scale and
 * keeps the clip lamp lit for eight refreshes after a near-full-scale peak.
 */
#include "units/rack/omaster/OMasterEditor.h"

#include "units/rack/omaster/OMasterProcessor.h"

#include <cmath>

namespace vxui::OMasterUnit
{
    namespace
    {
        const RackPalette oMasterPalette { juce::Colour (0xffd3c9b6), juce::Colour (0xffbdb19b), juce::Colour (0xff8f8676),
                                           juce::Colour (0xff3a352d), juce::Colour (sectionShadeFaintArgb), juce::Colour (0xff2a2622),
                                           juce::Colour (0xff6d665b), juce::Colour (0xff1e1b17), juce::Colour (0xffd57a26),
                                           0.045f, false, false, false, juce::Colour (0xff2a2622) };

        const juce::Colour clipColour { 0xffe53935 };
    }

    OMasterEditor::OMasterEditor (OMasterProcessor& p)
        : RackUnitEditor (p, "O'Master", juce::String::fromUTF8 ("REMASTER \xc2\xb7 PRESENCE + WIDTH"), oMasterPalette),
          processor (p),
          air (p.getState().getParameter ("air"), "AIR", 2, {}),
          tone (p.getState().getParameter ("tone"), juce::String::fromUTF8 ("WARM \xe2\x86\x94 BRIGHT"), 2, {}),
          wide (p.getState().getParameter ("wide"), "WIDE", 2, {}),
          outCaption ("OUT"),
          clipCaption ("0 dBFS")
    {
        air.setAccentColour (juce::Colour (0xff2f6db5));
        tone.setAccentColour (juce::Colour (0xffe2b41f));
        wide.setAccentColour (juce::Colour (0xff2e8b57));
        air.setTooltip ("AIR: high-shelf presence at 9 kHz, up to about +7 dB of sheen.");
        tone.setTooltip ("WARM / BRIGHT: tilt around 700 Hz. Left = warmer, right = brighter.");
        wide.setTooltip ("WIDE: stereo spread (15 ms tap into the sides). Mono-compatible; 0 = untouched.");

        // The 40 dB span matches refresh, which maps -40 dBFS to 0 and 0 dBFS to 40.
        meter.setRange (40.0f, 13);
        meter.vertical = true;
        meter.setFromLeft (true);
        meter.repaint();
        clipLamp.setLamp (clipColour, false);

        addToPanel ({ &air, &tone, &wide, &meter, &outCaption, &clipLamp, &clipCaption }, designWidth, designHeight);
    }

    OMasterEditor::~OMasterEditor() = default;

    void OMasterEditor::layoutBand (juce::Rectangle<int> band)
    {
        // Only the middle and right areas are used: the middle holds the knobs and the right holds
        // the meter, captions and lamp.
        const auto sections = splitBand (band, 0, 120);
        const auto remaster = sections.middle, ceiling = sections.right;
        panel.setSections ({ { remaster, "Remaster", true }, { ceiling, "Ceiling", true } });

        auto knobs = remaster.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedBottom (10).withTrimmedTop (24);
        // The three columns share the width left after the 10 px side trims, and jmax keeps a
        // narrow band from giving a negative width. For example, a 400 px section gives 126 px per
        // column.
        const int column = juce::jmax (0, (remaster.getWidth() - 20) / 3);
        air.placeCentred (knobs.removeFromLeft (column), 76);
        tone.placeCentred (knobs.removeFromLeft (column), 76);
        wide.placeCentred (knobs.removeFromLeft (column), 76);

        auto inner = ceiling.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedBottom (10).withTrimmedTop (28);
        // The meter zone takes whatever height remains after 60 px are kept below it for the OUT
        // caption, the lamp row and the 0 dBFS caption.
        const auto zone = inner.removeFromTop (juce::jmax (0, inner.getHeight() - 46 - 14));
        // The meter is a 12 px wide column, centred horizontally and inset 3 px at top and bottom,
        // with its height clamped at zero.
        meter.setBounds (zone.getX() + (zone.getWidth() - 12) / 2, zone.getY() + 3, 12, juce::jmax (0, zone.getHeight() - 6));
        outCaption.setBounds (inner.removeFromTop (14));
        clipLamp.setBounds (inner.removeFromTop (26).withSizeKeepingCentre (22, 22));
        clipCaption.setBounds (inner.removeFromTop (16));
    }

    void OMasterEditor::refresh()
    {
        const float p = processor.outputPeak.load();
        // The level is dBFS plus 40, clamped at 0. A peak of 0.1 (-20 dB) reads 20 and a peak of
        // 1.0 reads 40. Peaks at or below 0.0001 read 0 without calling log10.
        meter.setLevel (p > 0.0001f ? juce::jmax (20.0f * std::log10 (p) + 40.0f, 0.0f) : 0.0f);
        // A peak of 0.9995 or more restarts the hold at 8. Otherwise the hold counts down once per
        // refresh and stops at 0, so the lamp stays lit for 8 refreshes after the last such peak.
        hold = p >= 0.9995f ? 8 : juce::jmax (0, hold - 1);
        clipLamp.setLamp (clipColour, hold > 0);
    }
}
