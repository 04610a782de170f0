// The deck's update and About windows on the test display: the watch opening the update window
// by itself once, and only while the user is not busy; the window's close button snoozing for a
// day; the question before the restart; the About window with Ctrl+I, its update status
// following the service, its update button, its switch and its links; pictures of both windows.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "deck/AboutComponent.h"
#include "deck/DeckComponent.h"
#include "deck/look/DeckDrawing.h"
#include "deck/DeckImpl.h"
#include "deck/look/DeckPalette.h"
#include "deck/DeckParts.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "project/TapeProject.h"
#include "host/FakePlugin.h"
#include "host/KnownVst3.h"
#include "host/PluginChain.h"
#include "support/DesktopStub.h"
#include "support/LockHolder.h"
#include "support/SyntheticInput.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "update/UpdatePanel.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

#include <cmath>
#include <cstdlib>

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    juce::String feedJson (const juce::String& version, bool critical = false)
    {
        return R"({"schema": 1, "products": {"vazidodu-desktop": {"name": "VAZI DODU", "date": "2026-05-01",
                  "critical": )" + juce::String (critical ? "true" : "false") + R"(,
                  "notes": ["Tape saturation on every track", "Faster project open", "Fixes for the stem split"],
                  "win": {"version": ")" + version + R"(", "url": "https://dl.orvotech.example/VAZI%20DODU%20Setup%20)" + version
               + R"(.exe", "sha256": "", "size": 52428800}}}})";
    }

    struct DeckWindow : juce::DocumentWindow
    {
        explicit DeckWindow (DeckComponent& deck)
            : juce::DocumentWindow ("VAZI DODU", juce::Colour (0xffeeeae0), juce::DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (&deck, true);
            centreWithSize (deck.getWidth(), deck.getHeight());
            setVisible (true);
        }
        ~DeckWindow() override { clearContentComponent(); }
    };

    struct DeckUpdates : ::testing::Test
    {
        OrvoLookAndFeel laf;
        vzdtest::TempDir updates;
        vzdtest::DesktopStub desktop;
        std::unique_ptr<Settings> settings;
        std::unique_ptr<PluginHost> host;
        std::unique_ptr<TapeEngine> engine;
        std::unique_ptr<TapeProject> project;
        std::unique_ptr<DeckComponent> deck;
        std::unique_ptr<DeckWindow> window;

        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&laf);
            setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            closeDeck();
            for (auto* a : alerts())
                delete a;
            unsetenv ("ORVOTECH_UPDATE_DIR");
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        void openDeck()
        {
            buildDeck();
            vzdtest::deliverPostedMessages();
        }

        // The deck in its window, before the message loop has run once.
        void buildDeck()
        {
            settings = std::make_unique<Settings>();
            host = std::make_unique<PluginHost>();
            engine = std::make_unique<TapeEngine> (host.get());
            project = std::make_unique<TapeProject> (*engine, *settings);
            engine->setTrackCount (10);
            deck = std::make_unique<DeckComponent> (*engine, *host, *settings, *project);
            engine->onStatus = nullptr;
            window = std::make_unique<DeckWindow> (*deck);
        }

        void closeDeck()
        {
            window.reset();
            deck.reset();
            project.reset();
            engine.reset();
            host.reset();
            settings.reset();
        }

        // A feed fetched a moment ago (so no check is due) that offers the version.
        static void cacheFeed (const juce::String& json)
        {
            juce::var feed;
            ASSERT_TRUE (juce::JSON::parse (json, feed).wasOk());
            auto* o = new juce::DynamicObject();
            o->setProperty ("feed", feed);
            o->setProperty ("fetchedAt", juce::Time::currentTimeMillis());
            o->setProperty ("attemptedAt", juce::Time::currentTimeMillis());
            const platform::NamedLock::ScopedLockType hold (otupdate::getStateLock());
            ASSERT_TRUE (otupdate::writeJsonFile (otupdate::getFeedCacheFile(), juce::var (o)));
        }

        // The About window's status line as painted is the whole text, laid out in the status
        // area; the rest of the row (switch, button) is left alone.
        void expectWholeStatus (AboutComponent& a, const juce::String& picture)
        {
            const auto shot = a.createComponentSnapshot (a.getLocalBounds(), true, 1.0f);
            juce::Image expected (juce::Image::ARGB, a.getWidth(), a.getHeight(), true, juce::SoftwareImageType());
            {
                juce::Graphics g (expected);
                g.fillAll (DeckPalette::cream);
                g.setColour (DeckPalette::muted);
                drawWholeText (g, a.statusText, a.statusArea, AboutComponent::statusCaptionFont(), AboutComponent::statusMinHeight,
                               juce::Justification::centredLeft);
            }
            int differing = 0;
            for (int y = a.statusArea.getY(); y < a.statusArea.getBottom(); ++y)
                for (int x = a.statusArea.getX(); x < a.statusArea.getRight(); ++x)
                    differing += shot.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << a.statusText;
            screenshot (*impl().aboutWindow, picture);
        }

        DeckComponent::Impl& impl() { return *deck->impl; }
        DeckComponent::Impl::UpdateWatch& watch() { return *impl().updateWatch; }
        UpdatePanel* panel() { return impl().updatePanel.getComponent(); }
        AboutComponent* about() { return dynamic_cast<AboutComponent*> (impl().aboutComponent.getComponent()); }

        static std::vector<juce::AlertWindow*> alerts()
        {
            std::vector<juce::AlertWindow*> result;
            for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    result.push_back (a);
            return result;
        }

        // The message box that opens next (boxes are made from the message loop).
        static juce::AlertWindow* nextAlert()
        {
            vzdtest::runMessageLoopUntil ([] { return ! alerts().empty(); }, 5000);
            EXPECT_EQ (alerts().size(), 1u);
            return alerts().empty() ? nullptr : alerts()[0];
        }

        static bool press (juce::AlertWindow* box, const juce::String& buttonText)
        {
            return box != nullptr && press (*box, buttonText);
        }

        // Presses the box's button and returns once what it sets off has been delivered: the
        // click, the modal manager's callback posted when the box ends, and one message that
        // callback posts in turn.
        static bool press (juce::AlertWindow& box, const juce::String& buttonText)
        {
            for (auto* child : box.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == buttonText)
                {
                    b->triggerClick();
                    for (int step = 0; step < 3; ++step)
                        vzdtest::deliverPostedMessages();
                    return true;
                }
            return false;
        }

        void recordSomething()
        {
            juce::AudioBuffer<float> take (1, 4800);
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (0, i, 0.25f * std::sin ((float) i * 0.1f));
            engine->writeTrack (0, take);
            ASSERT_GT (engine->tracks[0]->recordedLength.load(), 0);
        }

        juce::var snoozed() const
        {
            return otupdate::readState().getProperty ("snoozed", {}).getProperty (otupdate::desktopProductId, {});
        }

        // The window as it paints itself (the display is shared with other test programs, whose
        // windows may lie over it there).
        static void screenshot (juce::Component& window, const juce::String& name)
        {
            const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
            auto file = vzdtest::artifactDir().getChildFile (name);
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    };
}

