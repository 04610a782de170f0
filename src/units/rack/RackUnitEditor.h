#pragma once
// The base of the seven rack unit editors: VxEditorBase's scaled panel with the unit's IN key in
// the power-switch place, and the band under the title where each unit lays out its sections.
//
// A unit editor derives from it, adds its widgets with addToPanel (which also sets the design
// size, so it comes last in the constructor) and places them in layoutBand, in design
// coordinates.
#include "units/rack/RackUnitFrame.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxToggle.h"

#include <initializer_list>

namespace vxui
{
    class RackUnitEditor : public VxEditorBase
    {
    public:
        RackUnitEditor (RackUnitProcessor& unit, const juce::String& title, const juce::String& eyebrow,
                        const RackPalette& palette)
            : VxEditorBase (unit, title, eyebrow, palette),
              power (unit.getState().getParameter ("in"), "IN", "OFF")
        {
            panel.addAndMakeVisible (power);
        }

        // Scales the panel, then (once the design size is set) places the IN key and the unit's
        // layout in the band.
        void resized() final
        {
            VxEditorBase::resized();
            if (getDesignWidth() <= 0)
                return;

            const int cheek = panel.getCheekWidth();
            power.setBounds (panel.getPowerSwitchArea());
            layoutBand ({ cheek + 14, bandTop, juce::jmax (0, panel.getWidth() - 2 * cheek - 28),
                          juce::jmax (0, panel.getHeight() - bandTop - 14) });
        }

        VxToggle power;

    protected:
        static constexpr int bandTop = 56;

        // Places the unit's widgets and sections; the band is the face less its cheeks and a
        // 14 px margin, from bandTop down to 14 px above the bottom.
        virtual void layoutBand (juce::Rectangle<int> band) = 0;

        // Adds the widgets to the panel above the IN key, in this order, then sets the design size.
        void addToPanel (std::initializer_list<juce::Component*> widgets, int designWidth, int designHeight)
        {
            for (auto* c : widgets)
                panel.addAndMakeVisible (c);
            setDesignSize (designWidth, designHeight);
        }

        struct Sections
        {
            juce::Rectangle<int> left, middle, right;
        };

        // The band cut into a section leftWidth wide at its left and one rightWidth wide at its
        // right (each at most the band's width; 0 for none), the rest between them, 10 px apart.
        static Sections splitBand (juce::Rectangle<int> band, int leftWidth, int rightWidth)
        {
            const int lw = juce::jmin (leftWidth, band.getWidth()), rw = juce::jmin (rightWidth, band.getWidth());
            const juce::Rectangle<int> left (band.getX(), band.getY(), lw, band.getHeight());
            const juce::Rectangle<int> right (band.getRight() - rw, band.getY(), rw, band.getHeight());
            const int middleX = leftWidth > 0 ? left.getRight() + 10 : band.getX();
            const int middleEnd = rightWidth > 0 ? right.getX() - 10 : band.getRight();
            return { left, { middleX, band.getY(), juce::jmax (0, middleEnd - middleX), band.getHeight() }, right };
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackUnitEditor)
    };
}
