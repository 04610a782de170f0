#pragma once
// The Tape Saturator's rack panel: DRIVE, a needle meter of the driven level, OUTPUT and the
// SATURATION lamp.
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"

namespace vxui::TapeSaturatorUnit
{
    class TapeSaturatorProcessor;

    class TapeSaturatorEditor : public RackUnitEditor
    {
    public:
        explicit TapeSaturatorEditor (TapeSaturatorProcessor&);
        ~TapeSaturatorEditor() override;

        void refresh() override;

        static constexpr int designWidth = 660, designHeight = 300;

        TapeSaturatorProcessor& processor;
        VxKnob drive, output;
        VuMeter meter;
        VxLamp lamp;
        VxCaption lampCaption;
        VxCaption description;
        int hold = 0;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeSaturatorEditor)
    };
}