TEST_F (DeckUpdates, TheWatchOpensTheUpdateWindowOnceAfterStart)
{
    // Not at once: from the watch's first tick, about 2.5 s after the deck was built (on a loaded
    // machine that may come as soon as the message loop runs).
    cacheFeed (feedJson ("1.4.0"));
    buildDeck();
    EXPECT_EQ (impl().updateWindow, nullptr);

    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().updateWindow != nullptr; }, 10000));
    EXPECT_TRUE (watch().shownOnce);
    auto& w = *impl().updateWindow;
    EXPECT_EQ (w.getName(), "VAZI DODU UPDATE");
    EXPECT_TRUE (w.isVisible());
    EXPECT_FALSE (w.isResizable());
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_EQ (w.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (w.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (w.getContentComponent(), panel());
    EXPECT_EQ (panel()->release.version, "1.4.0");
    EXPECT_EQ (panel()->currentVersion, "1.3.0");
    EXPECT_EQ (panel()->getBounds().getWidth(), 600);
    // Centred on the deck.
    EXPECT_NEAR (w.getScreenBounds().getCentreX(), window->getScreenBounds().getCentreX(), 2);
    screenshot (w, "update-window.png");

    // Asking again brings the same window forward and ignores the other release.
    auto other = panel()->release;
    other.version = "1.5.0";
    deck->showUpdate (other);
    EXPECT_EQ (panel()->release.version, "1.4.0");

    // Its close button snoozes this release for a day, then the window goes.
    const auto before = juce::Time::currentTimeMillis();
    w.closeButtonPressed();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().updateWindow == nullptr; }, 5000));
    EXPECT_EQ (snoozed()["version"].toString(), "1.4.0");
    EXPECT_GE ((juce::int64) snoozed()["until"], before + 86400000);
    EXPECT_LT ((juce::int64) snoozed()["until"], before + 2 * 86400000);

    // A newer release later in the same run does not open it again; the watch only tells once.
    otupdate::getStateFile().deleteFile();
    cacheFeed (feedJson ("1.5.0"));
    watch().service->loadCachedFeed();
    watch().updateCheckFinished();
    vzdtest::pumpMessages (100);
    EXPECT_EQ (impl().updateWindow, nullptr);

    // An invalid release opens nothing.
    deck->showUpdate ({});
    EXPECT_EQ (impl().updateWindow, nullptr);
}

