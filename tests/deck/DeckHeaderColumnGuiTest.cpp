// The deck's header and master column on the private display: their layout at the design size,
// the SESSION / ARRANGE switch and the input line under the mouse, the tape length key, print
// quality, levels, DIRECT, PDC with a real latency (a VST3 plug-in on a track), the MASTER VST
// chip and the BUFFER key without a device.
#include "DeckTestFixture.h"

#include "host/KnownVst3.h"

#include <juce_audio_utils/juce_audio_utils.h>

using deckui::utf8;

namespace
{
    const auto dash = utf8 (" \xe2\x80\x94 ");
}

TEST_F (DeckWindowFixture, HeaderAndMasterColumnLayOutAtTheDesignSize)
{
    auto& h = header();
    ASSERT_EQ (h.getBounds(), juce::Rectangle<int> (20, 20, 1756, 96));
    EXPECT_EQ (h.logoArea, juce::Rectangle<int> (16, 19, 145, 58));
    EXPECT_EQ (h.switchArea, juce::Rectangle<int> (185, 35, 184, 26));
    EXPECT_EQ (h.inputMeter.getBounds(), juce::Rectangle<int> (1656, 10, 84, 64));
    EXPECT_EQ (h.namePlate.getBounds(), juce::Rectangle<int> (1492, 10, 150, 34));
    EXPECT_EQ (h.nameKey.getBounds(), juce::Rectangle<int> (1492, 50, 150, 34));
    EXPECT_EQ (h.timeArea, juce::Rectangle<int> (783, 10, 190, 40));
    EXPECT_EQ (h.inputArea, juce::Rectangle<int> (698, 52, 360, 14));
    EXPECT_EQ (h.ririArea, juce::Rectangle<int> (815, 70, 140, 18));
    EXPECT_EQ (h.recLamp.getBounds(), juce::Rectangle<int> (981, 23, 14, 14));
    bool plateTakesClicks = true, plateChildrenTakeClicks = true;
    h.namePlate.getInterceptsMouseClicks (plateTakesClicks, plateChildrenTakeClicks);
    EXPECT_FALSE (plateTakesClicks || plateChildrenTakeClicks);

    deck->showTrackingView (true);
    EXPECT_EQ (h.timeArea, juce::Rectangle<int> (409, 10, 240, 46));
    EXPECT_EQ (h.inputArea, juce::Rectangle<int> (409, 58, 360, 14));
    EXPECT_EQ (h.ririArea, juce::Rectangle<int> (409, 76, 140, 18));
    EXPECT_EQ (h.recLamp.getBounds(), juce::Rectangle<int> (657, 26, 14, 14));
    deck->showTrackingView (false);

    auto& c = column();
    ASSERT_EQ (c.getBounds().getWidth(), 140);
    ASSERT_EQ (c.getBounds().getHeight(), 480);
    const std::pair<juce::Component*, juce::Point<int>> places[] = {
        { &c.masterKnob, { 38, 0 } },     { &c.monitorKnob, { 38, 70 } },  { &c.directChip, { 16, 140 } },
        { &c.pdcChip, { 84, 140 } },      { &c.quality32Chip, { 34, 170 } }, { &c.quality24Chip, { 34, 192 } },
        { &c.quality16Chip, { 34, 214 } }, { &c.tapeKey, { 16, 252 } },      { &c.bufferChip, { 16, 293 } },
        { &c.bounceChip, { 16, 320 } },   { &c.importChip, { 16, 347 } },  { &c.splitChip, { 16, 374 } },
        { &c.setupChip, { 16, 401 } },    { &c.aboutChip, { 16, 428 } },   { &c.masterVstChip, { 16, 449 } },
    };
    for (auto& [component, at] : places)
        EXPECT_EQ (component->getPosition(), at) << component->getName() << " " << component->getBounds().toString();
    EXPECT_EQ (c.qualityCaptionArea, juce::Rectangle<int> (0, 236, 140, 12));
    EXPECT_EQ (c.lengthCaptionArea, juce::Rectangle<int> (0, 276, 140, 13));
    EXPECT_EQ (c.aboutChip.getHeight(), 18);

    // A short column still shows its last controls, centred in what is left.
    c.setSize (140, 300);
    EXPECT_LE (c.masterVstChip.getBottom(), 300 + 12);
    c.setSize (140, 480);
}

