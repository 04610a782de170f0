/*
 * Builds the Dimension panel: four knobs bound to the processor's parameters, a VU needle driven
 * by the LFO, and a lamp and caption that show whether the processor reports stereo. layoutBand
 * splits the band into a modulation section and an output section, with every cell starting at y
 * 78. refresh reads the processor's published lfoPhase and stereo flag together with the raw depth
 * and width values.
 */
#include "units/rack/dimension/DimensionEditor.h"

#include "units/rack/dimension/DimensionProcessor.h"

#include <cmath>

namespace vxui::DimensionUnit
{
    namespace
    {
        const RackPalette dimensionPalette { juce::Colour (0xff222e40), juce::Colour (0xff161e2b), juce::Colour (0xff0d121a),
                                             juce::Colour (0xff7f8fae), juce::Colour (sectionShadeArgb), juce::Colour (0xffc9d2e1),
                                             juce::Colour (0xff7f8ba0), juce::Colour (0xffafc3f4), juce::Colour (0xff8ea8f2),
                                             0.05f, false, false };

        const juce::Colour lampColour { 0xff9eb8f2 };

        // A null pointer reads 0, which rests the needle at -10 dB and keeps the lamp off.
        float read (const std::atomic<float>* raw) { return raw != nullptr ? raw->load() : 0.0f; }
    }

    DimensionEditor::DimensionEditor (DimensionProcessor& p)
        : RackUnitEditor (p, "Dimension", juce::String::fromUTF8 ("ANALOG CHORUS \xc2\xb7 TWO VOICES"), dimensionPalette),
          processor (p),
          rawDepth (p.getState().getRawParameterValue ("depth")),
          rawWidth (p.getState().getRawParameterValue ("width")),
          rate (p.getState().getParameter ("rate"), "RATE", 2, {}),
          depth (p.getState().getParameter ("depth"), "DEPTH", 2, {}),
          mix (p.getState().getParameter ("mix"), "MIX", 2, {}),
          width (p.getState().getParameter ("width"), "WIDTH", 2, {}),
          caption ("STEREO SPREAD")
    {
        rate.setAccentColour (juce::Colour (0xff8e9be6));
        depth.setAccentColour (juce::Colour (0xff8e9be6));
        mix.setAccentColour (juce::Colour (0xff9c9ea2));
        width.setAccentColour (juce::Colour (0xff2f6db5));

        rate.setTooltip ("RATE: LFO speed, 0.1 to 4 Hz. Slow = gentle swirl, fast = warble.");
        depth.setTooltip (juce::String::fromUTF8 ("DEPTH: modulation swing, up to \xc2\xb1 10 ms around the 15 ms centre tap. Low = thickening, high = seasick."));
        mix.setTooltip ("MIX: dry / wet. Wet is the two chorus voices; 100 % is half dry plus both voices.");
        width.setTooltip ("WIDTH: spreads voice A left and voice B right. 0 = the phone's mono chorus on both sides; mono-compatible at any setting.");

        meter.setCaption ("LFO");
        meter.setLabel ("MODULATION");
        // -10 dB is the needle's rest position; refresh swings it ±10 dB around that point.
        meter.setLevelDb (-10.0f);
        // The lamp starts off and is set on the first refresh.
        lamp.setLamp (lampColour, false);

        addToPanel ({ &meter, &rate, &depth, &mix, &width, &lamp, &caption }, designWidth, designHeight);
    }

    DimensionEditor::~DimensionEditor() = default;

    void DimensionEditor::layoutBand (juce::Rectangle<int> band)
    {
        const auto sections = splitBand (band, 0, 250);
        const auto modulation = sections.middle, output = sections.right;
        panel.setSections ({ { modulation, "Modulation", true }, { output, "Output", true } });

        // The cells start at y 78 and are the band's height less 32 tall, never negative.
        const int cellHeight = juce::jmax (0, band.getHeight() - 32);
        const int modInner = juce::jmax (0, modulation.getWidth() - 20);
        // Each knob cell is at most 110 wide. Depth takes what remains and is right-aligned, so a
        // narrow section shrinks depth first. For example, an inner width of 150 gives rate 110
        // and depth 40.
        const int rateWidth = juce::jmin (110, modInner);
        const int depthWidth = juce::jmin (110, modInner - rateWidth);
        const juce::Rectangle<int> rateCell (modulation.getX() + 10, 78, rateWidth, cellHeight);
        const juce::Rectangle<int> depthCell (modulation.getX() + 10 + modInner - depthWidth, 78, depthWidth, cellHeight);
        rate.placeCentred (rateCell, 58);
        depth.placeCentred (depthCell, 58);

        // The needle sits in the gap between the two cells, at most 200 by 140 and never larger
        // than the gap.
        const juce::Rectangle<int> between (rateCell.getRight(), 78, juce::jmax (0, depthCell.getX() - rateCell.getRight()), cellHeight);
        meter.setBounds (between.withSizeKeepingCentre (juce::jmin (200, between.getWidth()),
                                                        juce::jmax (0, juce::jmin (140, cellHeight - 4))));

        const int outInner = juce::jmax (0, output.getWidth() - 20);
        const int knobHeight = juce::jmax (0, cellHeight - 24);
        // Mix takes the left half of the inner width and width the rest; for example, 231 splits
        // into 115 and 116. Both cells stop 24 short of the cells' height to leave the lamp row.
        const juce::Rectangle<int> mixCell (output.getX() + 10, 78, outInner / 2, knobHeight);
        const juce::Rectangle<int> widthCell (mixCell.getRight(), 78, outInner - outInner / 2, knobHeight);
        mix.placeCentred (mixCell, 58);
        width.placeCentred (widthCell, 58);

        const int rowY = 78 + knobHeight;
        // The caption starts 40 px left of the output's midpoint. The 16 px lamp sits one pixel to
        // its left and 4 px down, centring it on the 24 px row.
        const int captionX = output.getX() + 10 + juce::jmin (outInner, outInner / 2 - 40);
        caption.setBounds (captionX, rowY, 130, 24);
        lamp.setBounds (captionX - 1 - 16, rowY + 4, 16, 16);
    }

    void DimensionEditor::refresh()
    {
        // sin of the phase times depth gives -1..1, which maps to -20..0 dB. Depth 0 leaves the
        // needle at -10 dB, and full depth swings it across the whole scale.
        const float b = std::sin (processor.lfoPhase.load()) * read (rawDepth);
        meter.setLevelDb (juce::jlimit (-1.0f, 1.0f, b) * 10.0f - 10.0f);

        const bool isStereo = processor.stereo.load();
        // The lamp is lit only in stereo and with width above 0.005.
        lamp.setLamp (lampColour, isStereo && read (rawWidth) > 0.005f);

        // The caption is changed and repainted only when the stereo flag flips. lastStereo starts
        // true to match the caption set in the constructor.
        if (isStereo != lastStereo)
        {
            lastStereo = isStereo;
            caption.setText (isStereo ? juce::String ("STEREO SPREAD") : juce::String::fromUTF8 ("MONO \xc2\xb7 NO SPREAD"));
            caption.repaint();
        }
    }
}
