#pragma once
// A row of lit segments bound to a choice parameter (one segment per item). A click on a
// segment (or the gap within half a gap of it) selects it as one complete gesture. A caller
// that changes maxSegmentWidth or segmentGap calls resized again.
#include <juce_audio_processors/juce_audio_processors.h>

namespace vxui
{
    class VxChoiceRow : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        // alertIndex: the item drawn in the warning red 0xffe53935 instead of the accent; -1 for none.
        VxChoiceRow (juce::RangedAudioParameter* parameter, const juce::StringArray& items, juce::Colour accent, int alertIndex);
        ~VxChoiceRow() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        juce::String getTooltip() override;

        // The segment under the point, or -1.
        int segmentAt (juce::Point<int>) const;
        const juce::Array<juce::Rectangle<int>>& getSegments() const noexcept { return segments; }

        juce::StringArray items;
        juce::Colour accentColour;
        int alertIndex = -1;

        int getSelected() const noexcept { return selected; }
        int getHoverIndex() const noexcept { return hoverIndex; }
        int getPressedIndex() const noexcept { return pressedIndex; }

    private:
        int selected = 0, hoverIndex = -1, pressedIndex = -1;

    public:
        int maxSegmentWidth = 52;
        int segmentGap = 6;

        static constexpr juce::uint32 alertArgb = 0xffe53935;

    private:
        juce::Array<juce::Rectangle<int>> segments;
        juce::ParameterAttachment attachment;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxChoiceRow)
    };
}
