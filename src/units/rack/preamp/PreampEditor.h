#pragma once
// The Preamp's rack panel: DRIVE, IRON and AIR, a VU meter of the output and the TRANSFORMER
// lamp that lights while the curve saturates (red when it is pushed hard).
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"

namespace vxui::PreampUnit
{
    class PreampProcessor;

    class PreampEditor : public RackUnitEditor
    {
    public:
        explicit PreampEditor (PreampProcessor&);
        ~PreampEditor() override;

        void refresh() override;

        static constexpr int designWidth = 720, designHeight = 320;

        PreampProcessor& processor;
        VxKnob drive, iron, air;
        VuMeter meter;
        VxLamp lamp;
        VxCaption lampCaption;
        int hold = 0;
        bool hot = false;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampEditor)
    };
}
