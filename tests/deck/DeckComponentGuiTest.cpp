// The deck against a real engine, host, settings and project (no audio device, no window on
// the screen): keys, strips writing into the engine, the 33 ms refresh following the engine,
// the save bar's switches and message line, and the canvas scale.
#include "DeckTestFixture.h"
#include "deck/DeckImpl.h"
#include "deck/look/DeckPalette.h"
#include "deck/DeckParts.h"
#include "engine/FakeDevice.h"

#include <sys/stat.h>

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    struct DeckFixture : DeckRig
    {
        void SetUp() override
        {
            // The tests call the deck's status callback themselves.
            makeDeck();
            // There is no device: the tests run the engine themselves and it counts as running.
            engine.audioDeviceAboutToStart (nullptr);
        }

        void TearDown() override
        {
            deck.reset();
            project.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        TapeTrack& track (int i) { return *engine.tracks[(size_t) i]; }
        DeckComponent::Strip& strip (int i) { return *deck->strips[(size_t) i]; }
        bool key (int code, juce::ModifierKeys mods = {}) { return deck->keyPressed (juce::KeyPress (code, mods, 0)); }
        const juce::String& line() const { return deck->saveBar->shownText(); }
        void tick() { deck->timerCallback(); }
    };

    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
}

TEST_F (DeckFixture, BuildsOneStripPerTrackAndShowsTheProjectSummary)
{
    ASSERT_EQ (deck->strips.size(), 10u);
    EXPECT_EQ (strip (9).inputKey.getText(), "IN 10");
    EXPECT_TRUE (line().startsWith ("PROJECT  NEW RIRI" + utf8 ("   \xc2\xb7   WAV per track   \xc2\xb7   files in ~/")));
    EXPECT_TRUE (deck->saveBar->saveChip.getToggleState());   // SAVE is always drawn lit

    // Engine notices show on the line as errors that go by themselves.
    ASSERT_TRUE (deckStatus != nullptr);
    deckStatus ("Audio device lost");
    EXPECT_EQ (line(), "Audio device lost");
    EXPECT_TRUE (deck->saveBar->messageIsError);
    EXPECT_NE (deck->saveBar->messageExpiry, 0u);

    // The engine going down to three tracks rebuilds the strips on its change message.
    engine.setTrackCount (3);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->strips.size() == 3u; }, 30000));
}

TEST_F (DeckFixture, TransportKeys)
{
    // Space toggles play and stop; R with nothing armed plays (the engine falls back to play).
    EXPECT_TRUE (key (juce::KeyPress::spaceKey));
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    EXPECT_TRUE (key (juce::KeyPress::spaceKey));
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_TRUE (key ('r'));
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    engine.stop();

    // A modifier (other than Ctrl+S) leaves the keys alone.
    EXPECT_FALSE (key ('R', ctrl));
    EXPECT_FALSE (key (juce::KeyPress::spaceKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);

    // R with an armed track records; Return is refused while recording, Space stops.
    track (0).armed = true;
    EXPECT_TRUE (key ('R'));
    EXPECT_EQ (engine.transport.load(), TapeEngine::recording);
    engine.position = 48000;
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (engine.position.load(), 48000);
    EXPECT_EQ (line(), utf8 ("STOP before rewinding \xe2\x80\x94 the take is still printing"));
    EXPECT_TRUE (key (juce::KeyPress::spaceKey));
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);

    // Return while playing goes to the top and keeps playing.
    engine.play();
    engine.position = 96000;
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    engine.stop();

    // Escape: not used without a split; with a split running it is used and R is refused.
    EXPECT_FALSE (key (juce::KeyPress::escapeKey));
    project->splitRunning = true;
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (key ('r'));
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_EQ (line(), utf8 ("Splitting \xe2\x80\x94 hold on, the stems are still printing"));
    project->splitRunning = false;

    // Keys typed into a text editor are not the deck's.
    juce::TextEditor editor;
    EXPECT_FALSE (deck->impl->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &editor));
    EXPECT_TRUE (deck->impl->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), deck.get()));
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
}

