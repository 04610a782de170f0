// The deck at rest in its main window, against the test JACK server: what shows nothing costs
// nothing. With nothing moving the deck's refresh and the engine's ticker stop and the main
// thread, waiting in JUCE's loop as the program's does, is hardly ever woken; minimised, the deck
// neither refreshes nor paints whatever the engine does, and shown again it catches up at once.
// What moves wakes it: the tape, a level reaching a meter (told by the audio thread), a status
// message that is to go (one tick at its time); an update found shows its pill on a resting deck.
// The VST BOX drawer, open, rests with the deck.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) would break it

#include "support/XWatch.h"

#include "app/ProgramDriver.h"
#include "DeckRig.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "host/ui/VstBoxComponent.h"
#include "support/DeviceSettled.h"
#include "update/UpdateService.h"

#include <thread>

namespace
{
    // The most wake-ups a second the main thread may have at rest: shown, and minimised.
    constexpr double shownWakesPerSecond = 10.0, minimisedWakesPerSecond = 2.0;
    constexpr int windowMs = 3000;   // the measuring window

    ::Window handleOf (juce::Component& window)
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? (::Window) peer->getNativeHandle() : 0;
    }

    // True when the window manager has the window minimised (_NET_WM_STATE_HIDDEN).
    bool isHidden (vzdtest::XWatch& x, ::Window window)
    {
        auto* xlib = juce::X11Symbols::getInstance();
        const auto hidden = xlib->xInternAtom (x.display, "_NET_WM_STATE_HIDDEN", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (xlib->xGetWindowProperty (x.display, window, xlib->xInternAtom (x.display, "_NET_WM_STATE", False), 0, 64, False,
                                      XA_ATOM, &type, &format, &count, &after, &data) == Success && data != nullptr)
        {
            const auto* atoms = reinterpret_cast<const unsigned long*> (data);
            for (unsigned long i = 0; i < count; ++i)
                found = found || atoms[i] == hidden;
        }
        if (data != nullptr)
            xlib->xFree (data);
        return found;
    }

    struct DeckAtRest : DeckInMainWindow
    {
        void prepareEngine() override { engine.openAudioDevice(); }

        void TearDown() override
        {
            closeDeck();
            vzdtest::deliverPostedMessages();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // The window on the screen under the window manager, the mouse away from it, the device
        // running.
        void showDeck()
        {
            // The engine's notices are dropped, not left unheard as the rig leaves them: the
            // engine keeps a notice nobody took and ticks until someone does, and on a busy
            // server a first look that failed and a retry that found the device leave one.
            engine.onStatus = [] (const juce::String&) {};
            ASSERT_TRUE (vzdtest::waitForDeviceSettled (engine)) << "no JACK server";
            ASSERT_NE (x.display, nullptr);
            handle = handleOf (*window);
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
            ASSERT_TRUE (x.windowManagerRoundTrip());
            vzdtest::run ({ "xdotool", "mousemove", "0", "0" });   // no hover over the deck
            catchUp();
        }

        // Neither the deck's refresh nor the engine's ticker runs.
        bool atRest() const { return ! deck->isTimerRunning() && ! engine.ticker->isTimerRunning(); }

        bool waitForRest() { return vzdtest::runMessageLoopUntil ([&] { return atRest(); }, 20000); }

        // Everything the program was sent so far it has read and acted on.
        void catchUp()
        {
            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                juce::X11Symbols::getInstance()->xSync (display, False);
            }
            vzdtest::deliverPostedMessages();
            vzdtest::deliverPostedMessages();
        }

        double wakesPerSecond() { return vzdtest::wakesWhileWaiting (windowMs) * 1000.0 / windowMs; }

        vzdtest::XWatch x;
        ::Window handle = 0;
    };
}

