/*
 * Builds BRISALO's rack editor and keeps it in step with the processor. The constructor binds each
 * control to its parameter by id, fills the program chooser and applies the stored theme. resized
 * places everything in fixed 1040 by 440 design coordinates. refresh, the base's per-tick
 * override, reads the processor's atomic peaks, activity levels, current program and mode, then
 * updates the meters, lamps, chooser and tube knobs. applyTheme is the only path for theme
 * changes: it swaps the process-wide Brisalo palette, re-reads the look-and-feel colours and gives
 * the rack panel its matching palette.
 */
#include "units/mixing/brisalo/BrisaloEditor.h"

#include "units/mixing/brisalo/BrisaloProcessor.h"

#include <cmath>

namespace brui
{
    namespace
    {
        constexpr juce::uint32 captionArgb = vxui::VxCaption::paletteColourArgb;

        // Looks a parameter up by id. A missing id only trips the debug assertion, and the null
        // pointer is still returned to the control being built.
        juce::RangedAudioParameter* param (BrisaloProcessor& p, const char* id)
        {
            auto* parameter = p.parameters.getParameter (id);
            jassert (parameter != nullptr);
            return parameter;
        }

        // Reads the theme flag from the state tree. A tree without "dark" reads as false, the day
        // theme.
        bool readTheme (BrisaloProcessor& p)
        {
            return (bool) p.parameters.state.getProperty ("dark", false);
        }

        // An input peak as the LED rows show it: dB above -48 dBFS, dark at or below 1e-5.
        float meterLedLevel (float peak)
        {
            // The negated comparison also sends NaN to dark. For example, a peak of 1.0 gives 48
            // and 0.1 (-20 dBFS) gives 28, while anything at -48 dBFS or below clamps to 0.
            if (! (peak > 1.0e-5f))
                return 0.0f;
            return juce::jmax (0.0f, 20.0f * std::log10 (peak) + 48.0f);
        }
    }

    // Two fixed palettes for the rack panel, chosen by applyTheme together with the look-and-feel
    // palette of the same theme.
    vxui::RackPalette brisaloRackPalette (bool dark)
    {
        using C = juce::Colour;
        if (dark)
            return { C (0xff2a2e2d), C (0xff1b1e1d), C (0xff4f635e), C (0xffbfd3cc), C (0x3d000000), C (0xffd6ddd8),
                     C (0xff8a948f), C (0xffe9efea), C (0xff5aa8e8), 0.045f, false, false, false, C (0xffd6ddd8) };
        return { C (0xffdce0d6), C (0xffc6ccbf), C (0xff97aba3), C (0xff243230), C (0x13000000), C (0xff272c28),
                 C (0xff5e655f), C (0xff1b1f1b), C (0xff3a8fd6), 0.035f, false, false, false, C (0xff272c28) };
    }