TEST_F (DeckUpdates, TheWatchWaitsWhileTheUserIsBusy)
{
    openDeck();
    watch().stopTimer();   // the test asks by itself

    struct Case { const char* what; juce::String feed; std::function<void()> busy; std::function<void()> free; bool opens; };
    juce::Component modal;
    const Case cases[] = {
        { "no feed", {}, {}, {}, false },
        { "same version", feedJson ("1.3.0"), {}, {}, false },
        { "snoozed", feedJson ("1.4.0"), [] { otupdate::snooze (otupdate::desktopProductId, "1.4.0", 1); }, {}, false },
        { "skipped", feedJson ("1.4.0"), [] { otupdate::skipVersion (otupdate::desktopProductId, "1.4.0"); }, {}, false },
        { "playing", feedJson ("1.4.0"), [this] { engine->play(); }, [this] { engine->stop(); }, false },
        { "recording", feedJson ("1.4.0"), [this] { engine->transport = TapeEngine::recording; },
          [this] { engine->transport = TapeEngine::stopped; }, false },
        { "splitting", feedJson ("1.4.0"), [this] { project->splitRunning = true; }, [this] { project->splitRunning = false; }, false },
        { "a dialog is open", feedJson ("1.4.0"), [&] { modal.setVisible (true); modal.addToDesktop (0); modal.enterModalState (false); },
          [&] { modal.exitModalState (0); modal.removeFromDesktop(); }, false },
        { "skipped but critical", feedJson ("1.4.0", true), [] { otupdate::skipVersion (otupdate::desktopProductId, "1.4.0"); }, {}, true },
        { "free", feedJson ("1.4.0"), {}, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        otupdate::getStateFile().deleteFile();
        otupdate::getFeedCacheFile().deleteFile();
        if (c.feed.isNotEmpty())
            cacheFeed (c.feed);
        watch().service->loadCachedFeed();
        watch().shownOnce = false;
        impl().updateWindow.reset();
        if (c.busy)
            c.busy();

        watch().checkForUpdate();
        EXPECT_EQ (impl().updateWindow != nullptr, c.opens);
        EXPECT_EQ (watch().shownOnce, c.opens);

        // Nothing is remembered while busy: the next finished check after that opens it.
        if (c.free)
        {
            c.free();
            watch().updateCheckFinished();
            EXPECT_NE (impl().updateWindow, nullptr);
        }
    }
}

TEST_F (DeckUpdates, TheRestartQuestion)
{
    openDeck();
    std::vector<bool> answers;
    const auto ask = [&] { impl().confirmRestartForUpdate ([&] (bool yes) { answers.push_back (yes); }); };

    // An empty tape restarts without a question; a playing one is stopped first.
    engine->play();
    ask();
    EXPECT_EQ (answers, std::vector<bool> ({ true }));
    EXPECT_EQ (engine->transport.load(), TapeEngine::stopped);
    vzdtest::pumpMessages (100);
    EXPECT_TRUE (alerts().empty());

    // Recording: told to stop first, and no restart.
    engine->transport = TapeEngine::recording;
    ask();
    EXPECT_EQ (answers.back(), false);
    auto* box = nextAlert();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Recording");
    ASSERT_TRUE (press (box, "OK"));
    engine->transport = TapeEngine::stopped;

    // A split running: no restart.
    project->splitRunning = true;
    ask();
    EXPECT_EQ (answers.back(), false);
    EXPECT_EQ (deck->saveBar->shownText(), utf8 ("Splitting \xe2\x80\x94 hold on, the stems are still printing"));
    project->splitRunning = false;

    // A take on the tape: asked whether to save first.
    recordSomething();
    answers.clear();
    ask();
    EXPECT_TRUE (answers.empty());
    box = nextAlert();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Save this tape first?");
    EXPECT_EQ (box->getNumButtons(), 3);

    ASSERT_TRUE (press (*box, "CANCEL"));
    EXPECT_EQ (answers, std::vector<bool> ({ false }));

    ask();
    ASSERT_TRUE (press (nextAlert(), "RESTART"));
    EXPECT_EQ (answers.back(), true);
    EXPECT_FALSE (project->getProjectFolder().getChildFile ("project.json").exists());

    ask();
    ASSERT_TRUE (press (nextAlert(), "SAVE & RESTART"));
    EXPECT_EQ (answers.back(), true);
    EXPECT_TRUE (project->getProjectFolder().getChildFile ("project.json").existsAsFile());

    // Saved, the tape loses nothing: no question, as for the quit.
    answers.clear();
    ask();
    EXPECT_EQ (answers, std::vector<bool> ({ true }));
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (alerts().empty());

    // A fader moved since is asked about.
    engine->tracks[0]->level = 0.4f;
    answers.clear();
    ask();
    EXPECT_TRUE (answers.empty());
    ASSERT_TRUE (press (nextAlert(), "CANCEL"));

    // The question answered after the deck has gone: no restart.
    recordSomething();
    answers.clear();
    ask();
    box = nextAlert();
    closeDeck();
    ASSERT_TRUE (press (*box, "RESTART"));
    EXPECT_EQ (answers, std::vector<bool> ({ false }));
}

TEST_F (DeckUpdates, TheUpdateWindowsRestartGoesThroughTheDeck)
{
    // The panel's question is the deck's: with a take on the tape it asks to save first.
    cacheFeed (feedJson ("1.4.0"));
    openDeck();
    watch().stopTimer();
    recordSomething();
    otupdate::Release r = watch().service->findUpdate (otupdate::desktopProductId, "1.3.0", false);
    deck->showUpdate (r);
    ASSERT_NE (panel(), nullptr);

    bool answered = false, go = true;
    panel()->callbacks.confirmRestart ([&] (bool yes) { answered = true; go = yes; });
    auto* box = nextAlert();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Save this tape first?");
    ASSERT_TRUE (press (box, "CANCEL"));
    EXPECT_TRUE (answered);
    EXPECT_FALSE (go);

    // LATER closes the window through the deck.
    panel()->laterButton.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().updateWindow == nullptr; }, 5000));
    EXPECT_TRUE (otupdate::isSnoozed (otupdate::desktopProductId, "1.4.0"));
}

