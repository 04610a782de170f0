// BRISALO's editor on the private display, opened the way the VST BOX opens it: its size, layout
// and program chooser, the mode row enabling the tube knobs, meters and lamps, the NIGHT theme
// kept through reopening and through a saved and restored state, screenshots of both themes,
// and the unit's own look-and-feel drawings.
#include <gtest/gtest.h>

#include "BrisaloTesting.h"
#include "host/BuiltinFxFormat.h"
#include "units/mixing/brisalo/BrisaloEditor.h"
#include "units/rack/kit/KitTestSupport.h"

using namespace vzdtest::brisalo;

namespace
{
    std::unique_ptr<juce::AudioPluginInstance> makeInstance()
    {
        const auto* entry = findBuiltinFxByUri ("orvotech://brisalo-vox");
        if (entry == nullptr)
            return nullptr;
        auto instance = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        instance->setPlayConfigDetails (2, 2, 48000, 512);
        instance->prepareToPlay (48000, 512);
        return instance;
    }

    // The editor window as the chain's editor window gets it, on the desktop.
    struct Opened
    {
        std::unique_ptr<juce::AudioProcessorEditor> window;
        brui::BrisaloEditor* editor = nullptr;

        explicit Opened (juce::AudioPluginInstance& instance)
        {
            window.reset (instance.createEditorIfNeeded());
            if (window == nullptr || window->getNumChildComponents() != 1)
                return;
            editor = dynamic_cast<brui::BrisaloEditor*> (window->getChildComponent (0));
            window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window->setVisible (true);
        }
        ~Opened()
        {
            if (window != nullptr)
                window->removeFromDesktop();
        }
    };

    void play (juce::AudioPluginInstance& instance, float level, int blocks = 20)
    {
        juce::MidiBuffer midi;
        auto audio = signal (2, 512 * blocks, 48000, level, 180.0);
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, b * 512, 512);
            instance.processBlock (view, midi);
        }
    }

    juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    std::vector<vxui::VxKnob*> tubeKnobs (brui::BrisaloEditor& e)
    {
        return { &e.driveKnob, &e.biasKnob, &e.toneKnob, &e.tubeMixKnob, &e.depthKnob };
    }
}

