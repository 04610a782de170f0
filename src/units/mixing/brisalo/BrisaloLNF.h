#pragma once
// BRISALO's own look-and-feel: a day and a NIGHT palette, the colour ids it derives from the
// palette in force, and its drawings of keys, toggles, labels, combo boxes and a knurled rotary
// dial. The editor gives it to its program chooser and recolours it on every theme change.
#include <juce_gui_basics/juce_gui_basics.h>

namespace brui
{
    struct BrisaloPalette
    {
        bool dark = false;
        juce::Colour background, panel, control, outline, highlight, shadow, text, textDim, accent, accentDark,
                     amber, amberDark, green, red, knobLight, knobDark, knobRim, knobCap, track, trackLight, lampOff;

        static BrisaloPalette night();
        static BrisaloPalette day();
    };

    // The palette in force, one for the whole process: the day palette until a theme change
    // overwrites it. Every drawing call below reads it.
    BrisaloPalette& currentBrisaloPalette();

    class BrisaloLNF : public juce::LookAndFeel_V4
    {
    public:
        BrisaloLNF();

        // Sets this look-and-feel's colour ids from the palette in force.
        void applyColours();

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

        // The dial's drawn position comes from the slider's property "animPos" when it has one,
        // its glow from the property "glow".
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

        void drawLabel (juce::Graphics&, juce::Label&) override;
        juce::Font getLabelFont (juce::Label&) override;

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisaloLNF)
    };
}
