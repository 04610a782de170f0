// The update panel with its own updater against the real loopback server: the layout, the
// portable copy sending the user to the web page through the desktop's handler, the installed
// copy downloading, asking for the restart by itself and starting the installer, LATER, SKIP,
// Escape and the day's snooze written to "state.json", a failed start, and its pictures.
#include "update/UpdatePanel.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

#include "deck/look/DeckDrawing.h"
#include "deck/look/DeckPalette.h"
#include "deck/OrvoLookAndFeel.h"
#include "support/DesktopStub.h"
#include "support/LockHolder.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "update/FeedServer.h"
#include "update/InstallerScript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using otupdate::Release;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    struct PanelFixture : ::testing::Test
    {
        OrvoLookAndFeel laf;
        vzdtest::TempDir updates;
        vzdtest::FeedServer server;
        vzdtest::InstallerScript installer;
        vzdtest::DesktopStub desktop;
        std::unique_ptr<UpdatePanel> panel;
        int closes = 0, quits = 0;
        std::vector<std::function<void (bool)>> questions;

        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&laf);
            setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1);
            ASSERT_TRUE (server.isRunning());
            server.addFile ("setup.sh", installer.text);
        }

        void TearDown() override
        {
            panel.reset();
            for (auto* w : alerts())
                delete w;
            unsetenv ("ORVOTECH_UPDATE_DIR");
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        Release release (int notes = 2, bool critical = false)
        {
            Release r;
            r.productId = otupdate::desktopProductId;
            r.name = "VAZI DODU";
            r.version = "1.4.0";
            r.url = server.url ("/files/setup.sh");
            r.page = "https://orvotech.example/vazidodu/1.4.0";
            r.sha256 = installer.sha256();
            r.size = installer.size();
            r.date = "2026-05-01";
            r.critical = critical;
            for (int i = 0; i < notes; ++i)
                r.notes.add ("Note number " + juce::String (i + 1));
            return r;
        }

        UpdatePanel& make (const Release& r, bool withConfirm = true)
        {
            UpdatePanel::Callbacks cb;
            if (withConfirm)
                cb.confirmRestart = [this] (std::function<void (bool)> answer) { questions.push_back (std::move (answer)); };
            cb.quit = [this] { ++quits; };
            cb.close = [this] { ++closes; };
            panel = std::make_unique<UpdatePanel> (r, "1.3.0", cb);
            return *panel;
        }

        // The panel as an installed copy would show it (the test program has no uninstaller).
        UpdatePanel& makeInstalled (const Release& r, bool withConfirm = true)
        {
            auto& p = make (r, withConfirm);
            p.installedCopy = true;
            p.refreshButtons();
            return p;
        }

        // A click delivered the way JUCE delivers one (through the message loop), waited for
        // until the button has handled it.
        static void click (juce::Button& b)
        {
            struct Heard : juce::Button::Listener
            {
                void buttonClicked (juce::Button*) override { heard = true; }
                bool heard = false;
            } heard;
            juce::Component::SafePointer<juce::Button> button (&b);
            b.addListener (&heard);
            b.triggerClick();
            // The listeners hear the click just before the button's own handler runs, in the
            // same message; once the loop has returned from it, the handler is done too.
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return heard.heard; }, 15000)) << b.getButtonText();
            if (button != nullptr)
                button->removeListener (&heard);
        }

        static std::vector<juce::AlertWindow*> alerts()
        {
            std::vector<juce::AlertWindow*> result;
            for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    result.push_back (a);
            return result;
        }

        juce::var snoozed() const
        {
            return otupdate::readState().getProperty ("snoozed", {}).getProperty (otupdate::desktopProductId, {});
        }

        void saveShot (const juce::String& name)
        {
            const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
            auto file = vzdtest::artifactDir().getChildFile (name);
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    };

    const juce::String later3Days = "259200000";
}

