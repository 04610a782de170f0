// The update pill and its details card in a real window: shown only for a newer release that
// was not skipped (critical ones always, snoozed ones too), following finished checks against
// the loopback server, handing the release to its owner, the card's layout for its size and
// notes, DOWNLOAD through the desktop handler, SKIP, Escape and clicks outside, and pictures.
#include "update/UpdatePill.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

#include "deck/look/DeckDrawing.h"
#include "deck/OrvoLookAndFeel.h"
#include "support/DesktopStub.h"
#include "support/LockHolder.h"
#include "support/SyntheticInput.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "update/FeedServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace otupdate;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    juce::String feedJson (const juce::String& version, bool critical, int notes, const juce::String& date = "2026-05-01")
    {
        juce::StringArray lines;
        for (int i = 0; i < notes; ++i)
            lines.add ("\"Note " + juce::String (i + 1) + "\"");
        return R"({"schema": 1, "products": {"vazidodu-desktop": {"name": "VAZI DODU", "date": ")" + date + R"(",
                  "critical": )" + juce::String (critical ? "true" : "false") + R"(, "notes": [)" + lines.joinIntoString (",") + R"(],
                  "win": {"version": ")" + version + R"(", "url": "https://dl.orvotech.example/setup-)" + version + R"(.exe", "size": 10}}}})";
    }

    // A window-sized host on the desktop for the pill (no window manager: JUCE draws it itself).
    struct Host : juce::Component
    {
        Host() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e1813)); }
    };

    struct PillFixture : ::testing::Test
    {
        OrvoLookAndFeel laf;
        vzdtest::TempDir updates;
        vzdtest::DesktopStub desktop;
        std::unique_ptr<Host> host;
        std::unique_ptr<UpdatePill> pill;
        int visibilityChanges = 0;
        std::string savedFeedEnv;

        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&laf);
            if (const auto* old = std::getenv ("ORVOTECH_UPDATE_FEED"))
                savedFeedEnv = old;
            setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            pill.reset();
            host.reset();
            setenv ("ORVOTECH_UPDATE_FEED", savedFeedEnv.c_str(), 1);
            unsetenv ("ORVOTECH_UPDATE_DIR");
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // A feed fetched a moment ago, so that no check is due.
        static void cacheFeed (const juce::String& json)
        {
            juce::var feed;
            ASSERT_TRUE (juce::JSON::parse (json, feed).wasOk());
            auto* o = new juce::DynamicObject();
            o->setProperty ("feed", feed);
            o->setProperty ("fetchedAt", juce::Time::currentTimeMillis());
            o->setProperty ("attemptedAt", juce::Time::currentTimeMillis());
            // Under the state lock, as a check still running elsewhere in the process writes it too.
            const platform::NamedLock::ScopedLockType hold (getStateLock());
            ASSERT_TRUE (writeJsonFile (getFeedCacheFile(), juce::var (o)));
        }

        static UpdatePill::Style deckStyle()
        {
            return { DeckPaletteAccent(), juce::Colour (0xffffffff), juce::Colour (0xff1c1a18), juce::Colour (0xffede6d8),
                     juce::Colour (0xff9a9186), juce::Colour (0xffe8702a), monoFont (12.0f, true).withExtraKerningFactor (0.04f),
                     6.0f, "UPDATE" };
        }

        static juce::Colour DeckPaletteAccent() { return juce::Colour (0xfffb6400); }

        UpdatePill& makePill (int hostWidth = 600, int hostHeight = 400)
        {
            host = std::make_unique<Host>();
            host->setBounds (40, 40, hostWidth, hostHeight);
            pill = std::make_unique<UpdatePill> (desktopProductId, "1.3.0", deckStyle());
            pill->onVisibilityChanged = [this] { ++visibilityChanges; };
            host->addChildComponent (*pill);
            pill->setBounds (hostWidth - 160, 12, 140, 30);
            host->addToDesktop (0);
            host->setVisible (true);
            vzdtest::deliverPostedMessages();
            return *pill;
        }

        // A forced check against the address, once the pill's own first check has ended.
        void checkAgainst (const juce::String& url)
        {
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! pill->service->isChecking(); }, 30000));
            setenv ("ORVOTECH_UPDATE_FEED", url.toRawUTF8(), 1);
            pill->service->checkIfDue (true);
            ASSERT_TRUE (pill->service->isChecking());
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! pill->service->isChecking(); }, 30000));
            vzdtest::deliverPostedMessages();   // what the pill's listeners posted in turn
        }

        DetailsPanel& card()
        {
            EXPECT_NE (pill->details, nullptr);
            return *pill->details;
        }

        void saveShot (juce::Component& c, const juce::String& name)
        {
            const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
            auto file = vzdtest::artifactDir().getChildFile (name);
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }
    };
}

