/*
 * Builds the gate's rack panel and keeps its indicators in step with the processor. The
 * constructor ties four knobs to the processor's parameters and sets up the reduction meter and
 * the two lamps. layoutBand places them in three sections: threshold, envelope and status. refresh
 * reads the processor's published reduction and open state and updates the meter and lamps.
 */
#include "units/rack/gate/GateEditor.h"

#include "units/rack/gate/GateProcessor.h"

namespace vxui::GateUnit
{
    namespace
    {
        const RackPalette gatePalette { juce::Colour (0xff363c43), juce::Colour (0xff272c31), juce::Colour (0xff16191c),
                                        juce::Colour (0xff8a939c), juce::Colour (sectionShadeArgb), juce::Colour (0xffc8cfd6),
                                        juce::Colour (0xff838c95), juce::Colour (0xffffffff), juce::Colour (0xff3cc46b),
                                        0.05f, false, false, false, juce::Colour (0xffc8cfd6) };

        const juce::Colour openColour { 0xff34c759 };
        const juce::Colour closedColour { 0xffe53935 };
    }

    GateEditor::GateEditor (GateProcessor& p)
        : RackUnitEditor (p, "Gate", juce::String::fromUTF8 ("NOISE GATE \xc2\xb7 VOICE ISOLATION"), gatePalette),
          processor (p),
          meterCaption ("ATTEN"),
          threshold (p.getState().getParameter ("threshold"), "THRESHOLD", 2, {}),
          attack (p.getState().getParameter ("attack"), "ATTACK", 2, {}),
          release (p.getState().getParameter ("release"), "RELEASE", 2, {}),
          range (p.getState().getParameter ("range"), "RANGE", 2, {}),
          openCaption ("OPEN"),
          closedCaption ("CLOSED")
    {
        // Full scale is the deepest possible floor, about 48.9 dB, so a closed gate at maximum
        // range fills the column; jmax keeps the scale at least 1.
        meter.setRange (juce::jmax (1.0f, -gateRangeDb (1.0f)), 13);
        meter.vertical = true;
        meter.setFromLeft (true);
        meter.repaint();

        threshold.setAccentColour (juce::Colour (0xff2e8b57));
        attack.setAccentColour (juce::Colour (0xff9c9ea2));
        release.setAccentColour (juce::Colour (0xff9c9ea2));
        range.setAccentColour (juce::Colour (0xffe2b41f));
        threshold.setTooltip ("THRESHOLD: -70 to -30 dB. The gate opens while the signal peaks above it (the phone's GATE knob).");
        attack.setTooltip ("ATTACK: how fast the gate opens, 0.075 to 30 ms. 12 o'clock = the phone's 1.5 ms.");
        release.setTooltip ("RELEASE: how fast it closes, 5 to 720 ms. 12 o'clock = the phone's 60 ms.");
        range.setTooltip ("RANGE: how far the closed gate ducks, 0 to -49 dB. 12 o'clock = the phone's -24 dB floor.");

        openLamp.setLamp (openColour, true);
        // The lamps start as a freshly prepared gate reports: OPEN lit, CLOSED dark.
        closedLamp.setLamp (closedColour, false);

        addToPanel ({ &meter, &meterCaption, &threshold, &attack, &release, &range, &openLamp, &openCaption, &closedLamp, &closedCaption },
                    designWidth, designHeight);
    }

    GateEditor::~GateEditor() = default;

    void GateEditor::layoutBand (juce::Rectangle<int> band)
    {
        const auto [thresholdArea, envelopeArea, statusArea] = splitBand (band, 170, 130);
        panel.setSections ({ { thresholdArea, "Threshold", true }, { envelopeArea, "Envelope", true }, { statusArea, "Status", true } });

        // Each knob gets its section inset by 8 px, with a further 12 px trimmed from the top.
        const auto knobCell = [] (juce::Rectangle<int> r) { return r.reduced (8).withTrimmedTop (12); };
        threshold.placeCentred (knobCell (thresholdArea), 80);

        auto envelope = knobCell (envelopeArea);
        // Integer thirds: a 301 px envelope cell gives three 100 px cells and leaves 1 px unused.
        const int third = envelope.getWidth() / 3;
        attack.placeCentred (envelope.removeFromLeft (third), 56);
        release.placeCentred (envelope.removeFromLeft (third), 56);
        range.placeCentred (envelope.removeFromLeft (third), 56);

        auto status = statusArea.reduced (10).withTrimmedTop (18);
        // The bottom 54 px hold two 27 px lamp rows; the space above them holds the meter and its
        // caption.
        auto rows = status.removeFromBottom (54);
        const auto placeRow = [] (juce::Rectangle<int> row, VxLamp& lamp, VxCaption& caption)
        {
            // The lamp cell is at most 30 px wide, with a 16 px lamp centred in it; the caption
            // takes the next 60 px.
            const auto cell = row.removeFromLeft (juce::jmin (30, row.getWidth()));
            lamp.setBounds (cell.withSizeKeepingCentre (16, 16));
            caption.setBounds (row.withWidth (60));
        };
        placeRow (rows.removeFromTop (27), openLamp, openCaption);
        placeRow (rows.removeFromTop (27), closedLamp, closedCaption);

        meterCaption.setBounds (status.removeFromBottom (14));
        // A 12 px column centred horizontally and inset 3 px at top and bottom; jmax stops the
        // height going negative in a tiny area.
        meter.setBounds (status.getX() + (status.getWidth() - 12) / 2, status.getY() + 3, 12,
                         juce::jmax (0, status.getHeight() - 6));
    }

    void GateEditor::refresh()
    {
        meter.setLevel (processor.gainReductionDb.load());

        const bool open = processor.gateOpen.load();
        openLamp.setLamp (openColour, open);

        // Keeps CLOSED lit briefly after the gate opens. A closed poll sets the hold to 4 and each
        // open poll counts it down, so the lamp stays on for three more polls and goes dark on the
        // fourth. Both lamps can be lit at once during the hold.
        closedHold = open ? juce::jmax (0, closedHold - 1) : 4;
        closedLamp.setLamp (closedColour, closedHold > 0);
    }
}