// The deck stays usable while the installer is copied and checked. Once it has started, the
// program quits at once only when nothing changed since the restart was agreed to; a change made
// meanwhile is asked about as a quit is, and a quit question already showing stays for its
// answer.
TEST_F (DeckUpdates, TheInstallersStartAsksAboutChangesMadeSinceTheRestartWasAgreed)
{
    cacheFeed (feedJson ("1.4.0"));
    openDeck();
    watch().stopTimer();
    recordSomething();
    deck->showUpdate (watch().service->findUpdate (otupdate::desktopProductId, "1.3.0", false));
    ASSERT_NE (panel(), nullptr);
    const auto agreeToRestart = [&]
    {
        bool go = false;
        panel()->callbacks.confirmRestart ([&] (bool yes) { go = yes; });
        ASSERT_TRUE (press (nextAlert(), "RESTART"));   // the take is let go
        ASSERT_TRUE (go);
    };

    struct Case { const char* name; std::function<void()> meanwhile; bool asks; };
    const Case cases[] = {
        { "nothing changed", [] {}, false },
        { "a take recorded", [&]
          {
              juce::AudioBuffer<float> take (1, 480);
              take.clear();
              take.setSample (0, 0, 0.5f);
              engine->writeTrack (1, take);
          }, true },
        { "two tracks muted", [&] { engine->tracks[0]->muted = true; engine->tracks[1]->muted = true; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        agreeToRestart();
        c.meanwhile();
        panel()->callbacks.quit();   // the installer has started
        vzdtest::deliverPostedMessages();
        if (! c.asks)
        {
            EXPECT_TRUE (alerts().empty());
            continue;
        }
        auto* question = nextAlert();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Quit VAZI DODU?");
        ASSERT_TRUE (press (question, "CANCEL"));
    }

    // A quit question showing when the installer starts stays, the only one.
    agreeToRestart();
    int quits = 0;
    deck->closeRequested ([&quits] { ++quits; });
    auto* question = nextAlert();
    ASSERT_NE (question, nullptr);
    panel()->callbacks.quit();
    vzdtest::deliverPostedMessages();
    ASSERT_EQ (alerts().size(), 1u);
    EXPECT_EQ (alerts()[0], question);
    EXPECT_TRUE (question->isCurrentlyModal());
    ASSERT_TRUE (press (question, "QUIT"));
    EXPECT_EQ (quits, 1);
}

TEST_F (DeckUpdates, AboutWindowWithCtrlI)
{
    openDeck();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (deck->keyPressed (juce::KeyPress ('i', ctrl, 0)));
    ASSERT_NE (impl().aboutWindow, nullptr);
    auto* first = impl().aboutWindow.get();
    EXPECT_EQ (first->getName(), "ABOUT VAZI DODU");
    EXPECT_FALSE (first->isResizable());
    ASSERT_NE (about(), nullptr);
    EXPECT_EQ (about()->getWidth(), 600);
    EXPECT_EQ (about()->getHeight(), 344);
    // (once the window manager has activated the window)
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return about()->hasKeyboardFocus (false); }, 20000));

    // A second request brings the same window forward.
    EXPECT_TRUE (deck->keyPressed (juce::KeyPress ('I', ctrl, 0)));
    EXPECT_EQ (impl().aboutWindow.get(), first);

    // The layout at its own size.
    auto& a = *about();
    EXPECT_EQ (a.badge.getBounds(), juce::Rectangle<int> (26, 22, 150, 36));
    EXPECT_EQ (a.titleArea, juce::Rectangle<int> (190, 20, 384, 40));
    EXPECT_EQ (a.captionArea, juce::Rectangle<int> (26, 68, 548, 16));
    EXPECT_EQ (a.descriptionArea, juce::Rectangle<int> (26, 90, 548, 40));
    EXPECT_EQ (a.manualButton.getBounds(), juce::Rectangle<int> (26, 190, 131, 34));
    EXPECT_EQ (a.websiteButton.getX(), 165);
    EXPECT_EQ (a.supportButton.getX(), 304);
    EXPECT_EQ (a.tipButton.getBounds(), juce::Rectangle<int> (443, 190, 131, 34));
    EXPECT_EQ (a.updateButton.getBounds(), juce::Rectangle<int> (394, 238, 180, 34));
    EXPECT_EQ (a.autoCheckToggle.getBounds(), juce::Rectangle<int> (194, 243, 190, 24));
    EXPECT_EQ (a.statusArea, juce::Rectangle<int> (26, 238, 160, 34));
    EXPECT_EQ (a.closeButton.getBounds(), juce::Rectangle<int> (454, 286, 120, 34));

    // Escape, whatever the modifiers, closes it; so does CLOSE, and the window's own button.
    EXPECT_FALSE (a.keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (a.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().aboutWindow == nullptr; }, 5000));
    deck->showAbout();
    about()->closeButton.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().aboutWindow == nullptr; }, 5000));
    deck->showAbout();
    impl().aboutWindow->closeButtonPressed();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().aboutWindow == nullptr; }, 5000));

    // Closed and asked for again at once (the click delivered, what it posts not yet): the new
    // window stays once all that has been delivered too.
    deck->showAbout();
    about()->closeButton.triggerClick();
    vzdtest::deliverPostedMessages();
    deck->showAbout();
    auto* reopened = impl().aboutWindow.get();
    vzdtest::deliverPostedMessages();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (impl().aboutWindow.get(), reopened);
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (reopened->isVisible());
}