TEST_F (PillFixture, ShowsOnlyANewerReleaseThatWasNotSkipped)
{
    // No feed: hidden, measuring the placeholder version.
    auto& p = makePill();
    EXPECT_FALSE (p.isVisible());
    EXPECT_FALSE (p.release.isValid());
    EXPECT_EQ (p.pillText(), "UPDATE 0.0.0");
    const int placeholderWidth = p.getIdealWidth();
    EXPECT_EQ (placeholderWidth, juce::roundToInt (juce::GlyphArrangement::getStringWidth (
                                     deckStyle().font.withHeight (18.6f), "UPDATE 0.0.0")) + 30);

    struct Case { const char* what; juce::String feed; bool skip; bool snooze; bool shown; };
    const Case cases[] = {
        { "newer release", feedJson ("1.4.0", false, 2), false, false, true },
        { "same version", feedJson ("1.3.0", false, 2), false, false, false },
        { "older version", feedJson ("1.2.9", false, 2), false, false, false },
        { "skipped", feedJson ("1.4.0", false, 2), true, false, false },
        { "skipped but critical", feedJson ("1.4.0", true, 2), true, false, true },
        { "snoozed", feedJson ("1.4.0", false, 2), false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        updates.dir.getChildFile ("state.json").deleteFile();
        cacheFeed (c.feed);
        if (c.skip)
            skipVersion (desktopProductId, "1.4.0");
        if (c.snooze)
            snooze (desktopProductId, "1.4.0", 1);

        // A new pill answers at once from the cached feed.
        pill.reset();
        host.reset();
        visibilityChanges = 0;
        auto& q = makePill();
        EXPECT_EQ (q.isVisible(), c.shown);
        EXPECT_EQ (q.release.isValid(), c.shown);
        if (c.shown)
        {
            EXPECT_EQ (q.pillText(), "UPDATE 1.4.0");
            EXPECT_EQ (q.getTooltip(), "VAZI DODU 1.4.0 is available (you have 1.3.0). Click for details.");
        }
    }
}

TEST_F (PillFixture, FollowsFinishedChecks)
{
    vzdtest::FeedServer server;
    ASSERT_TRUE (server.isRunning());
    server.addFile ("feed.json", feedJson ("1.4.0", false, 2));
    server.addFile ("older.json", feedJson ("1.2.0", false, 2));

    auto& p = makePill();
    EXPECT_FALSE (p.isVisible());

    // A check that finds a release shows the pill and tells the owner to lay out again.
    checkAgainst (server.url ("/files/feed.json"));
    EXPECT_TRUE (p.isVisible());
    EXPECT_EQ (visibilityChanges, 1);
    EXPECT_GT (p.getIdealWidth(), 0);

    // One that no longer offers anything newer hides it again; the tooltip is left alone.
    checkAgainst (server.url ("/files/older.json"));
    EXPECT_FALSE (p.isVisible());
    EXPECT_EQ (visibilityChanges, 2);
    EXPECT_EQ (p.getTooltip(), "VAZI DODU 1.4.0 is available (you have 1.3.0). Click for details.");

    // A failed check leaves it as it was.
    checkAgainst (server.url ("/status/500"));
    EXPECT_EQ (p.service->getLastError(), "The update server answered 500.");
    EXPECT_FALSE (p.isVisible());
    EXPECT_EQ (visibilityChanges, 2);
}

TEST_F (PillFixture, AClickHandsTheReleaseToTheOwnerOrOpensTheCard)
{
    cacheFeed (feedJson ("1.4.0", false, 3));
    auto& p = makePill();
    ASSERT_TRUE (p.isVisible());
    saveShot (*host, "update-pill.png");

    vzdtest::SyntheticInput input;
    Release handed;
    p.onRelease = [&] (const Release& r) { handed = r; };
    input.click (p);
    EXPECT_EQ (handed.version, "1.4.0");
    EXPECT_EQ (p.details, nullptr);

    // Without an owner callback the card covers the whole window and takes the focus.
    p.onRelease = nullptr;
    input.click (p);
    ASSERT_NE (p.details, nullptr);
    auto& c = card();
    EXPECT_EQ (c.getParentComponent(), host.get());
    EXPECT_EQ (c.getBounds(), host->getLocalBounds());
    EXPECT_TRUE (c.hasKeyboardFocus (false));
    EXPECT_EQ (c.title, "VAZI DODU 1.4.0 is available");
    EXPECT_EQ (c.subtitle, utf8 ("You have 1.3.0  \xc2\xb7  released 2026-05-01"));
    EXPECT_EQ (c.downloadButton.getButtonText(), "DOWNLOAD 1.4.0");
    EXPECT_EQ (c.closeButton.getButtonText(), utf8 ("\xc3\x97"));
    EXPECT_EQ (c.closeButton.getTooltip(), "Close");
    EXPECT_TRUE (c.skipButton.isVisible());
    saveShot (*host, "update-card.png");

    // A click inside the card does nothing; one on the backdrop closes it.
    input.click (c, c.card.getCentre().toFloat());
    vzdtest::pumpMessages (50);
    EXPECT_NE (p.details, nullptr);
    input.click (c, { 5.0f, 5.0f });
    EXPECT_FALSE (c.isVisible());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));

    // Escape closes it, but not with Ctrl held.
    p.openDetails();
    ASSERT_NE (p.details, nullptr);
    EXPECT_FALSE (vzdtest::SyntheticInput::key (*p.details, juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (p.details->isVisible());
    EXPECT_TRUE (vzdtest::SyntheticInput::key (*p.details, juce::KeyPress::escapeKey));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));

    // A pill without a parent opens nothing.
    host->removeChildComponent (&p);
    p.openDetails();
    EXPECT_EQ (p.details, nullptr);
}

