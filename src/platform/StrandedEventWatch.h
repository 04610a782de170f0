#pragma once
#include <memory>

// Input that the window system has delivered but nobody reads yet.
namespace platform
{
    // JUCE reads the X server's events when its connection's socket turns readable. Xlib also
    // moves events off the socket into its own queue during any round trip to the server (JUCE
    // makes them while it waits for a finished repaint and when it raises a window; so does
    // paintPendingNow), and an event moved there while JUCE is not reading waits until the next
    // event arrives on the socket. With the program otherwise idle (nothing repainting, the mouse
    // at rest) a click or a key press just made is then not acted on at all.
    //
    // Requests go the other way in the same manner: Xlib keeps what the program asks of the
    // display (a window mapped again, a title) in a buffer of its own until a round trip, a read
    // of events or a flush sends it. With the program idle nothing does, and a minimised window
    // the program showed again stayed hidden.
    //
    // While an object of this class lives, the message loop, each time it has nothing left to
    // dispatch and before it waits, sends the requests Xlib holds and looks whether events wait
    // in its queue and, if so, hands them to JUCE's reader at once. Nothing else runs for it: an
    // idle program is not woken to look. Nothing happens while no X display is open. Message
    // thread only.
    class StrandedEventWatch
    {
    public:
        StrandedEventWatch();
        ~StrandedEventWatch();

        // One look, as the message loop makes it (requests held sent first): true when events
        // were waiting and were read.
        static bool readEventsIfTheyWait();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