// Without a running device REC and PLAY would light their lamps over a counter that stands
// still: R (with a track armed and without), Space, and the REC and PLAY keys refuse with the
// engine's own words, and the transport stays stopped.
TEST_F (DeckFixture, RecAndPlayRefuseWithoutARunningDevice)
{
    engine.audioDeviceStopped();   // the device went away
    ASSERT_FALSE (engine.isDeviceRunning());
    const auto noDevice = utf8 ("No audio device \xe2\x80\x94 open SETUP to choose one.");
    auto& reel = *deck->reelPanel;

    struct Case { const char* what; bool armed; std::function<void()> press; };
    const Case cases[] {
        { "R, a track armed", true, [this] { EXPECT_TRUE (key ('r')); } },
        { "R, nothing armed", false, [this] { EXPECT_TRUE (key ('r')); } },
        { "Space", false, [this] { EXPECT_TRUE (key (juce::KeyPress::spaceKey)); } },
        { "the REC key", true, [&reel] { reel.recKey.triggerClick(); } },
        { "the PLAY key", false, [&reel] { reel.playKey.triggerClick(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        track (0).armed = c.armed;
        deck->saveBar->clearMessage();
        c.press();
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
        EXPECT_EQ (line(), noDevice);
        EXPECT_TRUE (deck->saveBar->messageIsError);
        tick();
        EXPECT_FALSE (reel.playLit);
        EXPECT_FALSE (reel.recLit);
        EXPECT_FALSE (reel.transportLamp.on);
        EXPECT_FALSE (reel.reel.spinning);
        EXPECT_FALSE (deck->header->recLamp.on);
        EXPECT_EQ (deck->header->timeText, "00:00.0");
        engine.stop();
    }
    deckui::writeSnapshot (*deck, "deck-play-without-device.png");

    // Back again, PLAY plays and REC records.
    engine.audioDeviceAboutToStart (nullptr);
    track (0).armed = false;
    reel.playKey.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    engine.stop();
    EXPECT_TRUE (key (juce::KeyPress::spaceKey));
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    engine.stop();
    track (0).armed = true;
    EXPECT_TRUE (key ('r'));
    EXPECT_EQ (engine.transport.load(), TapeEngine::recording);
    engine.stop();
}

TEST_F (DeckFixture, TransportButtonsDriveTheEngine)
{
    auto& reel = *deck->reelPanel;
    reel.playKey.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    reel.stopKey.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    track (2).armed = true;
    reel.recKey.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.transport.load(), TapeEngine::recording);
    engine.position = 1000;
    reel.rwKey.triggerClick();   // refused while recording
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (engine.position.load(), 1000);
    engine.stop();
}

TEST_F (DeckFixture, StripsWriteIntoTheTrack)
{
    auto& s = strip (3);
    auto& t = track (3);

    s.fader.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (t.level.load(), 0.5f);
    s.panKnob.slider.setValue (-0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (t.pan.load(), -0.5f);
    EXPECT_EQ (s.panKnob.label, "PAN L50");

    s.muteChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (t.muted.load());
    s.armChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (t.armed.load());

    // ARM is refused while recording: the chip goes back and the line says why.
    engine.record();
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    s.armChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (t.armed.load());
    EXPECT_TRUE (s.armChip.getToggleState());
    EXPECT_EQ (line(), "Stop before changing ARM");
    EXPECT_TRUE (deck->saveBar->messageIsError);
    engine.stop();

    // ERASE: refused while the tape runs and on an empty track, with the reasons.
    engine.play();
    s.eraseChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (line(), "Stop the tape first");
    engine.stop();
    strip (5).eraseChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (line(), "Track 6 is empty");
}

TEST_F (DeckFixture, RefreshFollowsTheEngine)
{
    auto& s = strip (1);
    auto& t = track (1);

    // Values written behind the deck's back come back on refresh, without running the actions.
    t.level = 0.3f;
    t.pan = 1.0f;
    t.muted = true;
    t.name = "";
    t.input = 4;
    int faderCalls = 0;
    auto previous = s.fader.onValueChange;
    s.fader.onValueChange = [&] { ++faderCalls; };
    deck->impl->refreshStrips();
    EXPECT_DOUBLE_EQ (s.fader.getValue(), 0.3f);
    EXPECT_EQ (faderCalls, 0);
    EXPECT_EQ (s.panKnob.label, "PAN R100");
    EXPECT_TRUE (s.muteChip.getToggleState());
    EXPECT_EQ (s.inputKey.getText(), "IN 5");
    s.fader.onValueChange = previous;

    // The tick: ARM follows the track, the counter, lamps, reel and the state row follow the engine.
    t.armed = true;
    track (4).recordedLength = 10;
    engine.position = (juce::int64) (90.05 * 48000.0);
    engine.transport = TapeEngine::recording;
    tick();
    EXPECT_TRUE (s.armChip.getToggleState());
    EXPECT_EQ (deck->header->timeText, "01:30.0");
    EXPECT_TRUE (deck->header->recLamp.on);
    EXPECT_TRUE (deck->reelPanel->recKey.lit);
    EXPECT_FALSE (deck->reelPanel->playKey.lit);
    EXPECT_EQ (deck->reelPanel->transportLamp.colour, DeckPalette::red);
    EXPECT_TRUE (deck->reelPanel->reel.spinning && deck->reelPanel->reel.recording);
    const auto angle = deck->reelPanel->reel.angle;
    tick();
    EXPECT_GT (deck->reelPanel->reel.angle, angle);
    EXPECT_EQ (deck->header->trackStates, (std::vector<int> { 0, 2, 0, 0, 1, 0, 0, 0, 0, 0 }));

    // Playing straight from recording turns the lamp green though it stays on.
    engine.transport = TapeEngine::playing;
    tick();
    EXPECT_TRUE (deck->reelPanel->transportLamp.on);
    EXPECT_EQ (deck->reelPanel->transportLamp.colour, DeckPalette::green);
    EXPECT_TRUE (deck->reelPanel->playKey.lit);
    EXPECT_FALSE (deck->header->recLamp.on);

    engine.transport = TapeEngine::stopped;
    engine.position = 6000 * 48000;
    tick();
    EXPECT_EQ (deck->header->timeText, "100:00.0");
    EXPECT_FALSE (deck->reelPanel->transportLamp.on);
    EXPECT_FALSE (deck->reelPanel->reel.spinning);
    track (4).recordedLength = 0;

    // A chain's plug-in count shows on the VST chip.
    EXPECT_EQ (s.vstChip.getButtonText(), "VST");
    t.chain->slotCount = 3;
    tick();
    EXPECT_EQ (s.vstChip.getButtonText(), utf8 ("VST \xc2\xb7 3"));
    EXPECT_TRUE (s.vstChip.getToggleState());
    t.chain->slotCount = 0;

    // The 33 ms timer itself runs the tick.
    engine.position = 48000 * 5;
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->header->timeText == "00:05.0"; }, 30000));
}