TEST_F (PanelFixture, LayoutFollowsTheNumberOfNotes)
{
    auto& p = make (release (0));
    EXPECT_EQ (p.getWidth(), 600);
    EXPECT_EQ (p.getHeight(), 220);
    EXPECT_EQ (p.titleArea, juce::Rectangle<int> (26, 20, 548, 36));
    EXPECT_EQ (p.subtitleArea, juce::Rectangle<int> (26, 60, 548, 16));
    EXPECT_EQ (p.notesArea, juce::Rectangle<int> (26, 88, 548, 20));
    EXPECT_EQ (p.barArea, juce::Rectangle<int> (26, 122, 548, 8));
    EXPECT_EQ (p.statusArea, juce::Rectangle<int> (26, 136, 548, 32));
    // The rows above leave 22 of the 36 pixels the button row asks for.
    EXPECT_EQ (p.mainButton.getBounds(), juce::Rectangle<int> (26, 178, 220, 22));
    EXPECT_EQ (p.laterButton.getBounds(), juce::Rectangle<int> (256, 178, 110, 22));
    EXPECT_EQ (p.skipButton.getBounds(), juce::Rectangle<int> (376, 178, 180, 22));

    EXPECT_EQ (make (release (9)).getHeight(), 320);
    EXPECT_EQ (make (release (3)).getHeight(), 260);
    EXPECT_EQ (panel->notesArea.getHeight(), 60);

    // A critical release cannot be skipped.
    EXPECT_TRUE (make (release (2)).skipButton.isVisible());
    EXPECT_FALSE (make (release (2, true)).skipButton.isVisible());

    // None of the buttons takes the keyboard focus; the panel does.
    EXPECT_TRUE (panel->getWantsKeyboardFocus());
    for (auto* b : { &panel->mainButton, &panel->laterButton, &panel->skipButton })
        EXPECT_FALSE (b->getWantsKeyboardFocus());
}

TEST_F (PanelFixture, APortableCopySendsTheUserToTheReleasePage)
{
    auto& p = make (release());
    EXPECT_FALSE (p.installedCopy);
    EXPECT_EQ (p.mainButton.getButtonText(), "DOWNLOAD");
    EXPECT_EQ (p.laterButton.getButtonText(), "LATER");
    EXPECT_EQ (p.statusText(), "This is the portable copy of VAZI DODU. Download the new version and replace it.");
    saveShot ("update-panel-portable.png");

    click (p.mainButton);
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    EXPECT_EQ (desktop.calls()[0].args, juce::StringArray ("https://orvotech.example/vazidodu/1.4.0"));

    // Without a page the installer's address goes to the browser instead.
    auto noPage = release();
    noPage.page = {};
    click (make (noPage).mainButton);
    ASSERT_TRUE (desktop.waitForCalls (2, 120000));
    EXPECT_EQ (desktop.calls()[1].args, juce::StringArray (noPage.url));

    // Nothing was downloaded, and the panel stays as it was.
    EXPECT_TRUE (server.requests().isEmpty());
    EXPECT_EQ (panel->updater.state.load(), AppUpdater::idle);
    EXPECT_EQ (closes, 0);
}

// DOWNLOAD on a portable copy says on the status line, in red, when nothing can open the page:
// a handler that found no program for it (once it has ended), or none installed (at once). A
// handler that opens it leaves the line as it was.
TEST_F (PanelFixture, APageThatNothingCanOpenIsSaidOnTheStatusLine)
{
    auto& p = make (release());
    const auto portable = p.statusText();
    const auto nothing = utf8 ("Could not open DOWNLOAD \xe2\x80\x94 no program to open it is installed (xdg-open).");
    {
        vzdtest::DesktopStub noProgram (3);
        click (p.mainButton);
        ASSERT_TRUE (noProgram.waitForCalls (1, 120000));
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.statusText() == nothing; }, 30000)) << p.statusText();
        saveShot ("update-panel-nothing-could-open.png");
        EXPECT_TRUE (noProgram.waitUntilAllEnded (120000));
    }

    click (p.mainButton);
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    ASSERT_TRUE (desktop.waitUntilAllEnded (120000));
    EXPECT_EQ (p.statusText(), portable);

    vzdtest::TempDir emptyBin;
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", emptyBin.dir.getFullPathName().toRawUTF8(), 1);
    click (p.mainButton);
    EXPECT_EQ (p.statusText(), nothing);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    EXPECT_EQ (closes, 0);
}

