// The deck's VST BOX drawer in a real window on the test display: the strips' VST chips and
// Escape open and close it, the window grows and shrinks with the 220 ms slide (moving up first
// near the bottom of the screen), and the window keeps the deck's aspect.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) would break it

#include "support/XWatch.h"

#include "DeckRig.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "host/FakePlugin.h"
#include "host/KnownVst3.h"
#include "host/OopScanner.h"
#include "host/ui/VstBoxComponent.h"
#include "host/ui/VstBoxSlotRow.h"
#include "support/ScanChildren.h"

namespace
{
    struct DeckDrawer : DeckInMainWindow
    {
        void TearDown() override
        {
            closeDeck();
            host.stopScan();
            vzdtest::runMessageLoopUntil ([this] { return ! host.isScanning(); }, 20000);
            for (auto& t : engine.tracks)
                t->chain->clear();
            PluginHost::OopScanner::setChildExecutable ({});
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        DeckComponent::Impl& impl() { return *deck->impl; }
        VstBoxComponent& box() { return *deck->vstBox; }
        double aspectLock() { return window->getConstrainer()->getFixedAspectRatio(); }
        juce::Rectangle<int> userArea() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea; }

        // Runs the slide to its end, 20 ms of its clock a step, each step once the window has
        // the size the step before gave it, recording the window's height (and checking its top)
        // at every step. (A window manager makes each size a little later; until it has, the
        // display can still report an earlier step's size to the window.)
        std::vector<int> slide()
        {
            impl().stopTimer();
            std::vector<int> heights { window->getHeight() };
            while (impl().sliding)
            {
                settle();
                impl().slideStartMs -= 20.0;
                impl().timerCallback();
                if (heights.back() != window->getHeight())
                    heights.push_back (window->getHeight());
                EXPECT_GE (window->getY(), userArea().getY()) << "the window went above the screen";
                EXPECT_EQ (aspectLock(), impl().sliding ? 0.0 : aspectLock());
            }
            settle();
            return heights;
        }

        // Waits until the window manager has made the sizes the window asked for (a correction
        // to the deck's aspect included) and the window has heard of them.
        void settle()
        {
            const auto handle = (::Window) window->getPeer()->getNativeHandle();
            for (int round = 0; round < 50; ++round)
            {
                juce::X11Symbols::getInstance()->xFlush (juce::XWindowSystem::getInstance()->getDisplay());
                ASSERT_TRUE (x.windowManagerRoundTrip());
                vzdtest::deliverPostedMessages();
                if (! impl().aspectSnapPending && x.size (handle) == window->getLocalBounds())
                    return;
            }
            ADD_FAILURE() << "the display has " << x.size (handle).toString() << " for " << window->getBounds().toString();
        }

        // The window ends at the bottom of the area: its own bottom edge above it or on it, the
        // window manager's frame below that edge reaching it (the manager may keep the frame's
        // border on the screen).
        bool reachesTheBottom (juce::Rectangle<int> area)
        {
            const auto frame = window->getPeer()->getFrameSizeIfPresent();
            const int bottom = window->getBounds().getBottom();
            const bool reaches = bottom <= area.getBottom() && bottom + (frame ? frame->getBottom() : 0) >= area.getBottom();
            if (! reaches)
                ADD_FAILURE() << "window bottom " << bottom << ", frame " << (frame ? frame->getBottom() : 0)
                              << ", area bottom " << area.getBottom();
            return reaches;
        }

        vzdtest::XWatch x;

        void clickVst (int track) { input.click (deck->strips[(size_t) track]->vstChip); }
    };

    bool rises (const std::vector<int>& v)
    {
        for (size_t i = 1; i < v.size(); ++i)
            if (v[i] < v[i - 1])
                return false;
        return true;
    }
}