TEST_F (DeckFixture, SaveBarSwitchesAndMessages)
{
    auto& bar = *deck->saveBar;
    bar.bounceToggle.triggerClick();
    bar.splitToggle.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (project->bounceOnSave);
    EXPECT_TRUE (project->autoSplit);
    project->bounceOnSave = false;
    deck->impl->refreshStrips();
    EXPECT_FALSE (bar.bounceToggle.getToggleState());
    EXPECT_TRUE (bar.splitToggle.getToggleState());

    // Saving an empty tape is refused on the line, an error that goes by itself.
    EXPECT_TRUE (key ('s', ctrl));
    EXPECT_EQ (line(), utf8 ("Nothing recorded yet \xe2\x80\x94 ARM a track and hit REC"));
    EXPECT_TRUE (bar.messageIsError);
    bar.messageExpiry = juce::Time::getMillisecondCounter() - 1;
    tick();
    EXPECT_TRUE (bar.message.isEmpty());
    EXPECT_TRUE (line().startsWith ("PROJECT  "));

    // Progress lines are sticky, upper-cased and clamped.
    struct { float fraction; const char* shown; } cases[] = { { 0.426f, "WRITING   43%" }, { 1.7f, "WRITING   100%" }, { -0.2f, "WRITING   0%" } };
    for (auto c : cases)
    {
        deck->impl->showProgress (c.fraction, "Writing");
        EXPECT_EQ (line(), c.shown);
        EXPECT_EQ (bar.messageExpiry, 0u);
    }
    tick();
    EXPECT_EQ (line(), "WRITING   0%");

    // A renamed tape shows in the summary within half a second of ticks.
    project->name = "my song";
    for (int i = 0; i < 15; ++i)
        tick();
    bar.clearMessage();
    EXPECT_TRUE (line().startsWith ("PROJECT  MY SONG"));
    EXPECT_EQ (deck->header->nameKey.getText(), "MY SONG");
}

