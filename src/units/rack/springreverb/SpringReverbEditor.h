/*
 * Declares the Spring Reverb panel class: the processor reference and every control are public
 * members, the band layout override is private, and designWidth and designHeight give the panel's
 * 720 by 320 design size.
 */
#pragma once
// The Spring Reverb's rack panel: the animated tank beside DWELL, TONE and MIX.
#include "units/rack/RackUnitEditor.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/springreverb/SpringTank.h"

namespace vxui::SpringReverbUnit
{
    class SpringReverbProcessor;

    class SpringReverbEditor : public RackUnitEditor
    {
    public:
        explicit SpringReverbEditor (SpringReverbProcessor&);
        ~SpringReverbEditor() override;

        void refresh() override;

        static constexpr int designWidth = 720, designHeight = 320;

        // Declared before the knobs, tank and caption, so it is bound before any of them is
        // constructed.
        SpringReverbProcessor& processor;
        VxKnob dwell, tone, mix;
        SpringTank tank;
        VxCaption caption;
        float smoothedLevel = 0.0f;

    private:
        void layoutBand (juce::Rectangle<int> band) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpringReverbEditor)
    };
}
