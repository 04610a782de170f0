/*
 * Builds the Tape Saturator panel. The constructor binds the DRIVE and OUTPUT knobs to the
 * processor's parameters, sets the tooltips, meter captions and unlit lamp, and hands every
 * control to addToPanel with the design size. layoutBand divides the band into a Tape section and
 * an Output section and places the controls inside them. refresh reads drivenPeak to move the
 * meter and to hold the lamp.
 */
#include "units/rack/tapesaturator/TapeSaturatorEditor.h"

#include "units/rack/tapesaturator/TapeSaturatorProcessor.h"

#include <cmath>

namespace vxui::TapeSaturatorUnit
{
    namespace
    {
        const RackPalette tapePalette { juce::Colour (0xff34271f), juce::Colour (0xff211913), juce::Colour (0xff120e0b),
                                        juce::Colour (0xffa88f72), juce::Colour (sectionShadeArgb), juce::Colour (0xffdccab2),
                                        juce::Colour (0xff9c8770), juce::Colour (0xffead9bf), juce::Colour (0xffd99a45),
                                        0.05f, false, false, false, juce::Colour (0xffdccab2) };

        const juce::Colour amber { 0xffffcc00 };
    }

    TapeSaturatorEditor::TapeSaturatorEditor (TapeSaturatorProcessor& p)
        : RackUnitEditor (p, "Tape Saturator", juce::String::fromUTF8 ("RIRI DRIVE \xc2\xb7 HARMONICS"), tapePalette),
          processor (p),
          drive (p.getState().getParameter ("drive"), "DRIVE", 4, {}),
          output (p.getState().getParameter ("output"), "OUTPUT", 4, {}),
          lampCaption ("SATURATION"),
          description (juce::String::fromUTF8 ("WARM ANALOG RIRI DRIVE AND HARMONICS  \xc2\xb7  OUTPUT KEEPS THE LEVEL EVEN"))
    {
        drive.setTooltip ("DRIVE: x1 to x10 into the tape curve and 25 to 100 % of it blended in. More = warmer, fatter, more harmonics.");
        output.setTooltip ("OUTPUT: -12 to +12 dB trim after the curve. Match level with the unit out.");
        meter.setCaption ("SAT");
        meter.setLabel ("RIRI CURVE");
        lamp.setLamp (amber, false);

        addToPanel ({ &drive, &output, &meter, &lamp, &lampCaption, &description }, designWidth, designHeight);
    }

    TapeSaturatorEditor::~TapeSaturatorEditor() = default;

    void TapeSaturatorEditor::layoutBand (juce::Rectangle<int> band)
    {
        const auto sections = splitBand (band, 0, 170);
        const auto tapeArea = sections.middle, outputArea = sections.right;
        panel.setSections ({ { tapeArea, "Tape", true }, { outputArea, "Output", true } });

        // Each section loses 10 px at the sides and bottom and 22 px at the top.
        auto tape = tapeArea.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (22).withTrimmedBottom (10);
        description.setBounds (tape.removeFromBottom (16));
        // The knob takes up to 170 px from the left, and the meter is centred in what is left.
        drive.placeCentred (tape.removeFromLeft (juce::jmin (170, tape.getWidth())), 80);
        // Clamped at 0, so a narrow or short section gives an empty meter rather than a negative
        // size.
        meter.setBounds (tape.withSizeKeepingCentre (juce::jmax (0, juce::jmin (tape.getWidth() - 10, 210)),
                                                     juce::jmax (0, juce::jmin (tape.getHeight() - 4, 140))));

        auto out = outputArea.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (22).withTrimmedBottom (10);
        const auto lampRow = out.removeFromBottom (24);
        output.placeCentred (out, 62);
        // In a row at least 38 px wide, the 18 px lamp cell spans x + 20 to x + 38, and the
        // caption starts at its right edge.
        const int cellEnd = juce::jmin (lampRow.getWidth(), 38);
        const juce::Rectangle<int> cell (lampRow.getX() + cellEnd - 18, lampRow.getY(), 18, 24);
        lamp.setBounds (cell.withSizeKeepingCentre (16, 16));
        lampCaption.setBounds (cell.getRight(), lampRow.getY(), 90, lampRow.getHeight());
    }

    void TapeSaturatorEditor::refresh()
    {
        // Example: a peak of 0.5 shows about -6.0 dB, and anything at or below 0.0001 shows -80
        // dB.
        const float p = processor.drivenPeak.load();
        meter.setLevelDb (p > 0.0001f ? 20.0f * std::log10 (p) : -80.0f);
        // A driven peak of 1 or more keeps the lamp lit for that refresh and the next seven, one
        // count off each time.
        hold = p >= 1.0f ? 8 : juce::jmax (0, hold - 1);
        lamp.setLamp (amber, hold > 0);
    }
}