// Shown, stopped and silent: the deck stops refreshing, paints nothing, and the main thread sleeps.
TEST_F (DeckAtRest, AStillDeckRestsAndPaintsNothing)
{
    showDeck();
    ASSERT_TRUE (waitForRest()) << "the still deck keeps refreshing (" << deck->isTimerRunning()
                                << ") or the engine keeps ticking (" << engine.ticker->isTimerRunning() << ")";
    // Whatever the opening left to paint is painted first.
    window->getPeer()->performAnyPendingRepaintsNow();
    catchUp();

    auto* peer = window->getPeer();
    const int ticksBefore = deck->impl->tickCount;
    const auto framesBefore = peer->getNumFramesPainted();
    const auto wakes = wakesPerSecond();
    EXPECT_LE (wakes, shownWakesPerSecond) << "the main thread at rest, shown";
    EXPECT_EQ (deck->impl->tickCount, ticksBefore) << "the still deck refreshed";
    EXPECT_EQ (peer->getNumFramesPainted(), framesBefore) << "the still deck painted";
    EXPECT_TRUE (atRest());
}

TEST_F (DeckAtRest, AMinimisedDeckNeitherRefreshesNorPaintsAndCatchesUpWhenShown)
{
    showDeck();
    ASSERT_TRUE (waitForRest()) << "the still deck keeps refreshing";

    window->setMinimised (true);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return isHidden (x, handle); }, 20000)) << "the window manager did not minimise it";
    ASSERT_TRUE (x.windowManagerRoundTrip());
    catchUp();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! deck->isTimerRunning(); }, 20000)) << "the minimised deck still refreshes";

    // What was waiting to be painted when the window went is painted now; nothing after it.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->performAnyPendingRepaintsNow();
    catchUp();
    const int ticksBefore = deck->impl->tickCount;
    const auto framesBefore = peer->getNumFramesPainted();

    // The tape runs and stops (the engine's change messages come, its ticker runs): nothing of it
    // reaches the minimised deck.
    const auto started = engine.position.load();
    engine.play();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.position.load() > started + 24000; }, 20000)) << "the tape did not run";
    engine.stop();
    ASSERT_TRUE (waitForRest()) << "the minimised deck or the engine kept running";
    EXPECT_EQ (deck->impl->tickCount, ticksBefore) << "the minimised deck refreshed";
    EXPECT_EQ (peer->getNumFramesPainted(), framesBefore) << "the minimised window painted";

    engine.position = 48000 * 75;   // the counter would change, and nothing says so
    const auto wakes = wakesPerSecond();
    EXPECT_LE (wakes, minimisedWakesPerSecond) << "the main thread at rest, minimised";
    EXPECT_EQ (deck->impl->tickCount, ticksBefore) << "the minimised deck refreshed";
    EXPECT_EQ (peer->getNumFramesPainted(), framesBefore) << "the minimised window painted";

    // Shown again, the deck shows the tape as it is now, and rests again.
    window->setMinimised (false);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! isHidden (x, handle) && x.isViewable (handle); }, 20000))
        << "the window did not come back";
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return deck->header->timeText == "01:15.0"; }, 20000))
        << "the counter did not catch up: " << deck->header->timeText;
    EXPECT_GT (deck->impl->tickCount, ticksBefore);
    EXPECT_TRUE (waitForRest()) << "shown again, the still deck keeps refreshing";
}

