// Asks JUCE for its X declarations: include nothing of JUCE before this.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/InFront.h"
#include "support/TestSupport.h"

namespace vzdtest
{
    bool bringToFront (juce::Component& window, juce::String& met, int timeoutMs)
    {
        const auto focused = [&window]
        {
            auto* peer = window.getPeer();
            return peer != nullptr && peer->isFocused();
        };
        const auto inFront = [] { return juce::Process::isForegroundProcess(); };

        // Passing true asks for the keyboard focus as well as raising; the first wait fails only
        // when the peer never reports the focus.
        window.toFront (true);
        if (! runMessageLoopUntil (focused, timeoutMs))
        {
            met << " the window never had the focus;";
            return false;
        }
        if (runMessageLoopUntil (inFront, 2000))
            return true;

        met << " focused, yet not in front;";
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        {
            // The lock keeps JUCE's other X calls off the display meanwhile, and xSync has the
            // server apply the focus move before grabFocus below asks for it back, so the two are
            // not reordered.
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
            juce::X11Symbols::getInstance()->xSync (display, False);
        }
        if (auto* peer = window.getPeer())
            peer->grabFocus();
        // Both must hold at once: the window can have the focus again before JUCE has recorded the
        // gain.
        if (runMessageLoopUntil ([&] { return focused() && inFront(); }, timeoutMs))
            return true;
        met << " and still not after taking the focus back;";
        return false;
    }

    // The same steps, with the notes of what it met dropped.
    bool bringToFront (juce::Component& window, int timeoutMs)
    {
        juce::String met;
        return bringToFront (window, met, timeoutMs);
    }
}
