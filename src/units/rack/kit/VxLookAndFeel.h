#pragma once
// The look-and-feel of every rack-panel editor: the kit's dark warm-grey scheme with one orange
// accent for the stock JUCE components inside a unit editor (text buttons as lit plates, rounded
// combo boxes, menus and tooltips, alert windows, the corner resizer). Every text it draws
// passes through repairDoubleUtf8 first. The kit's own widgets paint themselves.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vxui
{
    class VxLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        VxLookAndFeel();

        static constexpr juce::uint32 accentArgb = 0xfff56b0f;

        // Buttons
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

        // Labels
        void drawLabel (juce::Graphics&, juce::Label&) override;
        juce::Font getLabelFont (juce::Label&) override;

        // Combo boxes
        void drawComboBox (juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;

        // Pop-up menus
        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                         const juce::String& sectionName) override;
        juce::Font getPopupMenuFont() override;

        // Alert windows
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;

        // Resizable windows and editors
        void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

        // Tooltips
        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

        // The tooltip text (repaired) laid out in balanced lines at most 400 wide.
        static juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour);

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxLookAndFeel)
    };
}
