// A click that Xlib has already taken off the display connection before the message loop read
// the connection (as it does inside any round trip to the server) is still acted on while the
// watch runs, although nothing else happens on the screen. On the test display.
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

    // Shown, painted and quiet: nothing left to paint, no paint waiting for the server's answer and no event left to
    // read, so that nothing else comes in afterwards to wake the reader. (Events read off the
    // connection while looking are handed to the reader at once.)
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        XWindowAttributes a {};
        peer->performAnyPendingRepaintsNow();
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
    }, 15000));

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
    EXPECT_FALSE (platform::StrandedEventWatch::readEventsIfTheyWait());   // nothing left waiting
    window.removeFromDesktop();
}
