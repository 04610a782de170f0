#pragma once
// O'Master's rack panel: AIR, WARM <-> BRIGHT and WIDE, an output LED column over the top 40 dB
// and the 0 dBFS clip lamp.
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"

namespace vxui::OMasterUnit
{
    class OMasterProcessor;

    class OMasterEditor : public RackUnitEditor
    {
    public:
        explicit OMasterEditor (OMasterProcessor&);
        ~OMasterEditor() override;

        void refresh() override;

        static constexpr int designWidth = 680, designHeight = 300;

        OMasterProcessor& processor;
        VxKnob air, tone, wide;
        LedRow meter;
        VxCaption outCaption;
        VxLamp clipLamp;
        VxCaption clipCaption;
        int hold = 0;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OMasterEditor)
    };
}
