#pragma once
// BRISALO's editor: a rack panel of four framed sections (Air, Tube + Air, Phone speaker, Output)
// with the unit's ten knobs, the mode row, the phone-check and ceiling keys, input LED rows, an
// output VU meter, air and tube activity lamps, the program chooser, a BYPASS key and a NIGHT
// key that switches between the day and the graphite theme. The theme is kept in the unit's
// state tree as the property "dark", so it is saved and restored with the unit.
#include "units/mixing/brisalo/BrisaloLNF.h"
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxChoiceRow.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"
#include "units/rack/kit/VxLampButton.h"
#include "units/rack/kit/VxToggle.h"

namespace brui
{
    class BrisaloProcessor;

    // The rack palette of the NIGHT (dark) or the day theme.
    vxui::RackPalette brisaloRackPalette (bool dark);

    class BrisaloEditor final : public vxui::VxEditorBase
    {
    public:
        explicit BrisaloEditor (BrisaloProcessor&);
        ~BrisaloEditor() override;

        void resized() override;
        void refresh() override;

        static constexpr int designWidth = 1040, designHeight = 440;

        BrisaloProcessor& processor;

    private:
        BrisaloLNF lookAndFeel;

    public:
        juce::ComboBox presetBox;
        vxui::VxLampButton nightKey;
        vxui::VxToggle bypassKey;
        vxui::VxChoiceRow modeRow;
        vxui::VxKnob brightnessKnob, warmthKnob, driveKnob, biasKnob, toneKnob, tubeMixKnob, depthKnob,
                     translateKnob, mixKnob, outputKnob;
        vxui::VxToggle phoneCheckKey, ceilingKey;
        vxui::VxCaption auditionCaption, ceilingCaption;
        vxui::LedRow inputMeterL, inputMeterR;
        vxui::VxCaption inputCaption;
        vxui::VuMeter outputMeter;
        vxui::VxLamp airLamp, tubeLamp;

        BrisaloLNF& getBrisaloLookAndFeel() noexcept { return lookAndFeel; }
        bool areTubeControlsEnabled() const noexcept { return tubeControlsEnabled; }
        bool isDark() const noexcept { return nightKey.lit; }

    private:
        void updateModeControls();
        void fillPresetBox();
        void applyTheme (bool dark);

        int lastProgramShown = -1;
        bool tubeControlsEnabled = false;
        float airGlow = 0.0f, tubeGlow = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisaloEditor)
    };
}
