// The deck at rest in its main window, against the test JACK server: what shows nothing costs
// nothing. Minimised, the deck neither refreshes nor paints while the engine ticks on, and shown
// again it catches up at once; shown with nothing moving, it paints nothing. Time is counted in
// the engine's own ticks, each one seen by a status text of the test's own that it delivers.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) would break it

#include "support/XWatch.h"

#include "DeckRig.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "support/DeviceSettled.h"
#include "support/InFront.h"

namespace
{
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
            engine.onStatus = nullptr;
            closeDeck();
            vzdtest::deliverPostedMessages();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // Returns after the engine's ticker has ticked n times more: a status text waiting is
        // delivered by the next tick, and the next one waits only once it has been.
        bool engineTicks (int n)
        {
            engine.onStatus = [this] (const juce::String& text) { ticksSeen += text == marker ? 1 : 0; };
            for (int i = 0; i < n; ++i)
            {
                const int before = ticksSeen;
                engine.ticker->pendingStatus = marker;
                if (! vzdtest::runMessageLoopUntil ([&] { return ticksSeen > before; }, 20000))
                    return false;
            }
            return true;
        }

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

        int ticksSeen = 0;
        const juce::String marker { "engine tick" };
    };
}

TEST_F (DeckAtRest, AMinimisedDeckNeitherRefreshesNorPaintsAndCatchesUpWhenShown)
{
    ASSERT_TRUE (vzdtest::waitForDeviceSettled (engine)) << "no JACK server";
    vzdtest::XWatch x;
    ASSERT_NE (x.display, nullptr);
    const auto handle = handleOf (*window);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    ASSERT_TRUE (x.windowManagerRoundTrip());
    vzdtest::run ({ "xdotool", "mousemove", "0", "0" });   // no hover over the deck
    catchUp();
    ASSERT_TRUE (engineTicks (1));
    ASSERT_TRUE (deck->isTimerRunning());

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
    engine.position = 48000 * 75;   // the counter would change
    ASSERT_TRUE (engineTicks (5));
    EXPECT_EQ (deck->impl->tickCount, ticksBefore) << "the minimised deck refreshed";
    EXPECT_EQ (peer->getNumFramesPainted(), framesBefore) << "the minimised window painted";
    EXPECT_FALSE (deck->isTimerRunning());

    // Shown again, the deck shows the tape as it is now, before its next tick.
    window->setMinimised (false);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! isHidden (x, handle) && x.isViewable (handle); }, 20000))
        << "the window did not come back";
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return deck->header->timeText == "01:15.0"; }, 20000))
        << "the counter did not catch up: " << deck->header->timeText;
    EXPECT_TRUE (deck->isTimerRunning());
    ASSERT_TRUE (engineTicks (2));
    EXPECT_GT (deck->impl->tickCount, ticksBefore);
}

// Shown, stopped and silent: the deck refreshes on its timer, and paints nothing.
TEST_F (DeckAtRest, AStillDeckPaintsNothing)
{
    ASSERT_TRUE (vzdtest::waitForDeviceSettled (engine)) << "no JACK server";
    vzdtest::XWatch x;
    const auto handle = handleOf (*window);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return x.isViewable (handle); }, 20000));
    ASSERT_TRUE (x.windowManagerRoundTrip());
    vzdtest::run ({ "xdotool", "mousemove", "0", "0" });
    catchUp();
    // Whatever the opening left to paint is painted first: the window's first frames, the meters'
    // needles coming to rest, the labels that follow the device (refreshed every 15th tick).
    const int opened = deck->impl->tickCount;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return deck->impl->tickCount >= opened + 45; }, 20000));
    window->getPeer()->performAnyPendingRepaintsNow();
    catchUp();

    auto* peer = window->getPeer();
    const int ticksBefore = deck->impl->tickCount;
    const auto framesBefore = peer->getNumFramesPainted();
    ASSERT_TRUE (engineTicks (5));
    EXPECT_GT (deck->impl->tickCount, ticksBefore) << "the shown deck stopped refreshing";
    EXPECT_EQ (peer->getNumFramesPainted(), framesBefore) << "the still deck painted";
}
