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
    // While an object of this class lives, the message thread looks every few milliseconds
    // whether events wait in that queue and, if so, sends the program's own hidden message window
    // an empty event: the socket turns readable and JUCE's reader empties the queue. Nothing
    // happens while no X display is open. Message thread only.
    class StrandedEventWatch
    {
    public:
        StrandedEventWatch();
        ~StrandedEventWatch();

        // One look, as the timer makes it: true when events were waiting and the wake-up was sent.
        static bool wakeReaderIfEventsWait();

        static constexpr int checkEveryMs = 20;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
