// Defining this before the JUCE include exposes its X11 classes, which are used here to collect
// the display server's answers, paint the window's queued shared-memory paints, and then do the
// peer's remaining repaints.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/PaintNow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform
{
    void paintPendingNow (juce::Component& component)
    {
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return;

        if (auto* x = juce::XWindowSystem::getInstanceWithoutCreating())
        {
            const auto window = (::Window) peer->getNativeHandle();
            if (x->getNumPaintsPendingForWindow (window) > 0)
            {
                {
                    juce::XWindowSystemUtilities::ScopedXLock lock;
                    // Synced under JUCE's X lock, without discarding queued events, so the
                    // server's answers are in before the window's paints are processed.
                    juce::X11Symbols::getInstance()->xSync (x->getDisplay(), False);
                }
                x->processPendingPaintsForWindow (window);
            }
        }

        peer->performAnyPendingRepaintsNow();
    }
}