TEST_F (DeckFixture, CanvasScaleAndLayout)
{
    struct { int w, h; float scale; } cases[] = { { 1796, 744, 1.0f }, { 3592, 1488, 1.6f }, { 800, 744, 0.55f } };
    for (auto c : cases)
    {
        deck->setSize (c.w, c.h);
        EXPECT_FLOAT_EQ (deck->getScale(), c.scale) << c.w;
    }
    deck->setSize (1796, 744);
    EXPECT_EQ (deck->reelPanel->getBounds(), juce::Rectangle<int> (20, 132, 360, 512));
    EXPECT_EQ (strip (0).getBounds(), juce::Rectangle<int> (16, 16, 112, 480));
    EXPECT_EQ (strip (0).armChip.getBounds(), juce::Rectangle<int> (8, 392, 96, 24));
    EXPECT_EQ (strip (0).fader.getBounds(), juce::Rectangle<int> (16, 144, 80, 184));
    EXPECT_EQ (deck->reelPanel->reel.getBounds(), juce::Rectangle<int> (23, 16, 314, 314));
    EXPECT_EQ (deck->reelPanel->recKey.getY(), 340);
    EXPECT_EQ (deck->saveBar->getBounds(), juce::Rectangle<int> (20, 660, 1756, 64));
    EXPECT_EQ (deck->saveBar->saveChip.getBounds(), juce::Rectangle<int> (1620, 14, 120, 36));
    EXPECT_EQ (deck->saveBar->textArea, juce::Rectangle<int> (308, 12, 1296, 40));

    // The preferred size is the design size unless the display is too small for it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto user = display->userArea;
    const auto preferred = deck->getPreferredSize();
    if (user.getWidth() - 40 >= 1796 && user.getHeight() - 60 >= 744)
        EXPECT_EQ (preferred, juce::Rectangle<int> (0, 0, 1796, 744));
    else
        EXPECT_TRUE (preferred.getWidth() <= user.getWidth() - 40 && preferred.getHeight() <= user.getHeight() - 60);
}

