#pragma once
// The Dimension's rack panel: RATE and DEPTH around a needle that swings with the LFO, MIX and
// WIDTH, and a lamp and caption that tell whether the unit runs in stereo.
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"

namespace vxui::DimensionUnit
{
    class DimensionProcessor;

    class DimensionEditor : public RackUnitEditor
    {
    public:
        explicit DimensionEditor (DimensionProcessor&);
        ~DimensionEditor() override;

        void refresh() override;

        static constexpr int designWidth = 720, designHeight = 310;

        DimensionProcessor& processor;
        const std::atomic<float>* rawDepth;
        const std::atomic<float>* rawWidth;
        VuMeter meter;
        VxKnob rate, depth, mix, width;
        VxLamp lamp;
        VxCaption caption;
        bool lastStereo = true;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DimensionEditor)
    };
}
