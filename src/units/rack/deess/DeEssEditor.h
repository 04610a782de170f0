/*
 * Declares the De-Ess editor. Its controls are public members, and it overrides refresh and the
 * band layout from the rack editor.
 */
#pragma once
// The De-Ess rack panel: FREQ and AMOUNT, a reduction LED row and the LISTEN key.
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxToggle.h"

namespace vxui::DeEssUnit
{
    class DeEssProcessor;

    class DeEssEditor : public RackUnitEditor
    {
    public:
        explicit DeEssEditor (DeEssProcessor&);
        ~DeEssEditor() override;

        void refresh() override;

        // This is the design size the constructor hands to addToPanel.
        static constexpr int designWidth = 640, designHeight = 300;

        // The processor is declared and initialised before the controls. Because it is held by
        // reference, the editor must not outlive the processor.
        DeEssProcessor& processor;
        LedRow meter;
        VxCaption meterCaption;
        VxKnob freq, amount;
        VxToggle listen;
        VxCaption keyCaption;
        VxCaption bandCaption;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeEssEditor)
    };
}
