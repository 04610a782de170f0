#pragma once

namespace juce { class Component; }

// What the window manager makes of a top-level window, as it says on the window itself.
namespace platform
{
    // True while the window manager sizes the window by itself: maximised (either way, as tiling
    // to a side of the screen is too), or full screen. A size the program asks for then is not
    // given, or is kept as the size to go back to later. False for a component that is not a
    // window on the desktop, and on a display that says nothing of it.
    bool sizedByWindowManager (juce::Component& window);

    // Hands the window's size limits (those of its constrainer, its aspect ratio included) to the
    // window manager again: a change of the constrainer alone reaches it only with the window's
    // next new size or place.
    void resendSizeLimits (juce::Component& window);
}