//==============================================================================
TEST (BrisaloEditor, OpensAtItsSizeInTheDayTheme)
{
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    Opened opened (*instance);
    ASSERT_NE (opened.editor, nullptr) << "the unit's own editor inside the wrapper";
    auto& editor = *opened.editor;

    EXPECT_EQ (opened.window->getWidth(), 1040);
    EXPECT_EQ (opened.window->getHeight(), 440);
    EXPECT_EQ (editor.getDesignWidth(), 1040);
    EXPECT_EQ (editor.getDesignHeight(), 440);
    EXPECT_TRUE (opened.window->isResizable());

    // the first refresh shows the program and sets the mode controls
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return editor.presetBox.getText() == "Init"; }, 30000));
    EXPECT_FALSE (editor.isDark());
    EXPECT_FALSE (brui::currentBrisaloPalette().dark);
    EXPECT_EQ (editor.panel.getPalette(), brui::brisaloRackPalette (false));
    EXPECT_EQ (editor.panel.getBrandText(), "ORVOTECH");
    EXPECT_EQ (editor.panel.getTitle(), "Brisalo");
    EXPECT_EQ (editor.panel.getEyebrow(), juce::String::fromUTF8 ("AIR \xc2\xb7 TUBE \xc2\xb7 PHONE-READY MASTERING"));
    for (auto* knob : tubeKnobs (editor))
        EXPECT_FALSE (knob->isEnabled()) << knob->label;
    for (auto* knob : { &editor.brightnessKnob, &editor.warmthKnob, &editor.translateKnob, &editor.mixKnob, &editor.outputKnob })
        EXPECT_TRUE (knob->isEnabled()) << knob->label;
    EXPECT_FALSE (editor.tubeLamp.lit);
    EXPECT_EQ (editor.modeRow.getSelected(), 0);

    // silence: LED rows dark, the needle resting at -60
    editor.refresh();
    EXPECT_EQ (editor.inputMeterL.level, 0.0f);
    EXPECT_EQ (editor.inputMeterR.level, 0.0f);
    EXPECT_FLOAT_EQ (editor.outputMeter.needleTarget, vxui::VuMeter::positionForDb (-60.0f));

    // the layout in panel pixels
    const auto& sections = editor.panel.getSections();
    ASSERT_EQ (sections.size(), 4);
    EXPECT_EQ (sections[0].area, juce::Rectangle<int> (44, 56, 310, 207));
    EXPECT_EQ (sections[1].title, "Tube + Air");
    EXPECT_EQ (sections[2].title, "Phone speaker");
    EXPECT_EQ (sections[3].area, juce::Rectangle<int> (364, 273, 632, 153));
    for (const auto& s : sections)
        EXPECT_TRUE (s.screws);
    EXPECT_EQ (editor.presetBox.getBounds(), juce::Rectangle<int> (502, 17, 200, 26));
    EXPECT_EQ (editor.nightKey.getBounds(), juce::Rectangle<int> (710, 17, 74, 26));
    EXPECT_EQ (editor.bypassKey.getBounds(), juce::Rectangle<int> (912, 17, 84, 26));
    EXPECT_EQ (editor.modeRow.getBounds(), juce::Rectangle<int> (730, 69, 228, 24));
    ASSERT_EQ (editor.modeRow.getSegments().size(), 2);
    EXPECT_EQ (editor.modeRow.getSegments()[0].getWidth(), 110);
    EXPECT_EQ (editor.modeRow.getSegments()[1].getX() - editor.modeRow.getSegments()[0].getRight(), 8);
    EXPECT_EQ (editor.brightnessKnob.getDiameter(), 78);
    EXPECT_EQ (editor.driveKnob.getDiameter(), 58);
    EXPECT_EQ (editor.mixKnob.getDiameter(), 50);
    EXPECT_EQ (editor.depthKnob.getBounds().getCentreX(), 372 + 4 * 123 + 123 / 2);
    EXPECT_EQ (editor.outputMeter.getBounds(), juce::Rectangle<int> (532, 297, 180, 119));
    EXPECT_EQ (editor.outputMeter.getLabel(), "OUTPUT");
    EXPECT_EQ (editor.inputMeterL.count, 18);
    EXPECT_EQ (editor.inputMeterL.range, 48.0f);
    EXPECT_TRUE (editor.inputMeterR.fromLeft);

    // the chooser: Init, then the three groups under their headings
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it (*editor.presetBox.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        entries.add (item.isSeparator ? "---" : item.isSectionHeader ? "[" + item.text + "]" : item.text);
    }
    EXPECT_EQ (entries.size(), 1 + 3 + 3 + 18);
    EXPECT_EQ (entries[0], "Init");
    EXPECT_EQ (entries[1], "---");
    EXPECT_EQ (entries[2], "[AIR]");
    EXPECT_EQ (entries[10], "---");
    EXPECT_EQ (entries[11], "[TUBE + AIR]");
    EXPECT_EQ (entries[17], "---");
    EXPECT_EQ (entries[18], "[PHONE]");
    EXPECT_EQ (entries[24], "Instagram Story Voice-over");
    EXPECT_EQ (editor.presetBox.getNumItems(), 19);
    EXPECT_EQ (editor.presetBox.getItemId (18), 19);
    editor.presetBox.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (editor.presetBox.getText(), "");
    EXPECT_EQ (editor.presetBox.getTextWhenNothingSelected(), "Presets");

    // the window grows to one and a half times, and no further
    opened.window->setSize (1560, 660);
    EXPECT_FLOAT_EQ (editor.getScale(), 1.5f);
}

