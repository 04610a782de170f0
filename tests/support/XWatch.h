#pragma once
// A connection of the test's own to the display, beside the one of the windows under test: what
// became of a window as the server reports it (its size and place when the window manager took
// it into a frame, or when it was mapped on a display without one), the stacking order of the
// screen's windows, and a round trip through the window manager.
// Include <gtest/gtest.h> before it (the X headers' macros would break it) and it before any other
// JUCE header: it asks JUCE for its X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vzdtest
{
    struct XWatch
    {
        ::Display* display = nullptr;
        ::Window root = 0;
        std::vector<XEvent> events;

        XWatch()
        {
            juce::XWindowSystem::getInstance();   // loads the X library JUCE reaches the display through
            auto* x = juce::X11Symbols::getInstance();
            display = x->xOpenDisplay (nullptr);
            if (display == nullptr)
                return;
            root = x->xDefaultRootWindow (display);
            x->xSelectInput (display, root, SubstructureNotifyMask);
            x->xSync (display, False);
        }

        ~XWatch()
        {
            if (display != nullptr)
                juce::X11Symbols::getInstance()->xCloseDisplay (display);
        }

        // Takes in every event the server has sent this connection so far.
        void collect()
        {
            auto* x = juce::X11Symbols::getInstance();
            x->xSync (display, False);
            while (x->xPending (display) > 0)
            {
                XEvent e;
                x->xNextEvent (display, &e);
                events.push_back (e);
            }
        }

        // From now on the window's property changes come with the other events.
        void watchProperties (::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            x->xSelectInput (display, window, PropertyChangeMask);
            x->xSync (display, False);
        }

        // The times the window's property of that name was written (or removed) since its
        // properties were watched, as far as the server has told so far.
        int propertyWrites (::Window window, const char* name)
        {
            collect();
            const auto atom = juce::X11Symbols::getInstance()->xInternAtom (display, name, False);
            return (int) std::count_if (events.begin(), events.end(), [&] (const XEvent& e)
            {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == atom;
            });
        }

        // The window's size and place (on the screen) when a window manager took it into its frame,
        // or, with none, when it was first mapped; nothing while neither has happened.
        std::optional<juce::Rectangle<int>> geometryWhenManaged (::Window window)
        {
            collect();
            juce::Rectangle<int> geometry;
            for (auto& e : events)
            {
                if (e.type == CreateNotify && e.xcreatewindow.window == window)
                    geometry = { e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.width, e.xcreatewindow.height };
                else if (e.type == ConfigureNotify && e.xconfigure.event == root && e.xconfigure.window == window)
                    geometry = { e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height };
                else if ((e.type == ReparentNotify && e.xreparent.window == window && e.xreparent.parent != root)
                         || (e.type == MapNotify && e.xmap.event == root && e.xmap.window == window))
                    return geometry;
            }
            return std::nullopt;
        }

        // Every size and place the display gave the window before a window manager took it into its
        // frame, or, with none, before it was first mapped (its size at creation left out): a
        // window set up step by step shows each step here. Empty while it has not been managed.
        std::vector<juce::Rectangle<int>> geometriesBeforeManaged (::Window window)
        {
            collect();
            std::vector<juce::Rectangle<int>> geometries;
            for (auto& e : events)
            {
                if (e.type == ConfigureNotify && e.xconfigure.event == root && e.xconfigure.window == window)
                    geometries.push_back ({ e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height });
                else if ((e.type == ReparentNotify && e.xreparent.window == window && e.xreparent.parent != root)
                         || (e.type == MapNotify && e.xmap.event == root && e.xmap.window == window))
                    return geometries;
            }
            return {};
        }

        // The screen's window that holds the window: the window manager's frame around it, or
        // the window itself on a display without one.
        ::Window topLevelOf (::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            for (;;)
            {
                ::Window r = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (! x->xQueryTree (display, window, &r, &parent, &children, &count))
                    return 0;
                if (children != nullptr)
                    x->xFree (children);
                if (parent == root || parent == 0)
                    return window;
                window = parent;
            }
        }

        // The screen's window under the pointer (a window manager's frame, or a window without
        // one); 0 over the bare screen.
        ::Window topLevelUnderPointer() { return queryPointer().first; }

        // The buttons and modifier keys the display holds down now (X's state mask).
        unsigned int heldDown()
        {
            return queryPointer().second & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask | Button1Mask | Button2Mask | Button3Mask);
        }

        // The root's child under the pointer and the state mask, as the display reports them
        // (nothing when it does not).
        std::pair<::Window, unsigned int> queryPointer()
        {
            ::Window r = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (! juce::X11Symbols::getInstance()->xQueryPointer (display, root, &r, &child, &rootX, &rootY, &x, &y, &mask))
                return {};
            return { child, mask };
        }

        // The place of the window (through its frame) among the screen's windows, 0 at the
        // bottom; -1 when it is not there.
        int stackingIndex (::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            const auto top = topLevelOf (window);
            ::Window r = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            int index = -1;
            if (x->xQueryTree (display, root, &r, &parent, &children, &count))
                for (unsigned int i = 0; i < count; ++i)
                    if (children[i] == top)
                        index = (int) i;
            if (children != nullptr)
                x->xFree (children);
            return index;
        }

        // The window's area relative to its parent (on the screen for a window manager's frame).
        juce::Rectangle<int> area (::Window window)
        {
            ::Window r = 0;
            int x = 0, y = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            if (! juce::X11Symbols::getInstance()->xGetGeometry (display, window, &r, &x, &y, &w, &h, &border, &depth))
                return {};
            return { x, y, (int) w, (int) h };
        }

        // The window's size as the display has it now.
        juce::Rectangle<int> size (::Window window)
        {
            ::Window r = 0;
            int x = 0, y = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            if (! juce::X11Symbols::getInstance()->xGetGeometry (display, window, &r, &x, &y, &w, &h, &border, &depth))
                return {};
            return { (int) w, (int) h };
        }

        // The window's area on the screen as the display has it now (its own area, the frame
        // around it left out).
        juce::Rectangle<int> screenArea (::Window window)
        {
            ::Window child = 0;
            int x = 0, y = 0;
            const auto own = size (window);
            if (! juce::X11Symbols::getInstance()->xTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child))
                return {};
            return own.withPosition (x, y);
        }

        // The frame the window manager draws around the window, as it says on the window
        // (_NET_FRAME_EXTENTS: left, right, top, bottom); none when it says nothing. Borders a
        // window manager keeps invisible (to widen the grip for a resize) are not in it.
        juce::BorderSize<int> frameExtents (::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            juce::BorderSize<int> extents;
            if (x->xGetWindowProperty (display, window, x->xInternAtom (display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                                       XA_CARDINAL, &type, &format, &count, &after, &data) == Success
                && data != nullptr && format == 32 && count == 4)
            {
                const auto* e = reinterpret_cast<const unsigned long*> (data);
                extents = { (int) e[2], (int) e[0], (int) e[3], (int) e[1] };
            }
            if (data != nullptr)
                x->xFree (data);
            return extents;
        }

        // Asks the window manager to resize the window from one of its edges or corners as the
        // pointer moves, the button held, from the point given (_NET_WM_MOVERESIZE, as a program
        // asks when a person presses on a frame of its own drawing). The directions are the
        // message's: 0 top left, 1 top, 2 top right, 3 right, 4 bottom right, 5 bottom,
        // 6 bottom left, 7 left.
        void requestResizeFrom (::Window window, juce::Point<int> pointer, int direction, int button)
        {
            auto* x = juce::X11Symbols::getInstance();
            XEvent request {};
            request.xclient.type = ClientMessage;
            request.xclient.window = window;
            request.xclient.message_type = x->xInternAtom (display, "_NET_WM_MOVERESIZE", False);
            request.xclient.format = 32;
            request.xclient.data.l[0] = pointer.x;
            request.xclient.data.l[1] = pointer.y;
            request.xclient.data.l[2] = direction;
            request.xclient.data.l[3] = button;
            request.xclient.data.l[4] = 1;   // from an application
            x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            x->xSync (display, False);
        }

        // Asks the window manager to close the window, as a pager or wmctrl -c does
        // (_NET_CLOSE_WINDOW; the window manager passes it on to the window's program).
        void requestClose (::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            XEvent request {};
            request.xclient.type = ClientMessage;
            request.xclient.window = window;
            request.xclient.message_type = x->xInternAtom (display, "_NET_CLOSE_WINDOW", False);
            request.xclient.format = 32;
            request.xclient.data.l[0] = CurrentTime;
            request.xclient.data.l[1] = 2;   // from a pager or another tool acting for the user
            x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            x->xSync (display, False);
        }

        // Asks for the window's size as it is (the window manager grants it without changing
        // anything, and tells the window so with a configure event, as it does on other occasions).
        void requestSameSize (::Window window)
        {
            const auto current = size (window);
            juce::X11Symbols::getInstance()->xResizeWindow (display, window, (unsigned int) current.getWidth(),
                                                            (unsigned int) current.getHeight());
            juce::X11Symbols::getInstance()->xSync (display, False);
        }

        // Asks the window manager to maximise the window both ways, or to stop (a client message
        // to the root window, as a pager or a title-bar double-click does).
        void requestMaximised (::Window window, bool maximised)
        {
            auto* x = juce::X11Symbols::getInstance();
            XEvent request {};
            request.xclient.type = ClientMessage;
            request.xclient.window = window;
            request.xclient.message_type = x->xInternAtom (display, "_NET_WM_STATE", False);
            request.xclient.format = 32;
            request.xclient.data.l[0] = maximised ? 1 : 0;   // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
            request.xclient.data.l[1] = (long) x->xInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
            request.xclient.data.l[2] = (long) x->xInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
            request.xclient.data.l[3] = 1;                   // from an application
            x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            x->xSync (display, False);
        }

        // True when the window manager has the window maximised both ways.
        bool isMaximised (::Window window) { return maximisedWays (window) == 2; }

        // True when the window manager has the window maximised one way or both.
        bool isMaximisedEitherWay (::Window window) { return maximisedWays (window) > 0; }

        // In how many directions the window manager has the window maximised (0, 1 or 2).
        int maximisedWays (::Window window)
        {
            auto* x = juce::X11Symbols::getInstance();
            const Atom wanted[] = { x->xInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                                    x->xInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False) };
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            int found = 0;
            if (x->xGetWindowProperty (display, window, x->xInternAtom (display, "_NET_WM_STATE", False), 0, 64, False,
                                       XA_ATOM, &type, &format, &count, &after, &data) == Success && data != nullptr)
            {
                const auto* atoms = reinterpret_cast<const unsigned long*> (data);
                for (unsigned long i = 0; i < count; ++i)
                    for (auto w : wanted)
                        found += atoms[i] == w ? 1 : 0;
            }
            if (data != nullptr)
                x->xFree (data);
            return found;
        }

        bool isViewable (::Window window)
        {
            XWindowAttributes attributes {};
            return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) != 0
                && attributes.map_state == IsViewable;
        }

        bool windowManagerRuns()
        {
            auto* x = juce::X11Symbols::getInstance();
            const auto check = x->xInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
            if (check == 0)
                return false;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found = x->xGetWindowProperty (display, root, check, 0, 1, False, XA_WINDOW, &type, &format,
                                                      &count, &after, &data) == Success
                            && data != nullptr && count == 1;
            if (data != nullptr)
                x->xFree (data);
            return found;
        }

        // The running window manager's own name for itself (_NET_WM_NAME on its check window), in
        // lower case: "openbox", "metacity", "xfwm4"; empty with none.
        juce::String windowManagerName()
        {
            auto* x = juce::X11Symbols::getInstance();
            const auto readProperty = [&] (::Window w, const char* name, Atom type) -> std::pair<juce::MemoryBlock, int>
            {
                Atom actual = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                juce::MemoryBlock bytes;
                if (x->xGetWindowProperty (display, w, x->xInternAtom (display, name, False), 0, 256, False, type, &actual,
                                           &format, &count, &after, &data) == Success && data != nullptr)
                    bytes.append (data, format == 32 ? count * sizeof (long) : count * (size_t) (format / 8));
                if (data != nullptr)
                    x->xFree (data);
                return { bytes, format };
            };
            const auto check = readProperty (root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            if (check.second != 32 || check.first.getSize() < sizeof (long))
                return {};
            const auto wm = (::Window) *static_cast<const unsigned long*> (check.first.getData());
            const auto name = readProperty (wm, "_NET_WM_NAME", x->xInternAtom (display, "UTF8_STRING", False));
            return juce::String::fromUTF8 (static_cast<const char*> (name.first.getData()), (int) name.first.getSize())
                .toLowerCase();
        }

        // Returns once the window manager has handled all that was sent to it before the call
        // (it answers a request for frame sizes in turn, by setting them on the asking window);
        // at once on a display without one. False when no answer came within the time.
        bool windowManagerRoundTrip (int timeoutMs = 20000)
        {
            if (! windowManagerRuns())
                return true;
            auto* x = juce::X11Symbols::getInstance();
            XSetWindowAttributes attributes {};
            const auto asking = x->xCreateWindow (display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                                  nullptr, 0, &attributes);
            x->xSelectInput (display, asking, PropertyChangeMask);
            const auto extents = x->xInternAtom (display, "_NET_FRAME_EXTENTS", False);
            XEvent request {};
            request.xclient.type = ClientMessage;
            request.xclient.window = asking;
            request.xclient.message_type = x->xInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
            request.xclient.format = 32;
            x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
            x->xSync (display, False);

            bool answered = false;
            const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
            while (! answered && juce::Time::getMillisecondCounterHiRes() < end)
            {
                XEvent e;
                while (x->xCheckWindowEvent (display, asking, PropertyChangeMask, &e))
                    answered = answered || e.xproperty.atom == extents;
                if (! answered)
                    juce::Thread::sleep (5);
            }
            x->xDestroyWindow (display, asking);
            x->xSync (display, False);
            return answered;
        }
    };
}
