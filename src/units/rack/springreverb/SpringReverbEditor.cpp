/*
 * Builds the Spring Reverb panel: a tank display in the left section, and three knobs above a
 * caption in the controls section. The constructor binds DWELL, TONE and MIX to their parameters
 * and colours the tank legend with the palette's extra colour. layoutBand places everything from
 * the band's coordinates. refresh turns the processor's published wet peak into the tank display's
 * activity level, rising quickly and falling slowly.
 */
#include "units/rack/springreverb/SpringReverbEditor.h"

#include "units/rack/springreverb/SpringReverbProcessor.h"

namespace vxui::SpringReverbUnit
{
    namespace
    {
        const RackPalette springPalette { juce::Colour (0xff1f1b18), juce::Colour (0xff141110), juce::Colour (0xff0c0a09),
                                          juce::Colour (0xff8a7b6c), juce::Colour (0xffdc7428), juce::Colour (0xffe8dccb),
                                          juce::Colour (0xff9a8b7b), juce::Colour (0xfff08a2c), juce::Colour (0xfff08a2c),
                                          0.05f, false, true, true, juce::Colour (0xff1e1510) };
    }

    SpringReverbEditor::SpringReverbEditor (SpringReverbProcessor& p)
        : RackUnitEditor (p, "Spring Reverb", juce::String::fromUTF8 ("THREE-SPRING TANK \xc2\xb7 DRIP + BOING"), springPalette),
          processor (p),
          dwell (p.getState().getParameter ("dwell"), "DWELL", 4, {}),
          tone (p.getState().getParameter ("tone"), "TONE", 4, {}),
          mix (p.getState().getParameter ("mix"), "MIX", 4, {}),
          tank (juce::String::fromUTF8 ("TYPE 4  \xc2\xb7  THREE SPRING TANK")),
          caption (juce::String::fromUTF8 ("FOUR DAMPED SPRINGS INTO A DISPERSION PAIR  \xc2\xb7  DRIPPY AND BOINGY"))
    {
        tank.setLegendColour (springPalette.extraColour);

        dwell.setTooltip ("DWELL: how long the springs ring. Feedback into the tank, capped so it never runs away.");
        tone.setTooltip ("TONE: damping inside the tank, 1.5 kHz (dark) to 8 kHz (bright).");
        mix.setTooltip ("MIX: dry / wet blend. 0 is untouched, 100 % is tank only.");

        addToPanel ({ &dwell, &tone, &mix, &tank, &caption }, designWidth, designHeight);
    }

    SpringReverbEditor::~SpringReverbEditor() = default;

    void SpringReverbEditor::layoutBand (juce::Rectangle<int> band)
    {
        const auto sections = splitBand (band, 270, 0);
        const auto tankArea = sections.left, controls = sections.middle;
        const int bandY = band.getY(), bandH = band.getHeight();
        panel.setSections ({ { tankArea, "Tank", true }, { controls, "Controls", true } });

        // The tank gets up to 150 px of the band height after 38 px are reserved, 26 of them above
        // it. Any spare height is split evenly above and below so the tank is vertically centred.
        const int space = juce::jmax (0, bandH - 38);
        const int tankHeight = juce::jmin (150, space);
        tank.setBounds (tankArea.getX() + 12, bandY + 26 + (space - tankHeight) / 2,
                        juce::jmax (0, tankArea.getWidth() - 24), tankHeight);

        const int innerWidth = juce::jmax (0, controls.getWidth() - 20);
        // The caption is 16 px tall and sits 10 px above the bottom of the band.
        const int captionY = bandY + bandH - 10 - 16;
        caption.setBounds (controls.getX() + 10, captionY, innerWidth, 16);

        // The three columns are equal widths, and the remainder of the integer division is left
        // unused at the right. For example, 400 px gives 133 px each with 1 px spare.
        const int third = innerWidth / 3;
        // The knob cells start at the fixed y of 78 and end at the top of the caption, and their
        // height never goes negative.
        const int cellHeight = juce::jmax (0, captionY - 78);
        dwell.placeCentred ({ controls.getX() + 10, 78, third, cellHeight }, 60);
        tone.placeCentred ({ controls.getX() + 10 + third, 78, third, cellHeight }, 60);
        mix.placeCentred ({ controls.getX() + 10 + 2 * third, 78, third, cellHeight }, 60);
    }

    void SpringReverbEditor::refresh()
    {
        // The wet peak is scaled by 1.6 and clamped, so a peak of 0.625 or more drives the display
        // fully.
        const float drive = juce::jlimit (0.0f, 1.0f, processor.wetPeak.load() * 1.6f);
        // The display rises by 0.55 of the gap per refresh and falls by 0.1, so bursts show at
        // once and fade over several refreshes. For example, a steady drive of 1 from rest gives
        // 0.55 and then 0.7975.
        smoothedLevel += (drive - smoothedLevel) * (drive > smoothedLevel ? 0.55f : 0.1f);
        tank.setActivity (juce::jlimit (0.0f, 1.0f, smoothedLevel));
    }
}
