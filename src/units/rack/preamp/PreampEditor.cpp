/*
 * Builds the Preamp panel and turns the processor's published values into the VU meter and the
 * TRANSFORMER lamp. The constructor binds DRIVE, IRON and AIR to their parameters. layoutBand
 * splits the band into Input, Tone and Output sections. refresh scales outputRms to VU, and uses
 * saturationDb with a countdown so the lamp stays lit briefly after saturation stops: amber for
 * mild saturation and red for heavy.
 */
#include "units/rack/preamp/PreampEditor.h"

#include "units/rack/preamp/PreampProcessor.h"

#include <cmath>

namespace vxui::PreampUnit
{
    namespace
    {
        const RackPalette preampPalette { juce::Colour (0xff5b6c80), juce::Colour (0xff46546a), juce::Colour (0xff2b333d),
                                          juce::Colour (0xffaeb8c4), juce::Colour (0x2e000000), juce::Colour (0xffe8ebee),
                                          juce::Colour (0xffafbac6), juce::Colour (0xffffffff), juce::Colour (0xffd33a2c),
                                          0.045f, false, false, false, juce::Colour (0xffe8ebee) };

        const juce::Colour amber { 0xffffcc00 };
        const juce::Colour red { 0xffe53935 };
    }

    PreampEditor::PreampEditor (PreampProcessor& p)
        : RackUnitEditor (p, "Preamp", juce::String::fromUTF8 ("CONSOLE INPUT \xc2\xb7 IRON + AIR"), preampPalette),
          processor (p),
          drive (p.getState().getParameter ("drive"), "DRIVE", 2, {}),
          iron (p.getState().getParameter ("iron"), "IRON", 2, {}),
          air (p.getState().getParameter ("air"), "AIR", 2, {}),
          lampCaption ("TRANSFORMER")
    {
        drive.setAccentColour (juce::Colour (0xffc7342a));
        iron.setAccentColour (juce::Colour (0xff9c9ea2));
        air.setAccentColour (juce::Colour (0xff2f6db5));
        drive.setTooltip (juce::String::fromUTF8 ("DRIVE: input gain into the transformer, 0 to +12 dB. 9\xe2\x80\x93" "11 o'clock = glue; push further for grit."));
        iron.setTooltip ("IRON: low-mid weight (a 200-400 Hz bell) plus harmonic thickness. Chest and body.");
        air.setTooltip ("AIR: musical high shelf above 11 kHz, up to +8 dB. Silky top without harshness.");

        meter.setCaption ("VU");
        meter.setLabel ("0 VU = -18 dBFS");
        lamp.setLamp (amber, false);

        addToPanel ({ &drive, &iron, &air, &meter, &lamp, &lampCaption }, designWidth, designHeight);
    }

    PreampEditor::~PreampEditor() = default;

    void PreampEditor::layoutBand (juce::Rectangle<int> band)
    {
        const auto [input, tone, output] = splitBand (band, 170, 230);
        panel.setSections ({ { input, "Input", true }, { tone, "Tone", true }, { output, "Output", true } });

        // Each knob cell loses 8 px on every side and another 12 px at the top.
        const auto knobCell = [] (juce::Rectangle<int> r) { return r.reduced (8).withTrimmedTop (12); };
        drive.placeCentred (knobCell (input), 80);
        auto toneCells = knobCell (tone);
        // The Tone section holds two 60 px knobs side by side, with IRON in the left half and AIR
        // in the rest.
        iron.placeCentred (toneCells.removeFromLeft (toneCells.getWidth() / 2), 60);
        air.placeCentred (toneCells, 60);

        auto inner = output.reduced (12).withTrimmedTop (14);
        const auto lampRow = inner.removeFromBottom (24);
        // The meter is capped at 200 by 140 px and centred. Its height stays 4 px short of the
        // area and never goes negative.
        meter.setBounds (inner.withSizeKeepingCentre (juce::jmin (200, inner.getWidth()),
                                                      juce::jmax (0, juce::jmin (140, inner.getHeight() - 4))));

        // The lamp cell ends 30 px left of the row's middle and is clamped into the row. For
        // example, a 200 px row gives cellEnd 70, so the lamp spans x+50..x+70 and its caption
        // starts at x+70.
        const int cellEnd = juce::jmax (0, juce::jmin (lampRow.getWidth(), lampRow.getWidth() / 2 - 30));
        const juce::Rectangle<int> cell (lampRow.getX() + cellEnd - 20, lampRow.getY(), 20, lampRow.getHeight());
        lamp.setBounds (cell.withSizeKeepingCentre (18, 18));
        lampCaption.setBounds (cell.getRight(), lampRow.getY(), 100, lampRow.getHeight());
    }

    void PreampEditor::refresh()
    {
        // Dividing by 0.0891 (about -21 dB) makes an RMS of 0.0891 read 0 VU.
        const float level = processor.outputRms.load() / 0.0891f;
        // Silence reads -80 dB without taking log10 of zero.
        meter.setLevelDb (level > 0.0001f ? 20.0f * std::log10 (level) : -80.0f);

        const float s = processor.saturationDb.load();
        // Flattening of 6 dB or more sets the lamp red, and 1 dB or more sets it amber. Either
        // case restarts the 8-refresh hold. Below 1 dB the hold only counts down and hot keeps its
        // last value.
        if (s >= 6.0f)
        {
            hot = true;
            hold = 8;
        }
        else if (s >= 1.0f)
        {
            hot = false;
            hold = 8;
        }
        else if (hold > 0)
        {
            --hold;
        }
        // The lamp is lit while the hold is above zero, so after a hot reading it stays red for
        // the whole countdown.
        lamp.setLamp (hot ? red : amber, hold > 0);
    }
}
