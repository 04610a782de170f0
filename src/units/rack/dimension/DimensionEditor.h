#pragma once
// The Dimension's rack panel: RATE and DEPTH around a needle that swings with the LFO, MIX and
// WIDTH, and a lamp and caption that tell whether the unit runs in stereo.
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"
#include "units/rack/kit/VxToggle.h"

namespace vxui::DimensionUnit
{
    class DimensionProcessor;

    class DimensionEditor : public VxEditorBase
    {
    public:
        explicit DimensionEditor (DimensionProcessor&);
        ~DimensionEditor() override;

        void resized() override;
        void refresh() override;

        static constexpr int designWidth = 720, designHeight = 310;

        DimensionProcessor& processor;
        const std::atomic<float>* rawDepth;
        const std::atomic<float>* rawWidth;
        VxToggle power;
        VuMeter meter;
        VxKnob rate, depth, mix, width;
        VxLamp lamp;
        VxCaption caption;
        bool lastStereo = true;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DimensionEditor)
    };
}
