#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/StrandedEventWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
    // The hidden window JUCE owns for the clipboard; its reader skips every event sent to it.
    extern ::Window juce_messageWindowHandle;
}

namespace platform
{
    struct StrandedEventWatch::Impl : juce::Timer
    {
        Impl() { startTimer (checkEveryMs); }
        ~Impl() override { stopTimer(); }
        void timerCallback() override { wakeReaderIfEventsWait(); }
    };

    StrandedEventWatch::StrandedEventWatch() : impl (std::make_unique<Impl>()) {}
    StrandedEventWatch::~StrandedEventWatch() = default;

    bool StrandedEventWatch::wakeReaderIfEventsWait()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || juce::juce_messageWindowHandle == 0)
            return false;

        auto* display = windowSystem->getDisplay();
        auto* xlib = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;

        // Only what Xlib already holds: no request to the server, so an idle look costs nothing.
        if (xlib->xEventsQueued (display, QueuedAlready) <= 0)
            return false;

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.display = display;
        wake.xclient.window = juce::juce_messageWindowHandle;
        wake.xclient.message_type = XA_INTEGER;
        wake.xclient.format = 32;
        xlib->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &wake);
        xlib->xFlush (display);
        return true;
    }
}