TEST_F (DeckWindowFixture, SwitchAndInputLineAnswerPressAndReleaseInOneArea)
{
    auto& h = header();
    const auto sessionHalf = h.switchArea.getCentre().translated (-40, 0);
    const auto arrangeHalf = h.switchArea.getCentre().translated (40, 0);

    // Pressed in the switch, released outside it: nothing.
    h.mouseUp (deckui::mouseAt (h, arrangeHalf, { 5, 5 }));
    EXPECT_FALSE (deck->trackingShown);

    // The half under the release decides.
    h.mouseUp (deckui::mouseAt (h, sessionHalf, arrangeHalf));
    EXPECT_TRUE (deck->trackingShown);
    EXPECT_TRUE (h.arrange);
    EXPECT_TRUE (deck->trackingView->isVisible());
    EXPECT_FALSE (deck->impl->mixerPanel.isVisible());
    EXPECT_EQ (deck->trackingView->getBounds(), deck->impl->mixerPanel.getBounds());

    // Clicking the lit half again changes nothing.
    h.mouseUp (deckui::mouseAt (h, arrangeHalf, arrangeHalf));
    EXPECT_TRUE (deck->trackingShown);

    h.mouseUp (deckui::mouseAt (h, sessionHalf, sessionHalf));
    EXPECT_FALSE (deck->trackingShown);
    EXPECT_TRUE (deck->impl->mixerPanel.isVisible());
    EXPECT_FALSE (deck->trackingView->isVisible());

    // The input line opens the audio setup window; a second click brings the same one forward.
    h.mouseUp (deckui::mouseAt (h, h.inputArea.getCentre(), h.inputArea.getCentre()));
    ASSERT_NE (deck->impl->setupWindow, nullptr);
    auto* window = deck->impl->setupWindow.get();
    EXPECT_EQ (window->getName(), "AUDIO SETUP");
    EXPECT_NE (deckui::findChild<juce::AudioDeviceSelectorComponent> (*window), nullptr);
    column().setupChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (deck->impl->setupWindow.get(), window);

    // Closing it stores what the device manager holds (no device here: nothing) and goes.
    settings.getUserSettings()->setValue ("audioDevice", "<DEVICESETUP/>");
    window->closeButtonPressed();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->impl->setupWindow == nullptr; }, 20000));
    EXPECT_FALSE (settings.getUserSettings()->containsKey ("audioDevice"));

    // The name key opens the rename dialog.
    h.nameKey.triggerClick();
    vzdtest::runMessageLoopUntil ([this] { return deck->impl->textDialog != nullptr; }, 20000);
    ASSERT_NE (deck->impl->textDialog, nullptr);
    EXPECT_EQ (deck->impl->textDialog->getName(), "Project name");
}

TEST_F (DeckWindowFixture, TapeLengthKeyCyclesAndTellsTheLength)
{
    auto& key = column().tapeKey;
    EXPECT_EQ (key.getText(), "RIRI 10 MIN");
    struct { int minutes; const char* text; const char* message; } steps[] = {
        { 20, "RIRI 20 MIN", "Tape length: 20 minutes" },
        { 0, "RIRI \xe2\x88\x9e", "Tape length: \xe2\x88\x9e \xe2\x80\x94 bounded only by memory" },
        { 3, "RIRI 3 MIN", "Tape length: 3 minutes" },
        { 6, "RIRI 6 MIN", "Tape length: 6 minutes" },
        { 10, "RIRI 10 MIN", "Tape length: 10 minutes" },
    };
    for (auto& step : steps)
    {
        key.triggerClick();
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (engine.tapeMinutes.load(), step.minutes);
        EXPECT_EQ (key.getText(), utf8 (step.text));
        EXPECT_EQ (line(), utf8 (step.message));
        EXPECT_FALSE (deck->saveBar->messageIsError);
        EXPECT_NE (deck->saveBar->messageExpiry, 0u);
    }

    // A length from an opened project shows as it is and moves on to 6 minutes.
    engine.tapeMinutes = 240;
    deck->impl->refreshStrips();
    EXPECT_EQ (key.getText(), "RIRI 240 MIN");
    key.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.tapeMinutes.load(), 6);

    engine.tapeMinutes = 0;
    deck->impl->refreshStrips();
    EXPECT_EQ (key.getText(), utf8 ("RIRI \xe2\x88\x9e"));
}

