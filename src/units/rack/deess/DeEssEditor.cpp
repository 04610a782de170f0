/*
 * Builds the De-Ess panel on the shared rack editor. The constructor binds the knobs and the
 * toggle to the processor's parameters by id, sets up a horizontal LED meter and hands every
 * control to the panel. layoutBand places the controls in a detector section and a reduction
 * section. refresh copies the processor's published reductionDb onto the meter.
 */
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
    }

    DeEssEditor::DeEssEditor (DeEssProcessor& p)
        : RackUnitEditor (p, "De-Ess", "SIBILANCE CONTROL", deEssPalette),
          processor (p),
          meterCaption ("SIBILANCE REDUCTION"),
          freq (p.getState().getParameter ("freq"), "FREQ", 3, {}),
          amount (p.getState().getParameter ("amount"), "AMOUNT", 3, {}),
          listen (p.getState().getParameter ("listen"), "LISTEN", "LISTEN"),
          keyCaption ("SIDECHAIN"),
          bandCaption (juce::String::fromUTF8 ("ESS CENTRE 4 \xe2\x80\x93 9 kHz \xc2\xb7 DUCKS THE BAND ABOVE IT"))
    {
        // The 20 matches the 20 dB ceiling of the reduction that the DSP reports.
        meter.setRange (20.0f, 16);
        meter.vertical = false;
        meter.setFromLeft (false);
        meter.repaint();

        freq.setTooltip ("FREQ: where the hiss lives, 4 to 9 kHz. The detector listens around it and only the band above it is ducked.");
        amount.setTooltip (juce::String::fromUTF8 ("AMOUNT: raise until the ess softens \xe2\x80\x94 back off if it sibbits. Up to 90 % of the highs (20 dB) is removed."));
        listen.lampColour = juce::Colour (0xff3fd08a);
        listen.setTooltip (juce::String::fromUTF8 ("LISTEN: solo the sidechain band so you can find the ess. Output only \xe2\x80\x94 the meter keeps running."));

        addToPanel ({ &meter, &meterCaption, &freq, &amount, &listen, &keyCaption, &bandCaption }, designWidth, designHeight);
    }

    DeEssEditor::~DeEssEditor() = default;

    void DeEssEditor::layoutBand (juce::Rectangle<int> band)
    {
        // Only the middle and right sections of the split are used.
        const auto sections = splitBand (band, 0, 230);
        const auto detector = sections.middle, reduction = sections.right;
        panel.setSections ({ { detector, "Detector", true }, { reduction, "Reduction", true } });

        // removeFromBottom and removeFromLeft shrink inner as they go. The caption takes the
        // bottom 16 px, freq the left half of the rest and amount what remains, both at 72 px.
        auto inner = detector.reduced (10).withTrimmedTop (12);
        bandCaption.setBounds (inner.removeFromBottom (16));
        freq.placeCentred (inner.removeFromLeft (inner.getWidth() / 2), 72);
        amount.placeCentred (inner, 72);

        const auto area = reduction.reduced (14).withTrimmedTop (16);
        // This vertically centres a 116 px stack: the meter is 16 high, its caption 18, the toggle
        // 30 high at 52 below the meter's bottom and the key caption at 82. For example, an area
        // 200 high puts top 42 px down.
        const int top = area.getY() + (area.getHeight() - 116) / 2;
        meter.setBounds (area.getX(), top, area.getWidth(), 16);
        meterCaption.setBounds (area.getX(), top + 16, area.getWidth(), 18);
        // The 96 px toggle is centred horizontally in the area.
        listen.setBounds (area.getX() + (area.getWidth() - 96) / 2, top + 16 + 52, 96, 30);
        keyCaption.setBounds (area.getX(), top + 16 + 82, area.getWidth(), 18);
    }

    void DeEssEditor::refresh()
    {
        // This reads the atomic that processChannels overwrites after every block, so no lock is
        // needed.
        meter.setLevel (processor.reductionDb.load());
    }
}
