#pragma once
// A needle meter with a classic VU face (-20 to +3 dB, red above 0 VU). Editors feed it from their
// refresh; the needle travels on its own 16 ms timer, which stops when it has come to rest. The
// face is painted once into a cached image per size and display scale; a needle step redraws
// only the needle and its pivot housing over it.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vxui
{
    class VuMeter : public juce::Component,
                    private juce::Timer
    {
    public:
        // One row of the scale.
        struct ScaleRow
        {
            float dB;
            float position;      // 0 = left end of the scale, 1 = right end
            bool labelled;       // a long tick with a label; else a short tick
            const char* label;
        };
        static const ScaleRow scale[11];

        VuMeter();
        ~VuMeter() override;

        // Needle target for a level in dB: the scale position (+3 and above pin the needle;
        // below -20 it rests up to 0.05 under the scale start). A level that is not a finite
        // number reads as -80 dB.
        void setLevelDb (float dB);
        // setLevelDb of the gain in dB, or -80 dB for a gain at or below 0.0001.
        void setLevel (float gain);

        void setCaption (const juce::String&);
        void setLabel (const juce::String&);
        const juce::String& getCaption() const noexcept { return caption; }
        const juce::String& getLabel() const noexcept { return label; }

        void paint (juce::Graphics&) override;

        // The needle position for a level in dB.
        static float positionForDb (float dB);
        // One needle step towards the target (what the timer does every 16 ms); returns false
        // when the needle is at rest.
        bool stepNeedle();

        bool isAnimating() const noexcept { return isTimerRunning(); }

        float needle = 0.0f;
        float needleTarget = 0.0f;

        static constexpr int frameIntervalMs = 16;

    private:
        struct Geometry
        {
            juce::Rectangle<float> inner, window;
            float bezel, pivotX, pivotY, length;
            int labelHeight;
            bool drawable;
        };
        Geometry geometry() const;
        void paintFace (juce::Graphics&, const Geometry&);
        void timerCallback() override;

        juce::String label;
        juce::String caption { "VU" };
        juce::Image cachedFace;
        float cachedScale = 0.0f;
        juce::Colour cachedLabelColour;   // the label colour the face was painted with
        bool cachedLabelLight = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
    };
}