TEST_F (DeckFixture, SaveWritesTheTapeAndSaysWhere)
{
    juce::AudioBuffer<float> take (1, 4800);
    for (int i = 0; i < take.getNumSamples(); ++i)
        take.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));
    engine.writeTrack (0, take);
    ASSERT_GT (track (0).recordedLength.load(), 0);

    // Saving while the tape runs stops it first; the line names the folder and the printed mix.
    project->bounceOnSave = true;
    engine.play();
    deck->saveBar->saveChip.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return line().startsWith ("Saved"); }, 20000)) << line();
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    const auto folder = project->getProjectFolder();
    EXPECT_TRUE (folder.getChildFile ("project.json").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("track1_raw.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("mix.wav").existsAsFile());
    const auto dot = utf8 ("  \xc2\xb7  ");
    EXPECT_EQ (line(), "Saved" + dot + "~/Music/VAZI DODU/NEW RIRI" + dot + "mix.wav printed");
    EXPECT_FALSE (deck->saveBar->messageIsError);
    EXPECT_TRUE (deck->saveBar->saveChip.getToggleState());

    // With the take at a link to a disk not mounted now, OPEN leaves it out; the next SAVE keeps
    // the mix it could not make whole, and the line says why.
    const auto mixBytes = folder.getChildFile ("mix.wav").loadFileAsString();
    ASSERT_TRUE (folder.getChildFile ("track1_raw.wav").deleteFile());
    ASSERT_TRUE (juce::File ("/nonexistent-disk/track1_raw.wav").createSymbolicLink (folder.getChildFile ("track1_raw.wav"), true));
    ASSERT_EQ (project->open (folder), "");
    project->bounceOnSave = true;
    deck->saveBar->showMessage ("opened", false, false);
    deck->saveBar->saveChip.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return line().startsWith ("Saved"); }, 20000)) << line();
    EXPECT_EQ (line(), "Saved" + dot + "~/Music/VAZI DODU/NEW RIRI" + dot + "mix.wav kept: the take of track 1 is not loaded");
    EXPECT_EQ (folder.getChildFile ("mix.wav").loadFileAsString(), mixBytes);
    deckui::writeSnapshot (*deck, "deck-save-mix-kept.png");
}

// A save holds the message thread for as long as it runs; its progress line must reach the
// screen all the same, and keep up with the save. A see-through component over the line records
// what the line says each time the window paints it; its paint takes a while, as painting does
// on a busy machine, which must not leave the line behind the save (ten tracks, the mix printed).
TEST_F (DeckFixture, SaveProgressReachesTheScreenWhileTheSaveRuns)
{
    struct LineWatcher : juce::Component
    {
        DeckComponent::SaveBar* bar = nullptr;
        juce::StringArray painted;   // every paint, in order
        int paintMs = 0;
        int paints = 0;
        void paint (juce::Graphics&) override
        {
            ++paints;
            if (bar->message.isNotEmpty())
                painted.add (bar->message);
            juce::Thread::sleep (paintMs);
        }
        bool paintedLineStartingWith (const juce::String& prefix) const
        {
            for (auto& p : painted)
                if (p.startsWith (prefix))
                    return true;
            return false;
        }
    } watcher;

    for (int t = 0; t < 10; ++t)
    {
        juce::AudioBuffer<float> take (1, 48000 * 2);
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (0, i, 0.2f * std::sin ((float) i * 0.01f * (float) (t + 1)));
        engine.writeTrack (t, take);
    }
    project->bounceOnSave = true;

    deck->addToDesktop (0);
    deck->setVisible (true);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->isShowing() && deck->getPeer() != nullptr; }, 30000));
    auto& bar = *deck->saveBar;
    watcher.bar = &bar;
    watcher.setInterceptsMouseClicks (false, false);
    watcher.setBounds (bar.textArea);
    bar.addAndMakeVisible (watcher);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return watcher.paints > 0; }, 20000)) << "the window never painted";
    watcher.painted.clear();
    watcher.paintMs = 40;

    EXPECT_TRUE (key ('s', ctrl));   // returns when the save is done
    ASSERT_TRUE (line().startsWith ("Saved")) << line();
    EXPECT_TRUE (watcher.painted.contains ("PRINTING TRACK 1 RAW...   0%")) << watcher.painted.joinIntoString ("\n");
    juce::StringArray steps;
    for (int t = 1; t <= 10; ++t)
        steps.addArray ({ "PRINTING TRACK " + juce::String (t) + " RAW...", "PRINTING TRACK " + juce::String (t) + " FX..." });
    steps.addArray ({ "WRITING MIX.WAV...", "SAVING PROJECT.JSON..." });
    for (auto& step : steps)
        EXPECT_TRUE (watcher.paintedLineStartingWith (step)) << step << " never reached the screen; painted:\n"
                                                             << watcher.painted.joinIntoString ("\n");

    // Report by report: when a report returns, the screen shows it. A report that would show
    // the line already there paints nothing, so reporting finer than the line changes costs
    // no paint.
    const juce::StringArray reports[] = { { "First", "FIRST   50%" }, { "Second", "SECOND   60%" }, { "Third", "THIRD   61%" } };
    const float fractions[] = { 0.5f, 0.6f, 0.61f };
    for (int i = 0; i < 3; ++i)
    {
        deck->impl->showProgress (fractions[i], reports[i][0]);
        ASSERT_FALSE (watcher.painted.isEmpty());
        EXPECT_EQ (watcher.painted[watcher.painted.size() - 1], reports[i][1]);
    }
    watcher.paintMs = 0;
    const int paints = watcher.painted.size();
    for (int i = 0; i < 200; ++i)
        deck->impl->showProgress (0.61f + (float) i * 0.00001f, "Third");
    EXPECT_EQ (watcher.painted.size(), paints);
    deck->impl->showProgress (0.62f, "Third");
    EXPECT_EQ (watcher.painted[watcher.painted.size() - 1], "THIRD   62%");
    bar.removeChildComponent (&watcher);
    deck->removeFromDesktop();
}