TEST_F (PanelFixture, AnInstalledCopyDownloadsAsksForTheRestartAndStartsTheInstaller)
{
    auto& p = makeInstalled (release());
    EXPECT_EQ (p.mainButton.getButtonText(), "INSTALL & RELAUNCH");
    EXPECT_EQ (p.statusText(), "Downloads, checks and installs the new version, then reopens VAZI DODU. Your tapes are not touched.");
    saveShot ("update-panel-installed.png");

    click (p.mainButton);
    EXPECT_EQ (p.mainButton.getButtonText(), utf8 ("WORKING\xe2\x80\xa6"));
    EXPECT_FALSE (p.mainButton.isEnabled());
    EXPECT_FALSE (p.skipButton.isEnabled());
    EXPECT_EQ (p.laterButton.getButtonText(), "CANCEL");

    // The finished check leads into the restart question without a further click.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! questions.empty(); }, 30000));
    EXPECT_EQ (p.updater.state.load(), AppUpdater::ready);
    EXPECT_EQ (p.statusText(), "VAZI DODU 1.4.0 is downloaded and checked.");
    saveShot ("update-panel-ready.png");

    // "Not now" leaves RELAUNCH NOW and is not asked again by itself.
    questions[0] (false);
    vzdtest::pumpMessages (100);
    EXPECT_EQ (p.mainButton.getButtonText(), "RELAUNCH NOW");
    EXPECT_TRUE (p.mainButton.isEnabled());
    EXPECT_EQ (p.laterButton.getButtonText(), "LATER");
    EXPECT_EQ (questions.size(), 1u);
    EXPECT_FALSE (installer.marker.exists());

    // RELAUNCH NOW asks again; yes starts the installer and quits. The installer is copied,
    // checked and started away from the message thread, the panel working meanwhile.
    click (p.mainButton);
    ASSERT_EQ (questions.size(), 2u);
    questions[1] (true);
    EXPECT_EQ (p.mainButton.getButtonText(), utf8 ("WORKING\xe2\x80\xa6"));
    EXPECT_FALSE (p.mainButton.isEnabled());
    EXPECT_EQ (p.laterButton.getButtonText(), "CANCEL");
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return quits > 0; }, 60000));
    EXPECT_TRUE (p.installerStarted);
    EXPECT_EQ (quits, 1);
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (installer.arguments(), juce::StringArray ({ "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS" }));

    // Once the installer runs, closing the window snoozes nothing.
    p.snoozeForADay();
    EXPECT_TRUE (snoozed().isVoid());
}

// The quit for a started installer can be called off (the tape changed while the installer was
// prepared, and the quit question was answered CANCEL): RELAUNCH NOW then asks and quits again,
// for the installer already running. It is never copied, checked or started a second time.
TEST_F (PanelFixture, AStartedInstallerIsNeverStartedAgain)
{
    auto& p = makeInstalled (release());
    click (p.mainButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! questions.empty(); }, 30000));
    questions[0] (true);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return quits > 0; }, 60000));
    ASSERT_TRUE (installer.waitForRun());
    ASSERT_TRUE (p.installerStarted);
    ASSERT_TRUE (installer.marker.deleteFile());
    vzdtest::deliverPostedMessages();

    // The program did not quit: the panel stays, as it was after the start.
    EXPECT_EQ (p.mainButton.getButtonText(), "RELAUNCH NOW");
    EXPECT_TRUE (p.mainButton.isEnabled());
    for (int again = 1; again <= 2; ++again)
    {
        SCOPED_TRACE (again);
        click (p.mainButton);
        ASSERT_EQ (questions.size(), (size_t) again + 1);
        questions.back() (true);
        EXPECT_FALSE (p.updater.isLaunching());
        EXPECT_FALSE (p.updater.isThreadRunning());
        EXPECT_EQ (quits, again + 1);
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (p.updater.state.load(), AppUpdater::ready);
        EXPECT_EQ (p.mainButton.getButtonText(), "RELAUNCH NOW");
        EXPECT_TRUE (alerts().empty());
    }
    EXPECT_FALSE (installer.marker.exists());
}