TEST_F (PillFixture, DownloadOpensTheInstallerAddressAndSkipHidesThePill)
{
    cacheFeed (feedJson ("1.4.0", false, 1));
    auto& p = makePill();
    vzdtest::SyntheticInput input;

    p.openDetails();
    input.click (card().downloadButton);
    ASSERT_TRUE (desktop.waitForCalls (1, 120000));
    EXPECT_EQ (desktop.calls()[0].args, juce::StringArray ("https://dl.orvotech.example/setup-1.4.0.exe"));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));
    EXPECT_TRUE (p.isVisible());

    p.openDetails();
    input.click (card().skipButton);
    EXPECT_TRUE (isSkipped (desktopProductId, "1.4.0"));
    EXPECT_FALSE (p.isVisible());
    EXPECT_EQ (visibilityChanges, 1);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));
}

// A skip that cannot be stored leaves the card open, says so in the subtitle's place and keeps
// the pill; once it can be stored, SKIP hides the pill. Not writable: a file stands where the
// updates folder should be (which holds as root too). Not now: another process holds the state
// lock, which the card does not wait for; it says so while that process still holds it.
TEST_F (PillFixture, ASkipThatCannotBeKeptIsSaidAndTheCardStaysOpen)
{
    vzdtest::TempDir runtime, elsewhere;
    // a runtime folder of this test's own, which the state lock does not follow
    const vzdtest::ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.dir.getFullPathName());
    const auto notAFolder = elsewhere / "Updates";
    ASSERT_TRUE (notAFolder.replaceWithText ("not a folder"));
    std::unique_ptr<vzdtest::LockHolder> holder;

    struct Case { const char* what; std::function<bool()> block, unblock; juce::String notKept; const char* shot; std::function<bool()> stillBlocked; };
    const Case cases[] = {
        { "a file where the updates folder should be",
          [&] { return setenv ("ORVOTECH_UPDATE_DIR", notAFolder.getFullPathName().toRawUTF8(), 1) == 0; },
          [&] { return setenv ("ORVOTECH_UPDATE_DIR", updates.dir.getFullPathName().toRawUTF8(), 1) == 0; },
          utf8 ("Could not keep this choice \xe2\x80\x94 state.json cannot be written."), "update-card-choice-not-kept.png",
          [] { return true; } },
        { "another process holding the state lock",
          [&]
          {
              holder = std::make_unique<vzdtest::LockHolder> (getStateLock().getLockFile());
              return holder->waitUntilHeld (60000);
          },
          [&] { holder.reset(); return true; },
          utf8 ("Could not keep this choice now \xe2\x80\x94 state.json is in use; try again."),
          "update-card-choice-not-kept-now.png",
          [&] { return holder != nullptr && holder->isHeld(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cacheFeed (feedJson ("1.4.0", false, 2));
        auto& p = makePill();
        vzdtest::SyntheticInput input;
        ASSERT_TRUE (c.block());

        p.openDetails();
        input.click (card().skipButton);
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details != nullptr && p.details->message == c.notKept; }, 30000))
            << (p.details != nullptr ? p.details->message : juce::String ("the card closed"));
        EXPECT_TRUE (p.details->isVisible());
        EXPECT_TRUE (p.isVisible());
        EXPECT_TRUE (c.stillBlocked());
        saveShot (*host, c.shot);

        ASSERT_TRUE (c.unblock());
        EXPECT_FALSE (isSkipped (desktopProductId, "1.4.0"));
        input.click (card().skipButton);
        EXPECT_TRUE (isSkipped (desktopProductId, "1.4.0"));
        EXPECT_FALSE (p.isVisible());
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));
        EXPECT_TRUE (getStateFile().deleteFile());
    }

}