// The line names the stems a save's split has just written, also when the save began early in
// a second and the stems were written before that second was over.
TEST_F (DeckFixture, StemsOfASaveThatStartsEarlyInASecondAreNamed)
{
    juce::AudioBuffer<float> take (1, 4800);
    for (int i = 0; i < take.getNumSamples(); ++i)
        take.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));
    engine.writeTrack (0, take);
    project->autoSplit = true;

    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return juce::Time::currentTimeMillis() % 1000 < 20; }, 3000));
    EXPECT_TRUE (key ('s', ctrl));   // a short take: the save and its split end within the second
    ASSERT_TRUE (line().startsWith ("Saved")) << line();
    EXPECT_TRUE (line().endsWith (juce::String::fromUTF8 ("  \xc2\xb7  4 stems in SPLIT"))) << line();
    EXPECT_EQ (project->lastSplitFiles.size(), 4);
}

// Ctrl+S with a save that fails returns at once: the "SAVE failed" box opens from the message
// loop without holding the key handler (nothing waits in a nested loop for someone to answer),
// and its OK closes it.
TEST_F (DeckFixture, FailedSaveShowsItsBoxWithoutWaiting)
{
    juce::AudioBuffer<float> take (1, 4800);
    take.clear();
    take.setSample (0, 100, 0.5f);
    engine.writeTrack (0, take);

    vzdtest::TempDir temp;
    const auto blocker = temp / "a file";
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    settings.getUserSettings()->setValue ("projectsFolder", (blocker.getFullPathName() + "/tapes"));

    EXPECT_TRUE (key ('s', ctrl));
    EXPECT_TRUE (line().startsWith ("PROJECT  ")) << line();   // the progress line is gone

    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr && alert->isShowing();
    }, 5000)) << "no box opened";
    EXPECT_EQ (alert->getName(), "SAVE failed");
    EXPECT_TRUE (alert->getDescription().replaceCharacter ('\n', ' ')
                     .startsWith ("SAVE failed. Couldn't create the project folder: /")) << alert->getDescription();
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);

    juce::Button* ok = nullptr;
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            ok = b;
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getButtonText(), "OK");
    ok->triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 30000));
}


// The settings file write-protected: turning PDC off (which writes the setting at once) says on
// the status line that the setting could not be kept and why, after the PDC line; turning it on
// again says it no more (once per run).
TEST_F (DeckFixture, ASettingThatCannotBeKeptIsSaidOnce)
{
    settings.getUserSettings()->setValue ("pdc", true);
    ASSERT_TRUE (settings.saveIfNeeded());
    const auto path = settings.getUserSettings()->getFile().getFullPathName();
    ASSERT_EQ (::chmod (path.toRawUTF8(), 0400), 0);
    struct Restore { juce::String path; ~Restore() { ::chmod (path.toRawUTF8(), 0600); } } restore { path };

    auto& pdc = deck->masterColumn->pdcChip;
    pdc.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_FALSE (engine.pdcEnabled.load());
    EXPECT_EQ (line(), utf8 ("Settings could not be kept \xe2\x80\x94 VAZI DODU.settings is write-protected. "
                             "Changes last until VAZI DODU closes."));
    EXPECT_TRUE (deck->saveBar->messageIsError);

    pdc.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (engine.pdcEnabled.load());
    EXPECT_EQ (line(), "PDC on");
}

