#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/StrandedEventWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>
// JUCE's own call of the reader registered for a descriptor
#include <juce_events/native/juce_EventLoopInternal_linux.h>

namespace platform
{
    struct StrandedEventWatch::Impl
    {
        Impl() { juce::LinuxEventLoop::setIdleCheck ([] { return readEventsIfTheyWait(); }); }
        ~Impl() { juce::LinuxEventLoop::setIdleCheck ({}); }
    };

    StrandedEventWatch::StrandedEventWatch() : impl (std::make_unique<Impl>()) {}
    StrandedEventWatch::~StrandedEventWatch() = default;

    bool StrandedEventWatch::readEventsIfTheyWait()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
            return false;

        auto* display = windowSystem->getDisplay();
        auto* xlib = juce::X11Symbols::getInstance();
        int connection = -1;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;

            // What the program asked of the display meanwhile goes out first: Xlib keeps requests
            // until something flushes them, and with the program idle nothing else would. (Nothing
            // to send costs nothing; events it finds waiting on the way are looked at below.)
            xlib->xFlush (display);

            // Only what Xlib already holds: no request to the server, so an idle look costs nothing.
            if (xlib->xEventsQueued (display, QueuedAlready) <= 0)
                return false;
            connection = xlib->xConnectionNumber (display);
        }

        // The reader JUCE registered for the connection empties Xlib's queue, as it does when the
        // connection turns readable.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
        return true;
    }
}