// A DOWNLOAD that nothing can open is said in the card: a handler that finds no program for the
// address is heard of after the card has closed as usual, and the card opens again to say so;
// with no handler installed the card stays open and says so at once.
TEST_F (PillFixture, ADownloadThatNothingCanOpenIsSaidInTheCard)
{
    cacheFeed (feedJson ("1.4.0", false, 2));
    auto& p = makePill();
    vzdtest::SyntheticInput input;
    const auto nothing = utf8 ("Could not open DOWNLOAD 1.4.0 \xe2\x80\x94 no program to open it is installed (xdg-open).");
    {
        vzdtest::DesktopStub noProgram (3, true);
        p.openDetails();
        input.click (card().downloadButton);
        ASSERT_TRUE (noProgram.waitForCalls (1, 120000));
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));
        noProgram.release();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details != nullptr && p.details->isVisible(); }, 30000));
        EXPECT_EQ (p.details->message, nothing);
        EXPECT_EQ (p.details->getBounds(), host->getLocalBounds());
        saveShot (*host, "update-card-nothing-could-open.png");
        EXPECT_TRUE (noProgram.waitUntilAllEnded (120000));
    }
    EXPECT_TRUE (vzdtest::SyntheticInput::key (*p.details, juce::KeyPress::escapeKey));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return p.details == nullptr; }, 5000));

    vzdtest::TempDir emptyBin;
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", emptyBin.dir.getFullPathName().toRawUTF8(), 1);
    p.openDetails();
    input.click (card().downloadButton);
    const bool said = vzdtest::runMessageLoopUntil ([&] { return p.details != nullptr && p.details->message == nothing; }, 30000);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE (said) << (p.details != nullptr ? p.details->message : juce::String ("the card closed"));
    EXPECT_TRUE (p.details->isVisible());
    EXPECT_TRUE (desktop.calls().empty());
}

TEST_F (PillFixture, CardLayoutFollowsTheWindowAndTheNotes)
{
    struct Case { int w, h, notes; bool critical; int rows, cardW, cardH; };
    const Case cases[] = {
        { 600, 400, 10, false, 6, 340, 214 },
        { 600, 200, 10, false, 3, 340, 166 },
        { 600, 150, 10, false, 1, 340, 130 },   // the window's limit wins over 1 x 16 + 118
        { 300, 400, 2, false, 2, 280, 150 },
        { 600, 400, 0, true, 1, 340, 134 },     // "Fixes and improvements."
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + ", " + juce::String (c.notes) + " notes");
        pill.reset();
        cacheFeed (feedJson ("1.4.0", c.critical, c.notes, c.notes == 0 ? "" : "2026-05-01"));
        auto& p = makePill (c.w, c.h);
        p.openDetails();
        auto& d = card();
        EXPECT_EQ (d.visibleNotes, c.rows);
        EXPECT_EQ (d.card.getWidth(), c.cardW);
        EXPECT_EQ (d.card.getHeight(), c.cardH);
        EXPECT_EQ (d.card.getCentreX(), c.w / 2 - c.cardW / 2 + c.cardW / 2);
        EXPECT_EQ (d.closeButton.getBounds(), juce::Rectangle<int> (d.card.getRight() - 30, d.card.getY() + 6, 24, 20));

        const int textW = c.cardW - 28;
        const int bh = juce::jmin (c.cardH - 20, 26);
        EXPECT_EQ (d.downloadButton.getBottom(), d.card.getBottom() - 10);
        EXPECT_EQ (d.downloadButton.getHeight(), bh);
        if (c.critical)
        {
            EXPECT_FALSE (d.skipButton.isVisible());
            EXPECT_EQ (d.downloadButton.getWidth(), textW);   // DOWNLOAD takes the whole row
            EXPECT_EQ (d.notes, juce::StringArray ("Fixes and improvements."));
            EXPECT_EQ (d.subtitle, "You have 1.3.0");
            saveShot (*host, "update-card-critical.png");
        }
        else
        {
            EXPECT_EQ (d.downloadButton.getWidth(), juce::jmin (textW / 2, 160));
            EXPECT_EQ (d.skipButton.getX(), d.downloadButton.getRight() + 8);
            EXPECT_EQ (d.skipButton.getRight(), d.card.getX() + 14 + textW);
        }
    }
}