TEST_F (DeckUpdates, FreshWindowsTakeEscapeWithoutAClick)
{
    // Escape typed on the keyboard (the X server's test extension: the key goes to the window that
    // has the display's input focus) once each window has that focus, with no click into it
    // first; whichever of the program's components has JUCE's focus then: the one the window
    // gave it, none, or the deck in the main window (the display's focus moved on before the
    // program saw the change, as a window manager that activates windows quickly does). The same
    // for every small window of the program: About, the update window, AUDIO SETUP, the store and
    // the editors of the VST BOX (a unit's own, JUCE's generic one, and a VST3 plug-in's own view,
    // whose frame in JUCE says it used every key it is given).
    const auto typeEscape = []
    {
        juce::ChildProcess xdotool;
        return xdotool.start (juce::StringArray { "xdotool", "key", "Escape" }, 0) && xdotool.waitForProcessToFinish (120000)
            && xdotool.getExitCode() == 0;
    };

    cacheFeed (feedJson ("1.4.0"));
    openDeck();
    watch().stopTimer();

    enum class Focus { asGiven, none, onTheDeck };
    struct Case
    {
        const char* name;
        Focus focus;
    };
    const Case cases[] = { { "the focus as the window gave it", Focus::asGiven },
                           { "no component focused", Focus::none },
                           { "the deck focused in the main window", Focus::onTheDeck } };

    struct Window
    {
        const char* name;
        std::function<void()> open;
        std::function<juce::DocumentWindow*()> window;
        std::function<void()> drop;   // after a failure: the window gone, nothing snoozed
    };
    auto& chain = *engine->tracks[0]->chain;
    juce::PluginDescription gate;
    gate.pluginFormatName = "Internal";
    gate.fileOrIdentifier = "orvotech://gate";
    ASSERT_EQ (chain.load (gate), "");
    ASSERT_TRUE (chain.addInstance (std::make_unique<vzdtest::FakePlugin> (1, 1), -1).isEmpty());
    auto vst3 = vzdtest::loadVst3 ("ZamComp");
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (vst3->hasEditor());
    ASSERT_TRUE (chain.addInstance (std::move (vst3), -1).isEmpty());
    const auto editorOf = [&chain] (int slot) { return chain.slots[(size_t) slot]->editor.get(); };

    const Window windows[] = {
        { "the About window", [this] { deck->showAbout(); }, [this] { return impl().aboutWindow.get(); },
          [this] { impl().aboutWindow.reset(); } },
        { "the update window",
          [this] { deck->showUpdate (watch().service->findUpdate (otupdate::desktopProductId, otupdate::runningVersion, false)); },
          [this] { return impl().updateWindow.get(); }, [this] { impl().updateWindow.reset(); } },
        { "AUDIO SETUP", [this] { deck->showSetup(); }, [this] { return impl().setupWindow.get(); },
          [this] { impl().setupWindow.reset(); } },
        { "the store", [this] { deck->showStore(); }, [this] { return impl().storeWindow.get(); },
          [this] { impl().storeWindow.reset(); } },
        { "a unit's editor", [&chain] { chain.openEditor (0); }, [editorOf] { return editorOf (0); },
          [&chain] { chain.slots[0]->editor.reset(); } },
        { "the generic editor", [&chain] { chain.openEditor (1); }, [editorOf] { return editorOf (1); },
          [&chain] { chain.slots[1]->editor.reset(); } },
        { "a VST3 plug-in's editor", [&chain] { chain.openEditor (2); }, [editorOf] { return editorOf (2); },
          [&chain] { chain.slots[2]->editor.reset(); } },
    };

    for (auto& w : windows)
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (w.name) + ", " + c.name);
            w.open();
            auto* shown = w.window();
            ASSERT_NE (shown, nullptr);
            // A person types at a window once it is on the screen with the keyboard's focus.
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
            {
                auto* peer = shown->getPeer();
                return shown->isShowing() && peer != nullptr && peer->isFocused();
            }, 30000)) << "the window never got the display's focus";

            if (c.focus == Focus::none)
            {
                juce::Component::unfocusAllComponents();
                ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
            }
            else if (c.focus == Focus::onTheDeck)
            {
                // The deck takes the focus (the display's with it) and the window takes the
                // display's back at once, the key typed before the program hears of either.
                deck->grabKeyboardFocus();
                ASSERT_TRUE (deck->hasKeyboardFocus (false));
                const auto id = juce::String ((juce::int64) (juce::pointer_sized_int) shown->getPeer()->getNativeHandle());
                vzdtest::run ({ "xdotool", "windowfocus", "--sync", id }, 120000);
                ASSERT_TRUE (shown->getPeer()->isFocused()) << "the window did not get the display's focus back";
            }

            ASSERT_TRUE (typeEscape());
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return w.window() == nullptr; }, 15000))
                << "the window did not take Escape";
            if (w.window() != nullptr)
                w.drop();
            vzdtest::deliverPostedMessages();
        }
    EXPECT_TRUE (snoozed().isVoid());   // Escape closes without snoozing
    chain.clear();
}