TEST (BrisaloEditor, ProgramsModeRowMetersAndLamps)
{
    auto instance = makeInstance();
    Opened opened (*instance);
    ASSERT_NE (opened.editor, nullptr);
    auto& editor = *opened.editor;
    auto& unit = editor.processor;
    editor.refresh();

    // choosing "Deep & Wide" switches to TUBE + AIR and enables the tube knobs within one refresh
    editor.presetBox.setSelectedId (11, juce::sendNotificationSync);
    EXPECT_EQ (unit.getCurrentProgram(), 10);
    EXPECT_EQ (get (unit, "mode"), 1.0f);
    editor.refresh();
    for (auto* knob : tubeKnobs (editor))
        EXPECT_TRUE (knob->isEnabled()) << knob->label;
    EXPECT_TRUE (editor.areTubeControlsEnabled());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return editor.modeRow.getSelected() == 1; }, 30000));

    // a program chosen by the host shows in the chooser
    unit.setCurrentProgram (3);
    editor.refresh();
    EXPECT_EQ (editor.presetBox.getText(), "Warm Silk");
    editor.refresh();
    for (auto* knob : tubeKnobs (editor))
        EXPECT_FALSE (knob->isEnabled()) << knob->label;

    // input meters: dB above -48 dBFS
    unit.inputPeakL = 1.0f;
    unit.inputPeakR = 0.01f;
    unit.outputPeakL = 0.5f;
    unit.outputPeakR = 0.25f;
    editor.refresh();
    EXPECT_NEAR (editor.inputMeterL.level, 48.0f, 1e-3f);
    EXPECT_NEAR (editor.inputMeterR.level, 8.0f, 1e-3f);
    EXPECT_NEAR (editor.outputMeter.needleTarget, vxui::VuMeter::positionForDb (20.0f * std::log10 (0.5f) + 3.0f), 1e-5f);

    // the tube lamp never lights in Air mode, whatever the activity
    unit.tubeActivity = 1.0f;
    unit.airActivity = 1.0f;
    for (int i = 0; i < 20; ++i)
        editor.refresh();
    EXPECT_FALSE (editor.tubeLamp.lit);
    EXPECT_TRUE (editor.airLamp.lit);
    set (unit, "mode", 1);
    editor.refresh();
    EXPECT_TRUE (editor.tubeLamp.lit);
    unit.airActivity = 0.0f;
    unit.tubeActivity = 0.0f;
    for (int i = 0; i < 20; ++i)
        editor.refresh();
    EXPECT_FALSE (editor.airLamp.lit);
    EXPECT_FALSE (editor.tubeLamp.lit);

    // and with real audio the lamps follow the stages
    unit.setCurrentProgram (12);   // Crunchy Drums: hot drive
    play (*instance, 0.9f, 60);
    for (int i = 0; i < 20; ++i)
        editor.refresh();
    EXPECT_TRUE (editor.tubeLamp.lit);
    EXPECT_GT (editor.inputMeterL.level, 40.0f);
}

TEST (BrisaloEditor, NightThemeKeptThroughReopeningAndSavedState)
{
    auto instance = makeInstance();
    juce::MemoryBlock state;
    {
        Opened opened (*instance);
        ASSERT_NE (opened.editor, nullptr);
        auto& editor = *opened.editor;
        auto& unit = editor.processor;

        editor.presetBox.setSelectedId (14, juce::sendNotificationSync);   // Phone Speaker Master
        play (*instance, 0.6f);
        editor.refresh();
        vzdtest::pumpMessages (100);
        kittest::savePng (snapshot (*opened.window), "brisalo-editor-day.png");

        // NIGHT: panel, key and look-and-feel switch at once
        kittest::click (editor.nightKey, { 20.0f, 10.0f });
        EXPECT_TRUE (editor.isDark());
        EXPECT_TRUE (editor.nightKey.lit);
        EXPECT_TRUE (brui::currentBrisaloPalette().dark);
        EXPECT_EQ (editor.panel.getPalette(), brui::brisaloRackPalette (true));
        EXPECT_EQ (editor.getBrisaloLookAndFeel().findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff1b1c20));
        EXPECT_EQ (editor.presetBox.findColour (juce::ComboBox::textColourId), juce::Colour (0xffeae4d8));
        EXPECT_TRUE ((bool) unit.parameters.state.getProperty ("dark", false));

        play (*instance, 0.6f);
        editor.refresh();
        vzdtest::pumpMessages (100);
        const auto night = snapshot (*opened.window);
        kittest::savePng (night, "brisalo-editor-night.png");
        // the face is the graphite one: dark between the sections
        EXPECT_LT (night.getPixelAt (359, 200).getBrightness(), 0.3f);

        instance->getStateInformation (state);
    }

    // closing and reopening keeps NIGHT
    {
        Opened again (*instance);
        ASSERT_NE (again.editor, nullptr);
        EXPECT_TRUE (again.editor->isDark());
        EXPECT_EQ (again.editor->panel.getPalette(), brui::brisaloRackPalette (true));
    }

    // a saved and restored unit (a reloaded project) opens in NIGHT with its program
    auto restored = makeInstance();
    restored->setStateInformation (state.getData(), (int) state.getSize());
    {
        Opened reopened (*restored);
        ASSERT_NE (reopened.editor, nullptr);
        EXPECT_TRUE (reopened.editor->isDark());
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return reopened.editor->presetBox.getText() == "Phone Speaker Master"; }, 30000));
        EXPECT_TRUE (reopened.editor->areTubeControlsEnabled());

        // and back to day
        kittest::click (reopened.editor->nightKey, { 20.0f, 10.0f });
        EXPECT_FALSE (reopened.editor->isDark());
        EXPECT_FALSE (brui::currentBrisaloPalette().dark);
        EXPECT_FALSE ((bool) reopened.editor->processor.parameters.state.getProperty ("dark", true));
        const auto day = snapshot (*reopened.window);
        EXPECT_GT (day.getPixelAt (359, 200).getBrightness(), 0.6f);
    }
}

