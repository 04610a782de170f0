// A click that Xlib has already taken off the display connection before the message loop read
// the connection (as it does inside any round trip to the server) is still acted on while the
// watch runs, although nothing else happens on the screen; and a request the idle program makes
// of the display reaches it. On the test display.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) would break it

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/StrandedEventWatch.h"

#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    ::Display* display()
    {
        auto* x = juce::XWindowSystem::getInstanceWithoutCreating();
        return x != nullptr ? x->getDisplay() : nullptr;
    }

    // A button press or release at the point of the window, sent through the server to this
    // program's own connection, as a click on the window arrives.
    void sendButton (::Window window, juce::Point<int> at, bool press)
    {
        XEvent e {};
        e.xbutton.type = press ? ButtonPress : ButtonRelease;
        e.xbutton.display = display();
        e.xbutton.window = window;
        e.xbutton.root = juce::X11Symbols::getInstance()->xRootWindow (display(), 0);
        e.xbutton.x = at.x;
        e.xbutton.y = at.y;
        e.xbutton.button = Button1;
        e.xbutton.state = press ? 0 : Button1Mask;
        e.xbutton.same_screen = True;
        e.xbutton.time = CurrentTime;
        juce::X11Symbols::getInstance()->xSendEvent (display(), window, False,
                                                     press ? ButtonPressMask : ButtonReleaseMask, &e);
    }

    // Shown, painted and quiet: nothing left to paint, no paint waiting for the server's answer
    // and no event left to read, so that nothing else comes in afterwards to wake the reader or
    // to send what Xlib holds. (Events read off the connection while looking are handed to the
    // reader at once.)
    bool waitUntilQuiet (juce::ComponentPeer& peer)
    {
        const auto handle = (::Window) peer.getNativeHandle();
        return vzdtest::runMessageLoopUntil ([&]
        {
            XWindowAttributes a {};
            peer.performAnyPendingRepaintsNow();
            const bool shown = [&]
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                return juce::X11Symbols::getInstance()->xGetWindowAttributes (display(), handle, &a) && a.map_state == IsViewable
                    && juce::XWindowSystem::getInstance()->getNumPaintsPendingForWindow (handle) == 0;
            }();
            if (! shown || platform::StrandedEventWatch::readEventsIfTheyWait())
                return false;
            juce::XWindowSystemUtilities::ScopedXLock lock;
            return juce::X11Symbols::getInstance()->xEventsQueued (display(), QueuedAfterReading) == 0;
        }, 15000);
    }
}

TEST (StrandedEventWatch, AClickAlreadyTakenOffTheConnectionIsActedOn)
{
    platform::StrandedEventWatch watch;

    juce::Component window;
    juce::TextButton button ("PRESS");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    window.addAndMakeVisible (button);
    window.setBounds (200, 200, 240, 120);
    button.setBounds (70, 40, 100, 40);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (display(), nullptr) << "no display";
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (::Window) peer->getNativeHandle();

    ASSERT_TRUE (waitUntilQuiet (*peer)) << "the window did not come to rest";

    // The click arrives and Xlib reads it during a round trip, before the message loop looks:
    // after the round trip the socket is empty and the click sits in Xlib's queue.
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        sendButton (handle, button.getBounds().getCentre(), true);
        sendButton (handle, button.getBounds().getCentre(), false);
        juce::X11Symbols::getInstance()->xSync (display(), False);
        ASSERT_GE (juce::X11Symbols::getInstance()->xEventsQueued (display(), QueuedAlready), 2);
    }

    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return clicks == 1; }, 10000)) << "the click was not acted on";
    // Nothing is left stranded: events that came since (other windows on the shared display
    // stir this one) are read by the loop as well.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display(), QueuedAlready) == 0;
    }, 10000)) << "events were left in Xlib's queue";
    window.removeFromDesktop();
}

// A title set while nothing else happens reaches the display: Xlib held the request in its buffer
// until something else went to the server, and in an idle program nothing did. (A window not
// shown: one that painted lets its picture go a few seconds later, which sends what is held.)
TEST (StrandedEventWatch, ARequestMadeWhileIdleReachesTheDisplay)
{
    platform::StrandedEventWatch watch;

    juce::Component window;
    window.setBounds (200, 200, 240, 120);
    window.addToDesktop (0);
    ASSERT_NE (display(), nullptr) << "no display";
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (::Window) peer->getNativeHandle();

    // The test's own connection reads the window's name as the server has it.
    auto* xlib = juce::X11Symbols::getInstance();
    auto* other = xlib->xOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    const auto nameOnServer = [&]
    {
        juce::String name;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (xlib->xGetWindowProperty (other, handle, XA_WM_NAME, 0, 64, False, AnyPropertyType,
                                      &type, &format, &count, &after, &data) == Success && data != nullptr)
            name = juce::String::fromUTF8 ((const char*) data, (int) count);
        if (data != nullptr)
            xlib->xFree (data);
        return name;
    };

    // Quiet: the window made, everything sent and no event left to read.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        xlib->xSync (display(), False);
        return xlib->xEventsQueued (display(), QueuedAlready) == 0;
    }, 15000));

    peer->setTitle ("TAPE AT REST");
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return nameOnServer() == "TAPE AT REST"; }, 10000))
        << "the server has \"" << nameOnServer() << "\"";
    xlib->xCloseDisplay (other);
    window.removeFromDesktop();
}
