#pragma once
// O'Master's rack panel: AIR, WARM <-> BRIGHT and WIDE, an output LED column over the top 40 dB
// and the 0 dBFS clip lamp.
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"
#include "units/rack/kit/VxToggle.h"

namespace vxui::OMasterUnit
{
    class OMasterProcessor;

    class OMasterEditor : public VxEditorBase
    {
    public:
        explicit OMasterEditor (OMasterProcessor&);
        ~OMasterEditor() override;

        void resized() override;
        void refresh() override;

        static constexpr int designWidth = 680, designHeight = 300;

        OMasterProcessor& processor;
        VxToggle power;
        VxKnob air, tone, wide;
        LedRow meter;
        VxCaption outCaption;
        VxLamp clipLamp;
        VxCaption clipCaption;
        int hold = 0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OMasterEditor)
    };
}
