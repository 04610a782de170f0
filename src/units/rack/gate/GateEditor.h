/*
 * Declares the gate's panel class. Its controls and its processor reference are public, and
 * closedHold carries the CLOSED lamp's countdown from one refresh call to the next.
 */
#pragma once
// The Gate's rack panel: THRESHOLD, the envelope knobs, an attenuation column and the OPEN and
// CLOSED lamps.
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"

namespace vxui::GateUnit
{
    class GateProcessor;

    class GateEditor : public RackUnitEditor
    {
    public:
        explicit GateEditor (GateProcessor&);
        ~GateEditor() override;

        void refresh() override;

        static constexpr int designWidth = 740, designHeight = 310;

        GateProcessor& processor;
        LedRow meter;
        VxCaption meterCaption;
        VxKnob threshold, attack, release, range;
        VxLamp openLamp;
        VxCaption openCaption;
        VxLamp closedLamp;
        VxCaption closedCaption;
        // Refresh calls left before the CLOSED lamp goes dark after the gate opens; zero means
        // dark.
        int closedHold = 0;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateEditor)
    };
}
