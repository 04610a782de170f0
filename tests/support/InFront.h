#pragma once
// A window of the test program in front with the keyboard focus, as after a person clicked on it,
// and the program counting itself the one in front: JUCE closes the popup menus of a program that
// it counts behind.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vzdtest
{
    // Raises the window (a component on the desktop) and gives it the display's keyboard focus,
    // then waits until JUCE counts this program as the one in front. JUCE hears that only from
    // one of its windows gaining the focus, and any of them losing it clears it again: when
    // other programs' windows on the shared display took and gave back the focus, it can count
    // itself behind while its window holds the focus, with no further focus event to come. The
    // focus then goes to the screen's root and back to the window, a fresh gain. True when in
    // front within the time; what it met (a step it had to take, or why it failed) is added to met.
    bool bringToFront (juce::Component& window, juce::String& met, int timeoutMs = 20000);
    bool bringToFront (juce::Component& window, int timeoutMs = 20000);
}
