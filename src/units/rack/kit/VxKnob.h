#pragma once
// The rotary control of the rack editors: a label above a circular knob bound to one float
// parameter, a ring of scale labels, a value read-out while the knob is in use and a pointer
// that glides to new values. The mouse work and the binding are JUCE's: an invisible slider lies
// over the dial, bound by a SliderParameterAttachment; the knob draws and animates. Its 16 ms
// timer runs only while something moves.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vxui
{
    class VxKnob : public juce::Component,
                   private juce::Timer
    {
    public:
        // style 0..5 picks the body (see paint); suffix is appended to the read-out when the
        // parameter's text lacks it.
        VxKnob (juce::RangedAudioParameter* parameter, const juce::String& label, int style, const juce::String& suffix);
        ~VxKnob() override;

        // The invisible slider over the dial. It keeps the knob's animation informed of the mouse.
        class KnobSlider : public juce::Slider
        {
        public:
            explicit KnobSlider (VxKnob&);
            ~KnobSlider() override;

            void paint (juce::Graphics&) override {}
            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;
            void mouseDoubleClick (const juce::MouseEvent&) override;
            void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

            bool isMouseInside() const noexcept { return mouseInside; }

        private:
            VxKnob& knob;
            bool mouseInside = false;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
        };

        // d below 25 becomes 24; resizes the knob (position unchanged) around the new dial.
        void setDiameter (int d);
        // setDiameter, then centres the knob in the rectangle.
        void placeCentred (juce::Rectangle<int> area, int d);
        // Radius of everything drawn around the dial centre.
        float getDialRadius() const;
        // Size of the scale labels.
        float getScaleLabelSize() const;
        juce::Point<float> getDialCentre() const;

        void setAccentColour (juce::Colour);
        // The tip shows over the dial.
        void setTooltip (const juce::String&);

        // The texts of the scale labels around the dial.
        juce::StringArray getScaleLabels() const;
        // One scale label from a parameter text: numbers shortened ("-12.0 dB" -> "-12",
        // "2.5 kHz" -> "2.5k"), words cut to three capitals ("Bright" -> "BRI").
        static juce::String scaleLabelFromText (const juce::String& text);
        // The read-out text for the current value.
        juce::String getValueText() const;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::RangedAudioParameter* const parameter;
        juce::String label;
        juce::String suffix;
        int style = 0;
        juce::Colour accentColour { 0xff9c9ea2 };

        int getDiameter() const noexcept { return diameter; }
        int scaleCount = 6;
        bool showScale = true;

        KnobSlider& getSlider() noexcept { return *slider; }
        float getDisplayValue() const noexcept { return displayValue; }
        float getTargetValue() const noexcept { return targetValue; }
        float getHover() const noexcept { return hover; }
        bool isDragging() const noexcept { return dragging; }
        int getLightTicks() const noexcept { return lightTicks; }
        bool isAnimating() const noexcept { return isTimerRunning(); }

        static constexpr int frameIntervalMs = 16;

    private:
        int diameter = 60;
        std::unique_ptr<KnobSlider> slider;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        float displayValue = -1.0f;
        float targetValue = 0.0f;
        float hover = 0.0f;
        bool dragging = false;
        int lightTicks = 0;

        float positionOfSliderValue() const;
        bool readoutShown() const;
        void timerCallback() override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxKnob)
    };
}