TEST_F (DeckDrawer, VstChipOpensAndClosesTheDrawerWithTheWindow)
{
    ASSERT_EQ (window->getHeight(), 744) << "the test display is too small for the deck";
    EXPECT_FALSE (box().isVisible());
    EXPECT_FALSE (box().isTimerRunning()) << "the shut drawer refreshes";
    EXPECT_DOUBLE_EQ (aspectLock(), 1796.0 / 744.0);

    // Track 1's chip: the drawer slides open on track 1 and the window grows by the panel and
    // its gap, in steps, while the deck keeps its scale.
    clickVst (0);
    EXPECT_TRUE (deck->vstBoxOpen);
    EXPECT_TRUE (box().isVisible());
    EXPECT_TRUE (box().isTimerRunning()) << "the open drawer does not refresh";
    EXPECT_EQ (box().getTarget(), 0);
    EXPECT_EQ (aspectLock(), 0.0);

    // Part-way, on the eased curve (4e^3 up to half-way, then 1 - (2 - 2e)^3 / 2).
    struct { double e, d; } steps[] = { { 0.25, 0.0625 }, { 0.5, 0.5 }, { 0.75, 0.9375 } };
    for (auto step : steps)
    {
        impl().slideStartMs = juce::Time::getMillisecondCounterHiRes() - step.e * 220.0;
        impl().timerCallback();
        EXPECT_NEAR (deck->vstBoxHeight, 190 * step.d, 1.0) << step.e;
        EXPECT_NEAR (window->getHeight(), 744 + 206 * step.d, 1.0) << step.e;
        EXPECT_TRUE (impl().sliding);
    }

    auto heights = slide();
    EXPECT_TRUE (rises (heights));
    EXPECT_EQ (heights.back(), 744 + 190 + 16);
    EXPECT_EQ (deck->vstBoxHeight, 190);
    EXPECT_FLOAT_EQ (deck->getScale(), 1.0f);
    EXPECT_EQ (box().getBounds(), juce::Rectangle<int> (20, 660, 1756, 190));
    EXPECT_EQ (deck->saveBar->getY(), 660 + 190 + 16);
    EXPECT_DOUBLE_EQ (aspectLock(), 1796.0 / 950.0);

    // Another track's chip shows that track in the open drawer.
    clickVst (2);
    EXPECT_EQ (box().getTarget(), 2);
    slide();
    EXPECT_TRUE (deck->vstBoxOpen);
    EXPECT_EQ (window->getHeight(), 950);

    // A chain that grows makes the drawer grow with it, up to what the display allows.
    for (int i = 0; i < 3; ++i)
        engine.tracks[2]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2), -1);
    EXPECT_EQ (impl().slideTo, 246);
    slide();
    EXPECT_EQ (window->getHeight(), 744 + 246 + 16);
    for (int i = 0; i < 4; ++i)
        engine.tracks[2]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2), -1);
    EXPECT_EQ (box().getPreferredHeight(), 460);
    EXPECT_EQ (impl().vstBoxPanelHeight(), juce::jmax (150, juce::jmin (460, userArea().getHeight() - 816)));
    slide();
    EXPECT_EQ (deck->vstBoxHeight, impl().vstBoxPanelHeight());

    // The same chip again closes it; the window returns to its height and its aspect.
    clickVst (2);
    EXPECT_EQ (impl().slideTo, 0);
    heights = slide();
    EXPECT_EQ (heights.back(), 744);
    EXPECT_FALSE (deck->vstBoxOpen);
    EXPECT_FALSE (box().isVisible());
    EXPECT_FALSE (box().isTimerRunning()) << "the shut drawer refreshes";
    EXPECT_EQ (deck->vstBoxHeight, 0);
    EXPECT_EQ (deck->saveBar->getY(), 660);
    EXPECT_DOUBLE_EQ (aspectLock(), 1796.0 / 744.0);

    // Pressed again while it closes, it opens again on the same chain.
    clickVst (2);
    slide();
    clickVst (2);
    ASSERT_TRUE (impl().sliding);
    EXPECT_EQ (impl().slideTo, 0);
    clickVst (2);
    EXPECT_GT (impl().slideTo, 0);
    slide();
    EXPECT_TRUE (deck->vstBoxOpen);
    EXPECT_EQ (box().getTarget(), 2);

    // Escape and the drawer's CLOSE both slide it shut; Escape with it closed is not the deck's.
    EXPECT_TRUE (vzdtest::SyntheticInput::key (*deck, juce::KeyPress::escapeKey));
    slide();
    EXPECT_FALSE (deck->vstBoxOpen);
    EXPECT_FALSE (deck->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    clickVst (0);
    slide();
    input.click (box().closeButton);
    slide();
    EXPECT_FALSE (deck->vstBoxOpen);
    EXPECT_EQ (window->getHeight(), 744);
}

