#pragma once
// The Spring Reverb's rack panel: the animated tank beside DWELL, TONE and MIX.
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxToggle.h"
#include "units/rack/springreverb/SpringTank.h"

namespace vxui::SpringReverbUnit
{
    class SpringReverbProcessor;

    class SpringReverbEditor : public VxEditorBase
    {
    public:
        explicit SpringReverbEditor (SpringReverbProcessor&);
        ~SpringReverbEditor() override;

        void resized() override;
        void refresh() override;

        static constexpr int designWidth = 720, designHeight = 320;

        SpringReverbProcessor& processor;
        VxToggle power;
        VxKnob dwell, tone, mix;
        SpringTank tank;
        VxCaption caption;
        float smoothedLevel = 0.0f;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpringReverbEditor)
    };
}
