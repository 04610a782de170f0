#pragma once
// The base of every built-in unit editor that draws its own rack panel. The unit is laid out once
// at a fixed design size on one RackPanel child, and the whole panel is scaled as one picture
// when the window grows, from 1.0 up to 1.5 times the design size, with the aspect ratio locked.
// Each editor gets its own look-and-feel, a tooltip window and a 33 ms refresh hook through
// which it polls its processor's meters.
//
// A unit editor derives from it, adds its widgets to panel, calls setDesignSize last in its
// constructor, and overrides resized (calling the base first, then placing its widgets in
// design coordinates) and refresh.
#include <juce_audio_processors/juce_audio_processors.h>

#include "units/rack/kit/RackPanel.h"
#include "units/rack/kit/VxLookAndFeel.h"

namespace vxui
{
    class VxEditorBase : public juce::AudioProcessorEditor,
                         public juce::Timer
    {
    public:
        VxEditorBase (juce::AudioProcessor&, const juce::String& title, const juce::String& eyebrow, const RackPalette&);
        ~VxEditorBase() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        // Called every 33 ms on the message thread; nothing in the base.
        virtual void refresh() {}

        // Records the design size, makes the editor resizable between minScale and 1.5 times it
        // with the aspect ratio fixed, and sets the editor to the design size.
        void setDesignSize (int w, int h);

        int getDesignWidth() const noexcept { return designWidth; }
        int getDesignHeight() const noexcept { return designHeight; }
        float getScale() const noexcept { return scale; }
        float getMinScale() const noexcept { return minScale; }

        static constexpr float maxScale = 1.5f;
        static constexpr int refreshIntervalMs = 33;

    private:
        VxLookAndFeel lookAndFeel;

    public:
        RackPanel panel;

    private:
        juce::TooltipWindow tooltipWindow;
        int designWidth = 0, designHeight = 0;
        float scale = 1.0f;
        const float minScale = 1.0f;

        void attachPanel();
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxEditorBase)
    };
}