//==============================================================================
TEST (BrisaloLookAndFeel, ComboArrowDialLayersAndAnimatedPosition)
{
    brui::currentBrisaloPalette() = brui::BrisaloPalette::day();
    brui::BrisaloLNF lnf;
    EXPECT_EQ (lnf.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xff23211d));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x382f8fd6));

    // a narrow combo box still draws its arrow, 14 px from the right edge
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    for (int width : { 40, 1, 0 })
    {
        const auto image = kittest::paintImage (juce::jmax (1, width), 26, [&] (juce::Graphics& g)
        {
            lnf.drawComboBox (g, width, 26, false, 0, 0, width, 26, box);
        });
        if (width == 40)
        {
            const auto arrow = image.getPixelAt (40 - 14, 13);
            EXPECT_TRUE (kittest::near (arrow, juce::Colour (0xff2f8fd6), 40));
        }
    }
    box.setLookAndFeel (nullptr);

    // a rotary slider: disabled draws every layer at 35 % of its alpha
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lnf);
    slider.setBounds (0, 0, 100, 100);
    slider.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    slider.setVisible (true);
    const auto params = slider.getRotaryParameters();
    auto dial = [&] (float position)
    {
        return kittest::paintImage (100, 100, [&] (juce::Graphics& g)
        {
            lnf.drawRotarySlider (g, 0, 0, 100, 100, position, params.startAngleRadians, params.endAngleRadians, slider);
        });
    };
    const auto enabled = dial (0.3f);
    slider.setEnabled (false);
    const auto disabled = dial (0.3f);
    slider.setEnabled (true);
    // a pixel of the track arc past the value (upper right, a single layer) ...
    {
        const auto a = enabled.getPixelAt (88, 28).getAlpha();
        const auto b = disabled.getPixelAt (88, 28).getAlpha();
        EXPECT_GT (a, 200);
        EXPECT_NEAR ((float) b, 0.35f * (float) a, 0.05f * (float) a);
    }
    // ... and the cap, where the layers pile up, both fainter
    EXPECT_LT (disabled.getPixelAt (50, 50).getAlpha(), enabled.getPixelAt (50, 50).getAlpha());

    // "animPos" 0.5 draws mid travel whatever the real value
    slider.getProperties().set ("animPos", 0.5f);
    const auto animated = dial (0.0f);
    slider.getProperties().remove ("animPos");
    EXPECT_TRUE (kittest::sameImage (animated, dial (0.5f)));
    EXPECT_FALSE (kittest::sameImage (animated, dial (0.0f)));

    slider.removeFromDesktop();
    slider.setLookAndFeel (nullptr);
}