TEST_F (DeckDrawer, NearTheBottomTheWindowMovesUpFirst)
{
    const auto user = userArea();
    // The window and its frame stay within the work area: the frame is known first.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return (bool) window->getPeer()->getFrameSizeIfPresent(); }, 20000));
    const auto room = impl().windowRoomOnScreen();
    ASSERT_TRUE (user.contains (room));

    // 10 px free below: the window moves up by the rest before it grows.
    window->setTopLeftPosition (window->getX(), room.getBottom() - 744 - 10);
    clickVst (0);
    EXPECT_EQ (window->getY(), room.getBottom() - 744 - 206);
    slide();
    EXPECT_TRUE (reachesTheBottom (user));
    EXPECT_EQ (window->getHeight(), 950);
    clickVst (0);
    slide();
    EXPECT_EQ (window->getHeight(), 744);

    // A tall window near the top: it moves up to 28 px below the top of the screen, then grows
    // only to the bottom; the deck's scale takes up the difference. No window is larger than the
    // screen (at the deck's aspect, a window this screen allows is never too tall for the drawer to
    // open below it), so the drawer is open already when the window is made as tall as the screen
    // allows near the top (as wide as the work area takes it with its frame), and a chain that
    // grows asks for more. The window manager has placed it, and the window has heard where.
    clickVst (0);
    slide();
    ASSERT_EQ (deck->vstBoxHeight, 190);
    const int tallHeight = juce::roundToInt (room.getWidth() * 950.0 / 1796.0);
    const juce::Rectangle<int> tall (room.getX(), user.getY() + 60, room.getWidth(), tallHeight);
    window->setBounds (tall);
    const auto handle = (::Window) window->getPeer()->getNativeHandle();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        return x.windowManagerRoundTrip() && vzdtest::deliverPostedMessages() && window->getBounds() == tall
            && x.screenArea (handle) == tall && ! impl().aspectSnapPending;
    }, 20000)) << window->getBounds().toString() << " on the display " << x.screenArea (handle).toString();
    settle();
    ASSERT_EQ (window->getBounds(), tall);
    ASSERT_LT (user.getBottom() - tall.getBottom(), 206) << "the display leaves room below the window";
    const float scale = deck->getScale();
    for (int i = 0; i < 7; ++i)
        engine.tracks[0]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (1, 1), -1);
    const int taller = impl().vstBoxPanelHeight();
    ASSERT_GT (taller, 190);
    EXPECT_EQ (impl().slideTo, taller);
    EXPECT_EQ (window->getY(), user.getY() + 28);
    slide();
    // (the window manager may move it further up by its frame's border to keep that on the
    // screen, and the window then reaches the bottom from there)
    EXPECT_LE (window->getY(), user.getY() + 28) << window->getBounds().toString() << " on " << user.toString();
    EXPECT_GE (window->getY(), user.getY()) << window->getBounds().toString() << " on " << user.toString();
    EXPECT_TRUE (reachesTheBottom (user));
    EXPECT_EQ (deck->vstBoxHeight, taller);   // the panel keeps its height in design pixels
    EXPECT_LT (deck->getScale(), scale);

    // Closed again it gives back what it took; the window then takes the deck's aspect.
    clickVst (0);
    slide();
    EXPECT_LT (impl().windowToHeight, tallHeight);
    vzdtest::runMessageLoopUntil ([this] { return std::abs (window->getWidth() / (double) window->getHeight() - 1796.0 / 744.0) < 0.01; }, 20000);
    EXPECT_NEAR (window->getWidth() / (double) window->getHeight(), 1796.0 / 744.0, 0.01);
    engine.tracks[0]->chain->clear();
}

