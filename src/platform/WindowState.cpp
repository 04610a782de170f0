// Answers the questions of WindowState.h for an X11 display through JUCE's own X connection. Both
// helpers find the window's X id through its peer, and do nothing when no display is open.
// sizedByWindowManager trusts the peer's own full-screen and kiosk flags first, then reads the
// window's _NET_WM_STATE list under JUCE's X lock and looks for a maximised or full-screen state
// in it. resendSizeLimits asks JUCE's window system to send the constraints again.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform
{
    namespace
    {
        ::Display* openDisplay()
        {
            // Without creating: a program that never opened a display gets null here, and no
            // connection is made just for the question.
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        }

        ::Window handleOf (juce::Component& window)
        {
            auto* peer = window.isOnDesktop() ? window.getPeer() : nullptr;
            // 0 stands for no window; otherwise the peer's native handle is the X window id.
            return peer != nullptr ? (::Window) peer->getNativeHandle() : 0;
        }
    }

    bool sizedByWindowManager (juce::Component& window)
    {
        auto* peer = window.isOnDesktop() ? window.getPeer() : nullptr;
        if (peer == nullptr)
            return false;
        // JUCE's own flags answer without a round trip to the server.
        if (peer->isFullScreen() || peer->isKioskMode())
            return true;

        auto* display = openDisplay();
        const auto handle = handleOf (window);
        if (display == nullptr || handle == 0)
            return false;

        auto* xlib = juce::X11Symbols::getInstance();
        // Held through the atom lookups and the property read below, which both use the shared
        // connection.
        juce::XWindowSystemUtilities::ScopedXLock lock;

        // The same display for the whole run: its atoms once.
        static const auto stateAtom = xlib->xInternAtom (display, "_NET_WM_STATE", False);
        // Any one of the three is enough, so a window maximised only vertically or only
        // horizontally also counts.
        static const Atom sizedStates[] = { xlib->xInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                            xlib->xInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False),
                                            xlib->xInternAtom (display, "_NET_WM_STATE_FULLSCREEN", False) };

        // At most 64 entries of the state list are read, and the property is not deleted.
        juce::XWindowSystemUtilities::GetXProperty state (display, handle, stateAtom, 0, 64, false, XA_ATOM);
        // No property, another type or another format all count as not sized.
        if (! state.success || state.actualType != XA_ATOM || state.actualFormat != 32 || state.data == nullptr)
            return false;

        // Xlib hands back format-32 items as longs in memory, so the list is walked as unsigned
        // long.
        const auto* atoms = reinterpret_cast<const unsigned long*> (state.data);
        for (unsigned long i = 0; i < state.numItems; ++i)
            for (auto sized : sizedStates)
                if (atoms[i] == sized)
                    return true;
        return false;
    }

    void resendSizeLimits (juce::Component& window)
    {
        const auto handle = handleOf (window);
        // getInstance() is reached only once a display is known to be open.
        if (openDisplay() != nullptr && handle != 0)
            juce::XWindowSystem::getInstance()->updateConstraints (handle);
    }
}