// Each thing that moves on the deck wakes its refresh, and once it is still again the deck rests.
TEST_F (DeckAtRest, WhatMovesWakesTheDeckAndItRestsAgain)
{
    showDeck();
    ASSERT_TRUE (waitForRest()) << "the still deck keeps refreshing";

    {
        SCOPED_TRACE ("the tape");
        engine.play();
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return deck->header->timeText != "00:00.0"; }, 20000))
            << "the counter stood while the tape ran";
        EXPECT_TRUE (deck->reelPanel->playLit);
        engine.stop();
        EXPECT_TRUE (waitForRest()) << "stopped, the deck keeps refreshing";
        EXPECT_FALSE (deck->reelPanel->playLit);
        engine.rewind();
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return deck->header->timeText == "00:00.0" && atRest(); }, 20000));
    }

    {
        SCOPED_TRACE ("a level on an armed track, heard through DIRECT monitoring");
        vzdtest::JackPeer peer;
        ASSERT_TRUE (peer.open());
        ASSERT_GT (peer.connectToProgramInputs(), 0);
        // Written straight into the track, as nothing but the audio thread would tell the deck.
        ASSERT_TRUE (engine.inputMonitoring.load());
        engine.tracks[0]->armed = true;
        auto& meter = deck->strips[0]->meter;
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return meter.needle > 0.3f; }, 20000))
            << "the needle stayed down: " << meter.needle;
        EXPECT_GT (deck->header->inputMeter.needle, 0.3f);
        peer.playing = false;
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return meter.needle < 0.0f && atRest(); }, 20000))
            << "silent again, the needle stays up (" << meter.needle << ") or the deck keeps refreshing";
        engine.tracks[0]->armed = false;
    }

    {
        SCOPED_TRACE ("a status message that goes by itself");
        const int ticksBefore = deck->impl->tickCount;
        deck->saveBar->showMessage ("Tape length: 10 minutes", false, false);
        EXPECT_TRUE (deck->isTimerRunning());
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return deck->saveBar->message.isEmpty(); }, 30000))
            << "the message never went";
        EXPECT_TRUE (waitForRest());
        // The ticks after the wake (or after a few wakes: a look at the focus, a late event of the
        // mouse), then one at the message's time: not a refresh all the while it showed (4500 ms,
        // some 136 ticks).
        EXPECT_LE (deck->impl->tickCount - ticksBefore, 3 * DeckComponent::Impl::ticksAfterWake);
    }

    {
        SCOPED_TRACE ("an update found by a check");
        auto& pill = deck->header->updatePill;
        ASSERT_FALSE (pill.isVisible());
        ASSERT_TRUE (waitForRest());
        auto* windowPeer = window->getPeer();
        const auto framesBefore = windowPeer->getNumFramesPainted();
        juce::var feed;
        ASSERT_TRUE (juce::JSON::parse (R"({"schema": 1, "products": {"vazidodu-desktop": {"name": "VAZI DODU",
            "date": "2026-05-01", "critical": false, "notes": ["Faster project open"],
            "win": {"version": "9.0.0", "url": "https://dl.orvotech.example/setup.exe", "sha256": "", "size": 1}}}})", feed).wasOk());
        // handed over by the check's own thread, as a fetch that found it does
        auto service = otupdate::Service::shared();
        std::thread ([&] { service->postResult (feed, {}, juce::Time::currentTimeMillis()); }).join();
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return pill.isShowing() && windowPeer->getNumFramesPainted() > framesBefore; }, 20000))
            << "the resting deck did not show the pill";
        EXPECT_TRUE (waitForRest()) << "with the pill shown, the deck keeps refreshing";
    }
}

// The VST BOX drawer open on a still tape refreshes no more than the deck does; a status line it
// holds goes back to the chain's own at the end of its hold, and the drawer rests again.
TEST_F (DeckAtRest, AnOpenDrawerRestsWithTheDeck)
{
    showDeck();
    deck->impl->toggleVstBox (0);
    ASSERT_TRUE (deck->vstBoxOpen);
    auto& box = *deck->vstBox;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! deck->impl->sliding && box.isShowing(); }, 20000)) << "the drawer did not open";
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return atRest() && ! box.isTimerRunning(); }, 20000))
        << "the open drawer keeps refreshing (" << box.isTimerRunning() << ")";

    const auto wakes = wakesPerSecond();
    EXPECT_LE (wakes, shownWakesPerSecond) << "the main thread at rest with the drawer open";

    const auto chainLine = box.statusLabel.getText();
    box.setStatus ("ADDED  \xc2\xb7  NOTHING");
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return box.statusLabel.getText() == chainLine; }, 20000))
        << "the held line stayed: " << box.statusLabel.getText();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return atRest() && ! box.isTimerRunning(); }, 20000))
        << "the drawer keeps refreshing after the hold";
}
