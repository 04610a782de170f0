#pragma once
// The drawing of a three-spring reverb tank whose springs shake with the reverb's output. The
// static body comes from a cached image; only the springs and the gloss are drawn each frame,
// and the tank stops repainting once it falls idle.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vxui::SpringReverbUnit
{
    class SpringTank : public juce::Component
    {
    public:
        explicit SpringTank (const juce::String& legend);
        ~SpringTank() override;

        // Level 0..1 from the editor's refresh: moves the springs while active (above 0.004),
        // and once more on the tick it falls idle.
        void setActivity (float level);

        void paint (juce::Graphics&) override;

        // The tank's body geometry for a component of this size; false when nothing is drawn.
        struct Geometry
        {
            juce::Rectangle<float> outer, inner;
            float inset = 0.0f;
            float endMargin = 0.0f;
        };
        static bool geometryFor (int width, int height, Geometry&);

        // The legend's colour; the cached body is drawn again with it.
        void setLegendColour (juce::Colour);
        juce::Colour getLegendColour() const noexcept { return legendColour; }

        const juce::String legend;

        float getPhase() const noexcept { return phase; }
        float getLevel() const noexcept { return level; }
        bool isActive() const noexcept { return active; }

    private:
        void paintBody (juce::Graphics&, const Geometry&);
        void paintSprings (juce::Graphics&, const Geometry&);

        juce::Colour legendColour { 0xffe8dccb };
        float phase = 0.0f, level = 0.0f;
        bool active = false;
        juce::Image cachedBody;
        float cachedScale = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpringTank)
    };
}
