#include "units/rack/deess/DeEssEditor.h"

#include "units/rack/deess/DeEssProcessor.h"

namespace vxui::DeEssUnit
{
    namespace
    {
        const RackPalette deEssPalette { juce::Colour (0xffadb9a7), juce::Colour (0xff95a28f), juce::Colour (0xff66735f),
                                         juce::Colour (0xff1e241c), juce::Colour (sectionShadeFaintArgb), juce::Colour (0xff1f251e),
                                         juce::Colour (0xff4e5a4b), juce::Colour (0xff151a14), juce::Colour (0xff2e8e6a),
                                         0.045f, false, false, false, juce::Colour (0xff1f251e) };

        const juce::Colour captionColour { VxCaption::paletteColourArgb };
    }

    DeEssEditor::DeEssEditor (DeEssProcessor& p)
        : VxEditorBase (p, "De-Ess", "SIBILANCE CONTROL", deEssPalette),
          processor (p),
          power (p.getState().getParameter ("in"), "IN", "OFF"),
          meterCaption ("SIBILANCE REDUCTION", captionColour, 7.5f, 0.3f),
          freq (p.getState().getParameter ("freq"), "FREQ", 3, {}),
          amount (p.getState().getParameter ("amount"), "AMOUNT", 3, {}),
          listen (p.getState().getParameter ("listen"), "LISTEN", "LISTEN"),
          keyCaption ("SIDECHAIN", captionColour, 7.5f, 0.3f),
          bandCaption (juce::String::fromUTF8 ("ESS CENTRE 4 \xe2\x80\x93 9 kHz \xc2\xb7 DUCKS THE BAND ABOVE IT"), captionColour, 7.5f, 0.3f)
    {
        meter.setRange (20.0f, 16);
        meter.vertical = false;
        meter.setFromLeft (false);
        meter.repaint();

        freq.setTooltip ("FREQ: where the hiss lives, 4 to 9 kHz. The detector listens around it and only the band above it is ducked.");
        amount.setTooltip (juce::String::fromUTF8 ("AMOUNT: raise until the ess softens \xe2\x80\x94 back off if it sibbits. Up to 90 % of the highs (20 dB) is removed."));
        listen.lampColour = juce::Colour (0xff3fd08a);
        listen.setTooltip (juce::String::fromUTF8 ("LISTEN: solo the sidechain band so you can find the ess. Output only \xe2\x80\x94 the meter keeps running."));

        for (juce::Component* c : std::initializer_list<juce::Component*> { &power, &meter, &meterCaption, &freq, &amount, &listen,
                                                                          &keyCaption, &bandCaption })
            panel.addAndMakeVisible (c);

        setDesignSize (designWidth, designHeight);
    }

    DeEssEditor::~DeEssEditor() = default;

    void DeEssEditor::resized()
    {
        VxEditorBase::resized();
        if (getDesignWidth() <= 0)
            return;

        const int w = panel.getWidth(), h = panel.getHeight();
        const int cheek = panel.getCheekWidth();
        const int x0 = cheek + 14, iw = juce::jmax (0, w - 2 * cheek - 28);
        const int bandY = 56, bandH = juce::jmax (0, h - 70);

        power.setBounds (panel.getPowerSwitchArea());

        const int reductionWidth = juce::jmin (230, iw);
        const juce::Rectangle<int> reduction (x0 + iw - reductionWidth, bandY, reductionWidth, bandH);
        const juce::Rectangle<int> detector (x0, bandY, juce::jmax (0, reduction.getX() - 10 - x0), bandH);
        panel.setSections ({ { detector, "Detector", true }, { reduction, "Reduction", true } });

        auto inner = detector.reduced (10).withTrimmedTop (12);
        bandCaption.setBounds (inner.removeFromBottom (16));
        freq.placeCentred (inner.removeFromLeft (inner.getWidth() / 2), 72);
        amount.placeCentred (inner, 72);

        const auto area = reduction.reduced (14).withTrimmedTop (16);
        const int top = area.getY() + (area.getHeight() - 116) / 2;
        meter.setBounds (area.getX(), top, area.getWidth(), 16);
        meterCaption.setBounds (area.getX(), top + 16, area.getWidth(), 18);
        listen.setBounds (area.getX() + (area.getWidth() - 96) / 2, top + 16 + 52, 96, 30);
        keyCaption.setBounds (area.getX(), top + 16 + 82, area.getWidth(), 18);
    }

    void DeEssEditor::refresh()
    {
        meter.setLevel (processor.reductionDb.load());
    }
}