// The window closed after the installer has started, before its answer reached the message
// loop: the program still quits for it (the panel's end stops the launch and waits for it, and an
// installer that had started is told all the same).
TEST_F (PanelFixture, AnInstallerStartedBeforeTheWindowClosedStillQuits)
{
    auto& p = makeInstalled (release());
    click (p.mainButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! questions.empty(); }, 30000));
    questions[0] (true);

    // Waited for without the message loop: the launch's answer stays undelivered.
    for (int waited = 0; ! installer.marker.existsAsFile() && waited < 60000; waited += 10)
        juce::Thread::sleep (10);
    ASSERT_TRUE (installer.marker.existsAsFile());
    EXPECT_EQ (quits, 0);
    panel.reset();
    EXPECT_EQ (quits, 1);
    vzdtest::pumpMessages (100);
    EXPECT_EQ (quits, 1);
}

TEST_F (PanelFixture, WithoutAQuestionTheInstallerStartsOnceTheDownloadIsChecked)
{
    makeInstalled (release(), false);
    click (panel->mainButton);
    ASSERT_TRUE (installer.waitForRun());
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (panel->installerStarted);
}

TEST_F (PanelFixture, AFailedDownloadOffersTryAgainAndAFailedStartSaysWhy)
{
    auto broken = release();
    broken.sha256 = juce::String::repeatedString ("0", 64);
    auto& p = makeInstalled (broken);
    click (p.mainButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.mainButton.getButtonText() == "TRY AGAIN"; }, 30000));
    EXPECT_EQ (p.statusText(), "The download does not match the published checksum. Nothing was installed.");
    EXPECT_TRUE (p.skipButton.isEnabled());
    EXPECT_TRUE (questions.empty());
    saveShot ("update-panel-failed.png");

    // The installer changed on disk while the question was open: nothing runs, the reason
    // shows in a warning, and the panel offers to try again.
    auto& q = makeInstalled (release());
    click (q.mainButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! questions.empty(); }, 30000));
    q.updater.getInstallerFile().appendText ("rm -rf \"$HOME\"\n");
    questions.back() (true);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return ! alerts().empty(); }, 15000));
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (q.installerStarted);
    const auto boxes = alerts();
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0]->getName(), "Update not installed");
    EXPECT_EQ (q.statusText(), "The download does not match the published checksum. Nothing was installed.");
    EXPECT_EQ (q.mainButton.getButtonText(), "TRY AGAIN");
    vzdtest::pumpMessages (300);
    EXPECT_FALSE (installer.marker.exists());
}

TEST_F (PanelFixture, ALongFailureShowsWholeInTheStatusLine)
{
    // A failure naming a file deep in a long updates folder: more than two lines at the status
    // line's own height, even squeezed.
    const auto deep = updates.dir.getChildFile ("Orvotech updates for the VAZI DODU desktop tape machine")
                                 .getChildFile ("kept on the second disk next to the sample library")
                                 .getChildFile ("and one more folder for good measure");
    ASSERT_TRUE (deep.createDirectory());
    setenv ("ORVOTECH_UPDATE_DIR", deep.getFullPathName().toRawUTF8(), 1);
    auto odd = release();
    odd.url = server.url ("/files/." + juce::String::repeatedString ("VAZI-DODU-Setup-1.4.0-", 12) + "x64.exe");
    auto& p = makeInstalled (odd);
    click (p.mainButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.mainButton.getButtonText() == "TRY AGAIN"; }, 30000));
    ASSERT_TRUE (p.statusText().startsWith ("Could not create "));
    ASSERT_GT (juce::GlyphArrangement::getStringWidth (uiFont (12.5f), p.statusText()), 2.0f * (float) p.statusArea.getWidth() / 0.85f);

    // Painted whole, smaller, inside the status area: the same pixels as the whole text laid out there.
    const auto shot = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    juce::Image expected (juce::Image::ARGB, p.getWidth(), p.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (expected);
        g.fillAll (DeckPalette::cream);
        g.setColour (DeckPalette::red);
        drawWholeText (g, p.statusText(), p.statusArea, uiFont (12.5f), 9.0f, juce::Justification::centredLeft);
    }
    int differing = 0;
    for (int y = p.statusArea.getY(); y < p.statusArea.getBottom(); ++y)
        for (int x = p.statusArea.getX(); x < p.statusArea.getRight(); ++x)
            differing += shot.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    saveShot ("update-panel-long-failure.png");
}