namespace
{
    // The deck on a device of two inputs that runs (nothing drives its callback): tracks 3 to 10
    // start on inputs it does not have.
    struct DeckOnTwoInputs : DeckFixture
    {
        void SetUp() override
        {
            vzdtest::fakeConfig() = {};
            vzdtest::fakeConfig().numInputs = 2;
            DeckRig::makeDeck();
        }

        void prepareEngine() override
        {
            engine.deviceManager.addAudioDeviceType (std::make_unique<vzdtest::FakeDeviceType>());
            engine.openAudioDevice();
        }
    };
}

// A track set to an input the device lacks (or has switched off) would record silence: its
// input key is dimmed and its tip says why, ARM refuses it with a line that names the input and
// the device's inputs, and a track armed so before (the device changed under it, or a tape was
// opened so) has its key ringed and REC says it records silence while the others record.
TEST_F (DeckOnTwoInputs, ATrackOnAnInputTheDeviceLacksSaysSoAndDoesNotArm)
{
    ASSERT_TRUE (engine.isDeviceRunning());
    ASSERT_EQ (engine.getDeviceInputChannels(), 2);
    tick();
    using Mark = DarkKey::Mark;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("track " + juce::String (i + 1));
        EXPECT_EQ (strip (i).inputKey.getMark(), i < 2 ? Mark::none : Mark::dimmed);
        EXPECT_EQ (strip (i).inputKey.getTooltip().contains ("has no IN " + juce::String (i + 1)), i >= 2);
    }

    // IN 2 switched off in SETUP.
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    ASSERT_EQ (engine.deviceManager.setAudioDeviceSetup (setup, true), "");
    ASSERT_TRUE (engine.isDeviceRunning());
    tick();
    EXPECT_EQ (strip (1).inputKey.getMark(), Mark::dimmed);

    const auto dash = utf8 (" \xe2\x80\x94 ");
    struct Case { int track; bool arms; const char* line; };
    const Case cases[] = {
        { 0, true, "" },
        { 1, false, "Track 2 can't arm: IN 2 is off in SETUP" },
        { 4, false, "Track 5 can't arm: Fake Box has no IN 5 (2 inputs)" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE ("ARM on track " + juce::String (c.track + 1));
        deck->saveBar->clearMessage();
        strip (c.track).armChip.triggerClick();
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (track (c.track).armed.load(), c.arms);
        EXPECT_EQ (strip (c.track).armChip.getToggleState(), c.arms);
        if (! c.arms)
        {
            EXPECT_EQ (line(), c.line + dash + "choose another input on the track's input key.");
            EXPECT_TRUE (deck->saveBar->messageIsError);
        }
    }

    // Armed on IN 5 before the device had two inputs: ringed, and REC records, saying so.
    track (4).armed = true;
    tick();
    EXPECT_EQ (strip (4).inputKey.getMark(), Mark::ringed);
    deckui::writeSnapshot (*deck, "deck-input-missing.png");
    deck->saveBar->clearMessage();
    EXPECT_TRUE (key ('r'));
    EXPECT_EQ (engine.transport.load(), (int) TapeEngine::recording);
    EXPECT_EQ (line(), "Track 5 records silence: Fake Box has no IN 5 (2 inputs)" + dash + "choose another input on the track's input key.");
    engine.stop();

    // On an input the device has, the key is plain again.
    track (4).input = 0;
    tick();
    EXPECT_EQ (strip (4).inputKey.getMark(), Mark::none);
    EXPECT_FALSE (strip (4).inputKey.getTooltip().contains ("has no"));
}