TEST_F (DeckDrawer, ASlideReversedHalfWayTurnsBackFromWhereItIs)
{
    // Half-way open (the slide's clock set back by half its time).
    clickVst (0);
    impl().slideStartMs = juce::Time::getMillisecondCounterHiRes() - 110.0;
    impl().timerCallback();
    ASSERT_TRUE (impl().sliding);
    const int panelNow = deck->vstBoxHeight, windowNow = window->getHeight();
    EXPECT_LT (panelNow, 190);
    EXPECT_GT (windowNow, 744);

    EXPECT_TRUE (deck->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (impl().slideFrom, panelNow);
    EXPECT_EQ (impl().windowFromHeight, windowNow);
    EXPECT_EQ (impl().windowToHeight, 744);
    auto heights = slide();
    EXPECT_EQ (heights.front(), windowNow);
    for (size_t i = 1; i < heights.size(); ++i)
        EXPECT_LE (heights[i], heights[i - 1]);
    EXPECT_EQ (window->getHeight(), 744);
    EXPECT_FALSE (deck->vstBoxOpen);
    EXPECT_EQ (impl().windowExtraHeight, 0);
}

TEST_F (DeckDrawer, TheWindowKeepsTheDeckAspect)
{
    // A resize that leaves margins around the canvas is corrected once, after the resize.
    window->setSize (1796, 900);
    EXPECT_TRUE (impl().aspectSnapPending);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return window->getHeight() == 744; }, 20000));
    settle();
    EXPECT_EQ (window->getHeight(), 744);
    EXPECT_EQ (window->getWidth(), 1796);
    EXPECT_FALSE (impl().aspectSnapPending);

    // Wider than the screen: the window manager, told the deck's aspect and the screen's size, may
    // answer with a size of its own at the aspect before the deck's correction reaches it; either
    // way the window ends at the deck's aspect and on the screen.
    window->setSize (2400, 744);
    const auto onTheScreenAtTheAspect = [this]
    {
        const auto b = window->getBounds();
        return ! impl().aspectSnapPending && userArea().contains (b) && b.getWidth() < 2400
            && std::abs (b.getWidth() - b.getHeight() * impl().windowAspectRatio()) <= 3.0;
    };
    EXPECT_TRUE (vzdtest::runMessageLoopUntil (onTheScreenAtTheAspect, 20000)) << window->getBounds().toString();
    settle();

    // A margin of 3 px or less the deck leaves alone (the window manager, told the aspect too,
    // may take the window back to it by itself).
    window->setSize (1796, 750);
    EXPECT_FALSE (impl().aspectSnapPending);
    settle();
    vzdtest::pumpMessages (100);
    EXPECT_TRUE (window->getHeight() == 750 || window->getHeight() == 744) << window->getHeight();
    EXPECT_FALSE (impl().aspectSnapPending);
    window->setSize (1796, 744);

    // Nothing is corrected while the drawer slides.
    clickVst (0);
    window->setSize (1700, window->getHeight());
    EXPECT_FALSE (impl().aspectSnapPending);
    slide();
    EXPECT_DOUBLE_EQ (aspectLock(), impl().windowAspectRatio());
}

// The window made as small as it may be, by the window manager as a person drags its corner
// (720 x 480): the aspect gives way to the minimum, the window keeps 480 of height and the width
// that the aspect asks for with it, and the whole deck shows.
TEST_F (DeckDrawer, TheMinimumSizeHoldsWithTheAspect)
{
    const auto a = impl().windowAspectRatio();
    ASSERT_GT (a, 720.0 / 480.0);
    const auto handle = (::Window) window->getPeer()->getNativeHandle();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    // JUCE sends the window's size to the display once more at the window's first paint (after
    // making its image): a size the window manager gave before that paint is undone by it. That
    // paint is made now, so that the request below comes after it.
    window->getPeer()->performAnyPendingRepaintsNow();
    settle();
    const auto id = juce::String ((juce::int64) handle);
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "windowsize", id, "720", "480" }));
    xdotool.waitForProcessToFinish (30000);

    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this]
    {
        return window->getWidth() < 1796 && window->getHeight() >= 480 && ! impl().aspectSnapPending;
    }, 20000)) << window->getBounds().toString();
    EXPECT_EQ (window->getHeight(), 480);
    EXPECT_NEAR (window->getWidth(), 480 * a, 1.0);
    EXPECT_LE (1796.0f * impl().scale, (float) deck->getWidth() + 1.0f);
    EXPECT_LE (744.0f * impl().scale, (float) deck->getHeight() + 1.0f);
}