TEST_F (DeckUpdates, AboutFollowsTheUpdateService)
{
    // No feed yet, automatic checks off so that nothing runs by itself.
    otupdate::setAutoCheckEnabled (false);
    openDeck();
    deck->showAbout();
    ASSERT_NE (about(), nullptr);
    auto& a = *about();
    EXPECT_EQ (a.statusText, "NOT CHECKED YET");
    EXPECT_EQ (a.updateButton.getButtonText(), "CHECK FOR UPDATES");
    EXPECT_FALSE (a.autoCheckToggle.getToggleState());

    // The switch writes the setting.
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return otupdate::isAutoCheckEnabled(); }, 30000));
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return ! otupdate::isAutoCheckEnabled(); }, 30000));

    // A change that cannot be stored (a file where the updates folder should be) is not shown as
    // made: the switch goes back and the status line says so, until a click that is stored.
    const auto notAFolder = updates.dir.getChildFile ("Updates");
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));
    setenv ("ORVOTECH_UPDATE_DIR", notAFolder.getFullPathName().toRawUTF8(), 1);
    const auto notKept = utf8 ("Could not keep this choice \xe2\x80\x94 state.json cannot be written.");
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return a.statusText == notKept; }, 30000)) << a.statusText;
    EXPECT_FALSE (a.autoCheckToggle.getToggleState());
    expectWholeStatus (a, "about-window-choice-not-kept.png");
    setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (otupdate::isAutoCheckEnabled());
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return otupdate::isAutoCheckEnabled(); }, 30000));
    EXPECT_TRUE (a.autoCheckToggle.getToggleState());
    EXPECT_EQ (a.statusText, "NOT CHECKED YET");
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return ! otupdate::isAutoCheckEnabled(); }, 30000));

    // A check that fails (the feed address is a loopback port nobody listens on) shows its error
    // once the user has asked; while it runs the button waits.
    a.updateButton.triggerClick();
    vzdtest::deliverPostedMessages();   // the click
    if (a.service->isChecking())
    {
        EXPECT_EQ (a.statusText, utf8 ("CHECKING FOR UPDATES\xe2\x80\xa6"));
        EXPECT_FALSE (a.updateButton.isEnabled());
    }
    // It names the host that was asked (the test's feed address), not the update site.
    const auto unreachable = juce::String ("COULD NOT REACH 127.0.0.1. CHECK YOUR INTERNET CONNECTION.");
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! a.service->isChecking() && a.statusText == unreachable; }, 30000))
        << a.statusText;
    EXPECT_TRUE (a.updateButton.isEnabled());

    // The whole sentence shows, wrapped (and if need be made smaller) inside the status area;
    // the longer one the update site's host would give as well.
    expectWholeStatus (a, "about-window-unreachable.png");
    const auto shown = a.statusText;
    a.statusText = "COULD NOT REACH " + juce::String (otupdate::updateSiteHost).toUpperCase() + ". CHECK YOUR INTERNET CONNECTION.";
    a.repaint();
    expectWholeStatus (a, "about-window-unreachable-site.png");
    a.statusText = shown;

    // A feed with nothing newer: up to date, with the time of the fetch.
    cacheFeed (feedJson ("1.3.0"));
    a.service->loadCachedFeed();
    a.checkRequested = false;
    a.refreshUpdateStatus();
    EXPECT_TRUE (a.statusText.startsWith (utf8 ("UP TO DATE  \xc2\xb7  CHECKED ")));
    EXPECT_EQ (a.statusText, utf8 ("UP TO DATE  \xc2\xb7  CHECKED ")
                                 + juce::Time (a.service->getLastFetchTime()).toString (true, true, false, false).toUpperCase());

    // A newer release, even a skipped one, is shown, and the button opens the update window.
    otupdate::skipVersion (otupdate::desktopProductId, "1.4.0");
    cacheFeed (feedJson ("1.4.0"));
    a.service->loadCachedFeed();
    a.updateCheckFinished();
    EXPECT_EQ (a.statusText, "VAZI DODU 1.4.0 IS AVAILABLE");
    EXPECT_EQ (a.updateButton.getButtonText(), "SEE UPDATE 1.4.0");
    EXPECT_EQ (a.updateButton.findColour (juce::TextButton::buttonColourId), DeckPalette::accent);
    screenshot (*impl().aboutWindow, "about-window.png");

    const auto requestsBefore = a.service->getLastFetchTime();
    a.updateButton.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().updateWindow != nullptr; }, 30000));
    EXPECT_EQ (panel()->release.version, "1.4.0");
    EXPECT_FALSE (a.service->isChecking());
    EXPECT_EQ (a.service->getLastFetchTime(), requestsBefore);
    EXPECT_NE (impl().aboutWindow, nullptr);
}