TEST_F (PanelFixture, LaterSnoozesForThreeDaysOrCancelsARunningDownload)
{
    server.addFile ("big.bin", juce::String::repeatedString ("0123456789", 20000));
    auto slow = release();
    slow.url = server.url ("/stall/big.bin");
    slow.size = 200000;
    auto& p = makeInstalled (slow);

    // Busy: LATER reads CANCEL and stops the download; the window stays open.
    click (p.mainButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.updater.progress.load() > 0.0f; }, 15000));
    saveShot ("update-panel-downloading.png");
    click (p.laterButton);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.laterButton.getButtonText() == "LATER"; }, 15000));
    EXPECT_EQ (p.statusText(), "Cancelled.");
    EXPECT_EQ (p.mainButton.getButtonText(), "INSTALL & RELAUNCH");
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (snoozed().isVoid());

    // Idle: LATER snoozes this version for three days and closes.
    const auto before = juce::Time::currentTimeMillis();
    click (p.laterButton);
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (snoozed()["version"].toString(), "1.4.0");
    const auto until = (juce::int64) snoozed()["until"];
    EXPECT_GE (until, before + 259200000);
    EXPECT_LE (until, juce::Time::currentTimeMillis() + 259200000);
    EXPECT_TRUE (otupdate::isSnoozed (otupdate::desktopProductId, "1.4.0"));
    EXPECT_FALSE (otupdate::isSkipped (otupdate::desktopProductId, "1.4.0"));

    // A critical release has no SKIP, but LATER snoozes it all the same.
    auto critical = release (1, true);
    critical.version = "1.5.0";
    click (make (critical).laterButton);
    EXPECT_EQ (snoozed()["version"].toString(), "1.5.0");
    EXPECT_EQ (closes, 2);
}

TEST_F (PanelFixture, SkipEscapeAndTheWindowsCloseButton)
{
    auto& p = make (release());

    // Escape closes (whatever modifiers) without snoozing; other keys are not the panel's.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (snoozed().isVoid());

    // The window's close button snoozes for one day.
    const auto before = juce::Time::currentTimeMillis();
    p.snoozeForADay();
    EXPECT_GE ((juce::int64) snoozed()["until"], before + 86400000);
    EXPECT_LT ((juce::int64) snoozed()["until"], before + 259200000);

    // SKIP records the version and closes.
    click (p.skipButton);
    EXPECT_EQ (closes, 2);
    EXPECT_TRUE (otupdate::isSkipped (otupdate::desktopProductId, "1.4.0"));
}

