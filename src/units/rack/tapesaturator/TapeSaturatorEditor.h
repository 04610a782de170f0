#pragma once
// The Tape Saturator's rack panel: DRIVE, a needle meter of the driven level, OUTPUT and the
// SATURATION lamp.
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"
#include "units/rack/kit/VxToggle.h"

namespace vxui::TapeSaturatorUnit
{
    class TapeSaturatorProcessor;

    class TapeSaturatorEditor : public VxEditorBase
    {
    public:
        explicit TapeSaturatorEditor (TapeSaturatorProcessor&);
        ~TapeSaturatorEditor() override;

        void resized() override;
        void refresh() override;

        static constexpr int designWidth = 660, designHeight = 300;

        TapeSaturatorProcessor& processor;
        VxToggle power;
        VxKnob drive, output;
        VuMeter meter;
        VxLamp lamp;
        VxCaption lampCaption;
        VxCaption description;
        int hold = 0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeSaturatorEditor)
    };
}