// Another process holds the state lock (another copy of the program writing its choices, or one
// that hangs while it holds it): nothing of the deck waits for it. About's switch goes back and
// its status says the choice could not be kept now, and the update window's close button closes
// the window and says on the deck's line that the day's snooze was not kept, both while that
// process still holds the lock. Once it has let go, the switch is kept.
TEST_F (DeckUpdates, ChoicesMadeWhileAnotherProcessHoldsTheStateLockAreNotWaitedFor)
{
    vzdtest::TempDir runtime;
    // a runtime folder of this test's own, which the state lock does not follow
    const vzdtest::ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.dir.getFullPathName());

    otupdate::setAutoCheckEnabled (false);
    cacheFeed (feedJson ("1.4.0"));
    openDeck();
    watch().stopTimer();
    deck->showAbout();
    ASSERT_NE (about(), nullptr);
    auto& a = *about();
    const auto before = otupdate::getStateFile().loadFileAsString();

    vzdtest::LockHolder holder (otupdate::getStateLock().getLockFile());
    ASSERT_TRUE (holder.waitUntilHeld (60000));

    const auto notNow = utf8 ("Could not keep this choice now \xe2\x80\x94 state.json is in use; try again.");
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return a.statusText == notNow; }, 30000)) << a.statusText;
    EXPECT_FALSE (a.autoCheckToggle.getToggleState());
    EXPECT_TRUE (holder.isHeld());
    expectWholeStatus (a, "about-window-choice-not-kept-now.png");

    const auto r = watch().service->findUpdate (otupdate::desktopProductId, otupdate::runningVersion, false);
    deck->showUpdate (r);
    ASSERT_NE (impl().updateWindow, nullptr);
    dynamic_cast<juce::DocumentWindow&> (*impl().updateWindow).closeButtonPressed();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().updateWindow == nullptr; }, 30000));
    EXPECT_EQ (deck->saveBar->shownText(),
               utf8 ("Could not keep this choice now \xe2\x80\x94 ") + otupdate::getStateFile().getFullPathName()
                   + " is in use; try again.");
    EXPECT_TRUE (deck->saveBar->messageIsError);
    EXPECT_TRUE (holder.isHeld());
    EXPECT_EQ (otupdate::getStateFile().loadFileAsString(), before);
    screenshot (*window, "deck-snooze-not-kept-now.png");

    holder.release();
    a.autoCheckToggle.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return otupdate::isAutoCheckEnabled(); }, 30000));
    EXPECT_TRUE (a.autoCheckToggle.getToggleState());
    EXPECT_EQ (a.statusText, "VAZI DODU 1.4.0 IS AVAILABLE");
    EXPECT_TRUE (snoozed().isVoid());

}

