#pragma once

namespace juce { class Component; }

// Painting while a long job holds the message thread.
namespace platform
{
    // Paints the dirty areas of the component's window now, before returning. On X11 a window
    // paints through shared memory and paints nothing more until the display server has said
    // it is done with the previous picture, which it says through the message loop: that answer
    // is fetched here first, so that each call paints even while no messages are dispatched.
    // Nothing for a component that is not on the screen.
    void paintPendingNow (juce::Component&);
}