    // The rack palette for the stored theme is picked before the base is built. Each control
    // member is then built in declaration order and bound to the parameter whose id is named.
    BrisaloEditor::BrisaloEditor (BrisaloProcessor& p)
        : vxui::VxEditorBase (p, "Brisalo", juce::String (juce::CharPointer_UTF8 ("AIR \xc2\xb7 TUBE \xc2\xb7 PHONE-READY MASTERING")),
                              brisaloRackPalette (readTheme (p))),
          processor (p),
          nightKey ("NIGHT", juce::Colour (0xff5aa8e8)),
          bypassKey (param (p, "bypass"), "BYPASS", "BYPASS"),
          modeRow (param (p, "mode"), { "AIR", "TUBE + AIR" }, juce::Colour (0xfff4a63a), -1),
          brightnessKnob (param (p, "brightness"), "BRIGHTNESS", 3, {}),
          warmthKnob (param (p, "warmth"), "WARMTH", 3, {}),
          driveKnob (param (p, "tubeDrive"), "DRIVE", 2, {}),
          biasKnob (param (p, "tubeBias"), "BIAS", 2, {}),
          toneKnob (param (p, "tubeTone"), "TONE", 2, {}),
          tubeMixKnob (param (p, "tubeMix"), "TUBE MIX", 2, {}),
          depthKnob (param (p, "depth"), "DEPTH", 2, {}),
          translateKnob (param (p, "phoneTranslate"), "TRANSLATE", 2, {}),
          mixKnob (param (p, "mix"), "MIX", 4, {}),
          outputKnob (param (p, "outputGain"), "OUTPUT", 4, {}),
          phoneCheckKey (param (p, "phoneCheck"), "PHONE CHECK", "PHONE CHECK"),
          ceilingKey (param (p, "ceilingOn"), "-0.3 dB", "OFF"),
          auditionCaption ("AUDITION ONLY", juce::Colour (captionArgb), 7.5f, 0.3f),
          ceilingCaption ("CEILING", juce::Colour (captionArgb), 7.5f, 0.3f),
          inputCaption ("INPUT  L / R", juce::Colour (captionArgb), 7.5f, 0.3f)
    {
        panel.setBrandText ("ORVOTECH");

        bypassKey.lampColour = juce::Colour (0xffe53935);
        phoneCheckKey.lampColour = juce::Colour (0xff3fd08a);
        driveKnob.setAccentColour (juce::Colour (0xffc7342a));
        biasKnob.setAccentColour (juce::Colour (0xffe2b41f));
        toneKnob.setAccentColour (juce::Colour (0xff9c9ea2));
        tubeMixKnob.setAccentColour (juce::Colour (0xffe8772a));
        depthKnob.setAccentColour (juce::Colour (0xff2f6db5));
        translateKnob.setAccentColour (juce::Colour (0xff2e8b57));

        // Both input LED rows fill from the left over a span of 48, the same 0 to 48 range that
        // meterLedLevel produces.
        for (auto* row : { &inputMeterL, &inputMeterR })
        {
            row->setFromLeft (true);
            row->setRange (48.0f, 18);
        }
        outputMeter.setCaption ("VU");
        outputMeter.setLabel ("OUTPUT");
        airLamp.setLamp (juce::Colour (0xff5aa8e8), false);
        tubeLamp.setLamp (juce::Colour (0xfff4a63a), false);

        bypassKey.setTooltip ("BYPASS: hear the untouched signal (level-matched A/B).");
        phoneCheckKey.setTooltip ("Audition only: hear the mix the way a phone speaker plays it. Turn off before bouncing.");
        ceilingKey.setTooltip ("CEILING: a transparent -0.3 dBFS safety limiter at the very end.");
        modeRow.setTooltip ("AIR: presence and weight only. TUBE + AIR: the valve stage and M/S depth join in.");

        // Every control is made a child of the panel, not of the editor itself.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &presetBox, &nightKey, &bypassKey, &modeRow, &brightnessKnob, &warmthKnob, &driveKnob, &biasKnob,
                 &toneKnob, &tubeMixKnob, &depthKnob, &translateKnob, &mixKnob, &outputKnob, &phoneCheckKey,
                 &ceilingKey, &auditionCaption, &ceilingCaption, &inputMeterL, &inputMeterR, &inputCaption,
                 &outputMeter, &airLamp, &tubeLamp })
            panel.addAndMakeVisible (c);

        // The chooser follows the theme: it draws with the unit's own look-and-feel.
        presetBox.setLookAndFeel (&lookAndFeel);
        presetBox.setTextWhenNothingSelected ("Presets");
        // Item ids are the program index plus one, because ComboBox reserves id 0 for no
        // selection. onChange undoes the offset, and its id > 0 check ignores the cleared state.
        fillPresetBox();
        presetBox.onChange = [this]
        {
            const int id = presetBox.getSelectedId();
            if (id > 0)
                processor.setCurrentProgram (id - 1);
        };

        // The NIGHT key starts from the stored flag. Its click writes the flipped value into the
        // state tree with no undo manager, so the theme is saved with the unit but is not
        // undoable, and then applies it.
        const bool dark = readTheme (processor);
        nightKey.setLit (dark);
        nightKey.setTooltip ("NIGHT: the graphite faceplate for dark rooms.");
        nightKey.onClick = [this]
        {
            const bool newTheme = ! nightKey.lit;
            processor.parameters.state.setProperty ("dark", newTheme, nullptr);
            applyTheme (newTheme);
        };

        // Runs last, once every child exists, because it enables controls and repaints.
        applyTheme (dark);
        setDesignSize (designWidth, designHeight);
    }

    BrisaloEditor::~BrisaloEditor()
    {
        // Stops the base's timer and detaches the chooser from lookAndFeel before the members are
        // destroyed. JUCE expects a LookAndFeel not to be deleted while a component still uses it.
        stopTimer();
        presetBox.setLookAndFeel (nullptr);
    }

    //==============================================================================
    void BrisaloEditor::resized()
    {
        vxui::VxEditorBase::resized();

        // Section frames in design coordinates: two rows, with the left column spanning 44 to 354
        // and the right column 364 to 996.
        panel.setSections ({ { { 44, 56, 310, 207 }, "Air", true },
                             { { 364, 56, 632, 207 }, "Tube + Air", true },
                             { { 44, 273, 310, 153 }, "Phone speaker", true },
                             { { 364, 273, 632, 153 }, "Output", true } });

        presetBox.setBounds (502, 17, 200, 26);
        nightKey.setBounds (710, 17, 74, 26);
        bypassKey.setBounds (912, 17, 84, 26);
        airLamp.setBounds (320, 62, 16, 16);
        tubeLamp.setBounds (962, 62, 16, 16);

        brightnessKnob.placeCentred ({ 52, 76, 147, 179 }, 78);
        warmthKnob.placeCentred ({ 199, 76, 147, 179 }, 78);

        // Setting the segment properties does not relayout the row, and setBounds only calls
        // resized when the size changes. The explicit resized call applies the new values even
        // when the size is unchanged.
        modeRow.maxSegmentWidth = 110;
        modeRow.segmentGap = 8;
        modeRow.resized();
        modeRow.setBounds (730, 69, 228, 24);

        // Five tube knobs in 123-wide cells starting at x = 372, so at 372, 495, 618, 741 and 864.
        // The last ends at 987, inside the Tube + Air frame, which ends at 996.
        int k = 0;
        for (auto* knob : { &driveKnob, &biasKnob, &toneKnob, &tubeMixKnob, &depthKnob })
            knob->placeCentred ({ 372 + 123 * k++, 94, 123, 161 }, 58);

        translateKnob.placeCentred ({ 54, 295, 145, 121 }, 58);
        phoneCheckKey.setBounds (212, 332, 118, 28);
        auditionCaption.setBounds (199, 361, 145, 18);

        inputMeterL.setBounds (379, 331, 140, 12);
        inputMeterR.setBounds (379, 351, 140, 12);
        inputCaption.setBounds (379, 363, 140, 18);
        outputMeter.setBounds (532, 297, 180, 119);
        mixKnob.placeCentred ({ 712, 297, 87, 119 }, 50);
        outputKnob.placeCentred ({ 799, 297, 87, 119 }, 50);
        ceilingKey.setBounds (893, 333, 86, 28);
        ceilingCaption.setBounds (886, 362, 100, 18);
    }

    void BrisaloEditor::refresh()
    {
        // The peaks are read with atomic loads, so no lock is taken.
        inputMeterL.setLevel (meterLedLevel (processor.inputPeakL.load()));
        inputMeterR.setLevel (meterLedLevel (processor.inputPeakR.load()));

        const float out = juce::jmax (processor.outputPeakL.load(), processor.outputPeakR.load());
        // The VU shows the louder channel in dB plus 3. A full-scale peak of 1.0 shows +3, 0.5
        // shows about -3.0, and silence pins the needle at -60.
        outputMeter.setLevelDb (out > 1.0e-5f ? 20.0f * std::log10 (out) + 3.0f : -60.0f);

        const int program = processor.getCurrentProgram();
        // Syncs the chooser only when the program changes. It does so without notification, so
        // onChange does not call setCurrentProgram back. lastProgramShown starts at -1, so the
        // first refresh always syncs.
        if (program != lastProgramShown)
        {
            lastProgramShown = program;
            presetBox.setSelectedId (program + 1, juce::dontSendNotification);
        }

        // Mode 1 is "TUBE + AIR". The tube knobs are re-enabled or disabled only when this differs
        // from the cached flag.
        const bool tube = juce::roundToInt (processor.parameters.getRawParameterValue ("mode")->load()) == 1;
        if (tube != tubeControlsEnabled)
            updateModeControls();

        // One-pole smoothing that closes 30 percent of the gap per refresh. Rising from 0 to a
        // steady 1, the glow reaches 0.3 and the lamp lights at once. Falling from 1 to 0, it is
        // at 0.168 after five refreshes and goes dark on the sixth at 0.118. The tube lamp also
        // stays dark outside tube mode.
        airGlow += (processor.airActivity.load() - airGlow) * 0.3f;
        tubeGlow += (processor.tubeActivity.load() - tubeGlow) * 0.3f;
        airLamp.setLamp (airLamp.colour, airGlow > 0.15f);
        tubeLamp.setLamp (tubeLamp.colour, tube && tubeGlow > 0.15f);
    }

    //==============================================================================
    void BrisaloEditor::updateModeControls()
    {
        // Re-reads the mode itself instead of taking refresh's value, so applyTheme can call it as
        // well.
        tubeControlsEnabled = juce::roundToInt (processor.parameters.getRawParameterValue ("mode")->load()) == 1;
        for (auto* knob : { &driveKnob, &biasKnob, &toneKnob, &tubeMixKnob, &depthKnob })
            knob->setEnabled (tubeControlsEnabled);
        repaint();
    }

    void BrisaloEditor::fillPresetBox()
    {
        // Rebuilds without notifying, so onChange does not select a program while the list is
        // filled.
        presetBox.clear (juce::dontSendNotification);
        const auto& presets = brisaloPresets();
        for (int i = 0; i < (int) presets.size(); ++i)
        {
            const auto& group = presets[(size_t) i].group;
            // A new group starts at the first entry or whenever the group name differs from the
            // previous one, so entries of the same group merge only when adjacent. For example,
            // groups INIT, INIT, VOCAL give two unheaded items, a separator, the heading VOCAL and
            // its item.
            if (i == 0 || group != presets[(size_t) i - 1].group)
            {
                if (i != 0)
                    presetBox.addSeparator();
                if (group != "INIT")
                    presetBox.addSectionHeading (group);
            }
            presetBox.addItem (presets[(size_t) i].name, i + 1);
        }
    }

    void BrisaloEditor::applyTheme (bool dark)
    {
        // Order matters here. The shared palette must change before applyColours copies it into
        // colour ids, and the chooser needs sendLookAndFeelChange to pick up the new ids.
        currentBrisaloPalette() = dark ? BrisaloPalette::night() : BrisaloPalette::day();
        lookAndFeel.applyColours();
        presetBox.sendLookAndFeelChange();

        panel.setPalette (brisaloRackPalette (dark));
        nightKey.setLit (dark);
        updateModeControls();
        repaint();
    }
}