// A choice that cannot be stored is not lost in silence: LATER and SKIP THIS VERSION say so on
// the status line, in red, and the window stays open until the choice can be kept; the window's
// own close button, which closes it all the same, hands the line on to be said elsewhere. Both
// ways of not being writable hold as root, where a folder's permissions stop no write: a file
// stands where the updates folder should be, or the state lock's file is not ours (another
// user's, or a link). And another process holding the state lock (another copy of the program
// writing its choices, or one that hangs while it holds it) is not waited for: the window says
// at once, while that process still holds it, that the choice could not be kept now.
TEST_F (PanelFixture, AChoiceThatCannotBeKeptIsSaidAndTheWindowStaysOpen)
{
    vzdtest::TempDir runtime, elsewhere;
    // a runtime folder of this test's own, which the state lock does not follow
    const vzdtest::ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.dir.getFullPathName());
    const auto lockFile = otupdate::getStateLock().getLockFile();
    const auto notAFolder = elsewhere / "Updates";
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));
    std::unique_ptr<vzdtest::LockHolder> holder;

    const auto cannotBeWritten = [] (const juce::File& stateFile)
    {
        return utf8 ("Could not keep this choice \xe2\x80\x94 ") + stateFile.getFullPathName() + " cannot be written.";
    };
    struct Case { const char* what; std::function<bool()> block, unblock; juce::String notKept; std::function<bool()> stillBlocked; };
    const Case cases[] = {
        { "a file where the updates folder should be",
          [&] { return setenv ("ORVOTECH_UPDATE_DIR", notAFolder.getFullPathName().toRawUTF8(), 1) == 0; },
          [&] { return setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1) == 0; },
          cannotBeWritten (notAFolder.getChildFile ("state.json")), [] { return true; } },
        { "a lock file that is not ours",
          [&]
          {
              lockFile.deleteFile();
              if (! lockFile.replaceWithText ("")) return false;
              if (::chown (lockFile.getFullPathName().toRawUTF8(), 65534, 65534) == 0) return true;   // as root
              return lockFile.deleteFile()
                  && ::symlink ((runtime / "elsewhere").getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()) == 0;
          },
          [&] { return lockFile.deleteFile(); },
          cannotBeWritten (updates.dir.getChildFile ("state.json")), [] { return true; } },
        { "another process holding the state lock",
          [&]
          {
              holder = std::make_unique<vzdtest::LockHolder> (lockFile);
              return holder->waitUntilHeld (60000);
          },
          [&] { holder.reset(); return true; },
          utf8 ("Could not keep this choice now \xe2\x80\x94 ") + updates.dir.getChildFile ("state.json").getFullPathName()
              + " is in use; try again.",
          [&] { return holder != nullptr && holder->isHeld(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        closes = 0;
        auto& p = make (release());
        ASSERT_TRUE (c.block());

        click (p.laterButton);
        EXPECT_EQ (closes, 0);
        EXPECT_EQ (p.statusText(), c.notKept);
        if (&c == &cases[0])
            saveShot ("update-panel-choice-not-kept.png");
        if (&c == &cases[2])
            saveShot ("update-panel-choice-not-kept-now.png");
        click (p.skipButton);
        EXPECT_EQ (closes, 0);
        EXPECT_EQ (p.statusText(), c.notKept);
        EXPECT_EQ (p.snoozeForADay(), c.notKept);
        // said while the cause still stood: nothing waited for it to go away
        EXPECT_TRUE (c.stillBlocked());

        // Once it can be kept, the next press keeps it and closes; nothing was stored before.
        ASSERT_TRUE (c.unblock());
        EXPECT_TRUE (snoozed().isVoid());
        EXPECT_FALSE (otupdate::isSkipped (otupdate::desktopProductId, "1.4.0"));
        click (p.skipButton);
        EXPECT_EQ (closes, 1);
        EXPECT_TRUE (otupdate::isSkipped (otupdate::desktopProductId, "1.4.0"));
        EXPECT_TRUE (otupdate::getStateFile().deleteFile());
    }

}

TEST_F (PanelFixture, PaintsTitleSizeAndTheBarForEachState)
{
    // Without a date or a size the subtitle leaves both out; the picture shows the layout.
    auto bare = release (0);
    bare.date = {};
    bare.size = 0;
    make (bare);
    saveShot ("update-panel-bare.png");

    auto& p = makeInstalled (release (4));
    const auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);

    // Cream face, the orange stripe down the left edge, the empty bar's grey track.
    EXPECT_EQ (image.getPixelAt (300, 5).getARGB(), DeckPalette::cream.getARGB());
    EXPECT_EQ (image.getPixelAt (2, 100).getARGB(), DeckPalette::accent.getARGB());
    const auto track = image.getPixelAt (300, p.barArea.getCentreY());
    EXPECT_NE (track.getARGB(), DeckPalette::cream.getARGB());
    EXPECT_NE (track.getARGB(), DeckPalette::accent.getARGB());

    // A download of unknown size fills a tenth of the bar.
    p.updater.state = AppUpdater::downloading;
    p.updater.progress = -1.0f;
    const auto downloading = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    const int y = p.barArea.getCentreY();
    EXPECT_EQ (downloading.getPixelAt (p.barArea.getX() + 30, y).getARGB(), DeckPalette::accent.getARGB());
    EXPECT_EQ (downloading.getPixelAt (p.barArea.getX() + 80, y).getARGB(), track.getARGB());

    // Ready fills it green.
    p.updater.state = AppUpdater::ready;
    const auto ready = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (ready.getPixelAt (p.barArea.getRight() - 10, y).getARGB(), DeckPalette::green.getARGB());
    p.updater.state = AppUpdater::idle;
}