TEST_F (DeckWindowFixture, QualityLevelsAndDirectWriteStraightThrough)
{
    auto& c = column();
    EXPECT_TRUE (c.quality32Chip.getToggleState());

    c.quality24Chip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (project->quality, 1);
    EXPECT_FALSE (c.quality32Chip.getToggleState());
    EXPECT_TRUE (c.quality24Chip.getToggleState());
    EXPECT_FALSE (c.quality16Chip.getToggleState());
    c.quality24Chip.triggerClick();   // the lit one stays lit
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (c.quality24Chip.getToggleState());
    EXPECT_EQ (project->quality, 1);

    project->quality = 2;
    deck->impl->refreshStrips();
    EXPECT_TRUE (c.quality16Chip.getToggleState());
    EXPECT_FALSE (c.quality24Chip.getToggleState());

    c.masterKnob.slider.setValue (0.5, juce::sendNotificationSync);
    c.monitorKnob.slider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine.masterLevel.load(), 0.5f);
    EXPECT_FLOAT_EQ (engine.monitorLevel.load(), 0.25f);
    EXPECT_DOUBLE_EQ (c.masterKnob.slider.getDoubleClickReturnValue(), 0.8);

    const bool direct = engine.inputMonitoring.load();
    c.directChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.inputMonitoring.load(), ! direct);
    engine.inputMonitoring = direct;
    tick();
    EXPECT_EQ (c.directChip.getToggleState(), direct);

    // Levels set behind the deck's back come back on refresh without running the actions.
    engine.masterLevel = 0.9f;
    deck->impl->refreshStrips();
    EXPECT_NEAR (c.masterKnob.slider.getValue(), 0.9, 1e-6);
}

TEST_F (DeckWindowFixture, PdcBufferAndMasterVstFollowTheEngine)
{
    auto& c = column();

    // No device: BUFFER reads plain and unlit, and only explains.
    EXPECT_EQ (c.bufferChip.getButtonText(), "BUFFER");
    EXPECT_FALSE (c.bufferChip.getToggleState());
    c.bufferChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (line(), "No audio device" + dash + "open SETUP to choose one.");
    EXPECT_TRUE (deck->saveBar->messageIsError);

    // PDC with no latency anywhere: plain messages both ways, and the setting follows.
    c.pdcChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_FALSE (engine.pdcEnabled.load());
    EXPECT_EQ (line(), "PDC off" + dash + "tracks play as their VST BOX delivers them");
    EXPECT_FALSE (deck->saveBar->messageIsError);
    EXPECT_FALSE (settings.getPdc());
    c.pdcChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (line(), "PDC on");
    EXPECT_TRUE (settings.getPdc());

    // A real plug-in with latency on track 2: the tooltips change at the next tick, and the
    // PDC messages name it; turning PDC off is then a warning.
    auto maxim = vzdtest::loadVst3 ("ZaMaximX2");
    if (maxim == nullptr)
        GTEST_SKIP() << "ZaMaximX2 is not installed";
    ASSERT_TRUE (track (1).chain->addInstance (std::move (maxim), 0).isEmpty());
    engine.updateDelayCompensation();
    ASSERT_GT (engine.trackLatency, 0);
    const auto latency = juce::String (engine.trackLatency) + " samples (";
    EXPECT_FALSE (c.pdcChip.getTooltip().contains (latency));
    tick();
    EXPECT_TRUE (c.pdcChip.getTooltip().contains ("Slowest VST BOX right now: " + latency)) << c.pdcChip.getTooltip();
    EXPECT_TRUE (c.pdcChip.getTooltip().contains (utf8 (" \xc2\xb7 MASTER VST BOX: none (not compensated")));

    c.pdcChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (line(), "PDC off" + dash + "tracks play as their VST BOX delivers them");
    EXPECT_TRUE (deck->saveBar->messageIsError);
    c.pdcChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (line().startsWith ("PDC on" + dash + "tracks aligned to the slowest VST BOX (" + latency)) << line();

    // The master chain's plug-ins show on MASTER VST, with its latency in the tooltip.
    auto onMaster = vzdtest::loadVst3 ("ZaMaximX2");
    ASSERT_NE (onMaster, nullptr);
    ASSERT_TRUE (engine.masterChain->addInstance (std::move (onMaster), 0).isEmpty());
    ASSERT_TRUE (engine.masterChain->addInstance (vzdtest::loadVst3 ("ZaMaximX2"), 1).isEmpty());
    engine.updateDelayCompensation();
    tick();
    EXPECT_EQ (c.masterVstChip.getButtonText(), utf8 ("MASTER VST \xc2\xb7 2"));
    EXPECT_TRUE (c.masterVstChip.getToggleState());
    EXPECT_TRUE (c.masterVstChip.getTooltip().contains ("\nLatency: ")) << c.masterVstChip.getTooltip();
    engine.masterChain->clear();
    track (1).chain->clear();
    tick();
    EXPECT_EQ (c.masterVstChip.getButtonText(), "MASTER VST");
    EXPECT_FALSE (c.masterVstChip.getToggleState());
}