TEST_F (DeckUpdates, AboutLinksGoToTheDesktopHandler)
{
    openDeck();
    deck->showAbout();
    auto& a = *about();
    EXPECT_EQ (a.manualButton.getTooltip(), "Open the user manual in your browser");
    EXPECT_EQ (a.websiteButton.getTooltip(), "www.orvotech.example/orvo-tape/desktop/");
    EXPECT_EQ (a.supportButton.getTooltip(), "Email support@orvotech.example");
    EXPECT_EQ (a.tipButton.getTooltip(), utf8 ("Leave a tip \xe2\x80\x94 it keeps the tape rolling"));
    EXPECT_EQ (a.tipButton.findColour (juce::TextButton::buttonColourId), DeckPalette::accent);

    // One at a time: the handler runs as a process of its own, and two started together may
    // log in either order.
    size_t clicked = 0;
    for (auto* b : { &a.manualButton, &a.websiteButton, &a.supportButton, &a.tipButton })
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus());
        b->triggerClick();
        ASSERT_TRUE (desktop.waitForCalls (++clicked, 120000)) << b->getTooltip();
    }
    const auto calls = desktop.calls();
    EXPECT_EQ (calls[0].args, juce::StringArray ("https://www.orvotech.example/orvo-tape/manual/"));
    EXPECT_EQ (calls[1].args, juce::StringArray ("https://www.orvotech.example/orvo-tape/desktop/"));
    EXPECT_EQ (calls[2].args, juce::StringArray ("mailto:support@orvotech.example?subject=ORVO%20TAPE%20for%20Mac%20%26%20PC"));
    EXPECT_EQ (calls[3].args, juce::StringArray ("https://tips.orvotech.example/orvotech"));

    // Without a handler on PATH a link says so on the deck's line, naming the link.
    vzdtest::TempDir emptyBin;
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", emptyBin.dir.getFullPathName().toRawUTF8(), 1);
    const auto lineBecomes = [this] (const juce::String& text)
    {
        return vzdtest::runMessageLoopUntil ([&] { return deck->saveBar->shownText() == text; }, 5000);
    };
    a.manualButton.triggerClick();
    EXPECT_TRUE (lineBecomes (utf8 ("Could not open USER MANUAL \xe2\x80\x94 no program to open it is installed (xdg-open).")))
        << deck->saveBar->shownText();
    EXPECT_TRUE (deck->saveBar->messageIsError);
    a.tipButton.triggerClick();
    EXPECT_TRUE (lineBecomes (utf8 ("Could not open SUPPORT ORVOTECH \xe2\x80\x94 no program to open it is installed (xdg-open).")))
        << deck->saveBar->shownText();
    ::setenv ("PATH", path.toRawUTF8(), 1);
    vzdtest::pumpMessages (200);
    EXPECT_EQ (desktop.calls().size(), 4u);

    // A handler that finds no program for the address says the same once it has ended, even
    // after the About window has closed; nothing waits for it meanwhile.
    vzdtest::DesktopStub noProgram (3, true);
    deck->saveBar->clearMessage();
    a.websiteButton.triggerClick();
    ASSERT_TRUE (noProgram.waitForCalls (1, 120000));
    EXPECT_TRUE (deck->saveBar->message.isEmpty()) << deck->saveBar->message;
    a.closeButton.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return about() == nullptr; }, 20000));
    noProgram.release();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this]
    {
        return deck->saveBar->shownText()
            == utf8 ("Could not open WEBSITE \xe2\x80\x94 no program to open it is installed (xdg-open).");
    }, 30000)) << deck->saveBar->shownText();
    EXPECT_TRUE (deck->saveBar->messageIsError);
    EXPECT_TRUE (noProgram.waitUntilAllEnded (120000));
    screenshot (*window, "deck-about-link-nothing-could-open.png");
}

TEST_F (DeckUpdates, TheHeaderPillOpensTheUpdateWindowAndTheNamePlateTheAbout)
{
    // No release: the pill stays hidden in its place.
    openDeck();
    auto* header = deck->header.get();
    EXPECT_FALSE (header->updatePill.isVisible());
    closeDeck();

    cacheFeed (feedJson ("1.4.0"));
    openDeck();
    watch().stopTimer();
    header = deck->header.get();
    auto& pill = header->updatePill;
    ASSERT_TRUE (pill.isVisible());
    EXPECT_EQ (pill.pillText(), "UPDATE 1.4.0");
    const int w = juce::jmax (128, pill.getIdealWidth());
    EXPECT_EQ (pill.getBounds(), juce::Rectangle<int> (1478 - w, 12, w, 30));
    EXPECT_EQ (header->namePlate.getBounds(), juce::Rectangle<int> (1492, 10, 150, 34));

    const auto image = header->createComponentSnapshot (header->getLocalBounds(), true, 1.0f);
    auto file = vzdtest::artifactDir().getChildFile ("deck-header-update-pill.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The pill's click opens the deck's update window, not the card.
    vzdtest::SyntheticInput input;
    input.click (pill);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().updateWindow != nullptr; }, 30000));
    EXPECT_EQ (pill.details, nullptr);
    EXPECT_EQ (panel()->release.version, "1.4.0");

    // The name plate and the master column's ABOUT open the About window.
    input.click (*header, header->namePlate.getBounds().getCentre().toFloat());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().aboutWindow != nullptr; }, 30000));
    impl().aboutWindow->closeButtonPressed();
    ASSERT_EQ (impl().aboutWindow, nullptr);
    deck->masterColumn->aboutChip.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return impl().aboutWindow != nullptr; }, 30000));

    // Skipping the version from the update window hides the pill at once, as a skip from its
    // own card does, not only after the next check (hours later).
    ASSERT_TRUE (pill.isVisible());
    panel()->skipButton.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return otupdate::isSkipped (otupdate::desktopProductId, "1.4.0"); }, 5000));
    EXPECT_FALSE (pill.isVisible());
    pill.updateCheckFinished();
    EXPECT_FALSE (pill.isVisible());
}