// With the drawer open, the window made as small as it may be: the whole deck still shows, the
// master column, the drawer's buttons and the save bar included.
TEST_F (DeckDrawer, WithTheDrawerOpenTheSmallestWindowShowsTheWholeDeck)
{
    const auto handle = (::Window) window->getPeer()->getNativeHandle();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    clickVst (0);
    slide();
    ASSERT_TRUE (deck->vstBoxOpen);
    const auto opened = window->getBounds();

    vzdtest::run ({ "xdotool", "windowsize", juce::String ((juce::int64) handle), "100", "100" });
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        return window->getHeight() < opened.getHeight() && ! impl().aspectSnapPending && x.size (handle) == window->getLocalBounds();
    }, 20000)) << window->getBounds().toString();
    settle();
    EXPECT_EQ (window->getHeight(), 480);

    EXPECT_LE (deck->getDesignWidth() * impl().scale, (float) deck->getWidth() + 1.0f);
    EXPECT_LE (deck->getDesignHeight() * impl().scale, (float) deck->getHeight() + 1.0f);
    const auto shown = deck->getLocalBounds().expanded (1);
    const std::pair<const char*, juce::Component*> parts[] = {
        { "the master column", deck->masterColumn.get() }, { "SCAN", &box().scanButton },
        { "CLOSE", &box().closeButton }, { "the save bar", deck->saveBar.get() } };
    for (auto& [name, part] : parts)
    {
        const auto area = deck->getLocalArea (part, part->getLocalBounds());
        EXPECT_TRUE (shown.contains (area)) << name << " at " << area.toString() << " in " << shown.toString();
    }

    auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto file = vzdtest::artifactDir().getChildFile ("deck-vstbox-smallest-window.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST_F (DeckDrawer, OpeningAndClosingWhileAScanRuns)
{
    PluginHost::OopScanner::setChildExecutable (juce::File (VAZIDODU_BINARY_DIR "/bin/vazidodu"));
    vzdtest::TempDir folder;
    ASSERT_TRUE (juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/vst3/SleepOnLoad.vst3").createSymbolicLink (folder / "SleepOnLoad.vst3", true));
    host.setSearchPathsForTesting (juce::FileSearchPath (folder.dir.getFullPathName()));
    host.setScanTimeoutsForTesting (60000, 60000);

    // A scan started from the drawer goes on while the drawer closes and opens again.
    clickVst (0);
    slide();
    box().startScan (false);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([] { return vzdtest::countScanChildren() > 0; }, 20000));
    EXPECT_TRUE (vzdtest::SyntheticInput::key (*deck, juce::KeyPress::escapeKey));
    slide();
    EXPECT_TRUE (host.isScanning());
    clickVst (4);
    slide();
    vzdtest::runMessageLoopUntil ([this] { return box().scanButton.getButtonText() == "STOP"
                                                  && box().statusLabel.getText().startsWith ("SCANNING"); }, 20000);
    EXPECT_EQ (box().scanButton.getButtonText(), "STOP");
    EXPECT_TRUE (box().statusLabel.getText().startsWith ("SCANNING")) << box().statusLabel.getText();

    // The deck going while the scan runs leaves the scan to the host, which ends it.
    window.reset();
    deck.reset();
    vzdtest::pumpMessages (100);
    EXPECT_TRUE (host.isScanning());
    host.stopScan();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([this] { return ! host.isScanning(); }, 20000));
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return vzdtest::countScanChildren() == 0; }, 10000));
}

TEST_F (DeckDrawer, PictureOfTheOpenDrawer)
{
    const char* plugins[] = { "ZamComp", "ZamEQ2", "ZaMaximX2" };
    auto& chain = *engine.tracks[0]->chain;
    for (auto* name : plugins)
    {
        const auto d = vzdtest::addKnownVst3 (host, name);
        ASSERT_TRUE (d.name.isNotEmpty()) << "zam-plugins are not installed";
        ASSERT_EQ (chain.load (d), "");
    }
    chain.setBypassed (1, true);

    clickVst (0);
    slide();
    deck->timerCallback();
    box().timerCallback();
    vzdtest::runMessageLoopUntil ([this] { return box().rows.size() == 3 && box().rows[2]->latencyText == "10 ms"
                                                  && box().titleLabel.getText().contains ("latency 10 ms"); }, 20000);

    EXPECT_EQ (deck->strips[0]->vstChip.getButtonText(), juce::String::fromUTF8 ("VST \xc2\xb7 3"));
    EXPECT_TRUE (box().titleLabel.getText().contains ("latency 10 ms"));
    EXPECT_EQ (box().rows[2]->latencyText, "10 ms");

    auto image = deck->createComponentSnapshot (deck->getLocalBounds(), true, 1.0f);
    const auto file = vzdtest::artifactDir().getChildFile ("deck-vstbox-drawer.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // The drawer's own colour between its title line and its buttons.
    const auto panelTop = box().getBounds().getPosition();
    EXPECT_EQ (image.getPixelAt (panelTop.x + 600, panelTop.y + 32).getARGB(), 0xff1e1813u);
}
