#pragma once
// The face of a rack unit: two cheeks (metal rack ears or wooden cheeks), the face plate, a header
// with the unit's title and eyebrow line, an engraved rule and framed sections behind groups of
// controls. The face is static: it is painted once into a cached image and painted again only
// after a change of size, display scale, palette, brand text or sections. The unit's widgets are
// the panel's children and take their colours from its palette (rackPaletteOf).
#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

#include "units/rack/kit/RackPalette.h"

namespace vxui
{
    class RackPanel : public juce::Component
    {
    public:
        struct Section
        {
            juce::Rectangle<int> area;   // panel coordinates
            juce::String title;          // may be empty
            bool screws = false;         // a screw in each corner; the title indented 14 px instead of 8

            bool operator== (const Section& o) const { return area == o.area && title == o.title && screws == o.screws; }
            bool operator!= (const Section& o) const { return ! operator== (o); }
        };

        RackPanel (const juce::String& title, const juce::String& eyebrow, const RackPalette&);

        // Replaces the sections when they differ from the current ones (the editors call this
        // from every resized with the same list, which keeps the cached face).
        void setSections (std::initializer_list<Section>);
        void assignSections (const juce::Array<Section>&);
        const juce::Array<Section>& getSections() const noexcept { return sections; }

        void setPalette (const RackPalette&);
        const RackPalette& getPalette() const noexcept { return palette; }

        // Lettering on the left rack ear, "ORVOTRONIX" by default.
        void setBrandText (const juce::String&);
        const juce::String& getBrandText() const noexcept { return brandText; }

        const juce::String& getTitle() const noexcept { return title; }
        const juce::String& getEyebrow() const noexcept { return eyebrow; }
        // Lettering on the right rack ear: the title in upper case and the version.
        const juce::String& getVersionedTitle() const noexcept { return versionedTitle; }

        // Layout rectangles in panel coordinates.
        int getCheekWidth() const noexcept { return palette.compactCheeks ? 22 : 30; }
        juce::Rectangle<int> getFaceArea() const;
        juce::Rectangle<int> getContentArea() const;
        juce::Rectangle<int> getHeaderArea() const;
        juce::Rectangle<int> getPowerSwitchArea() const;

        // Whether a face is cached (false until the first paint and after any change).
        bool hasCachedFace() const noexcept { return cachedFace.isValid(); }

        void paint (juce::Graphics&) override;

        // Spaced-out lettering ("R I R I  D R I V E") closes up: when the text has at least four
        // words and at most one of them is longer than one character, every space goes.
        static juce::String collapseLetterSpacing (const juce::String&);

    private:
        void dropFace();
        void paintFace (juce::Graphics&);

        juce::String title, eyebrow, brandText, versionedTitle;
        RackPalette palette;
        juce::Array<Section> sections;
        juce::Image cachedFace;
        float cachedScale = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackPanel)
    };

    // The palette of the nearest RackPanel among the component's ancestors, else the default.
    const RackPalette& rackPaletteOf (const juce::Component&);
}
