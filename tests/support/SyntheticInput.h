#pragma once
// Mouse and key events handed to a window's peer, as the windowing system would deliver them:
// JUCE's own hit testing, mouse capture, focus, modal routing and transforms all apply.
#include <juce_gui_basics/juce_gui_basics.h>

namespace vzdtest
{
    struct SyntheticInput
    {
        juce::int64 time = juce::Time::currentTimeMillis();

        // One mouse event at a point of the component (its local coordinates), with the left
        // button held or not.
        void mouse (juce::Component& c, juce::Point<float> local, bool leftDown)
        {
            auto* peer = c.getPeer();
            if (peer == nullptr)
                return;
            const auto screen = c.localPointToGlobal (local);
            const auto mods = leftDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
            time += 600;   // far enough apart that clicks never count as double-clicks
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        }

        void click (juce::Component& c) { click (c, c.getLocalBounds().getCentre().toFloat()); }

        void click (juce::Component& c, juce::Point<float> local)
        {
            mouse (c, local, false);
            mouse (c, local, true);
            mouse (c, local, false);
        }

        // Presses at from (local to c), drags through the steps to to, and leaves the button
        // held; release() ends it.
        void press (juce::Component& c, juce::Point<float> local)
        {
            mouse (c, local, false);
            mouse (c, local, true);
        }

        void dragTo (juce::Component& c, juce::Point<float> local) { mouse (c, local, true); }
        void release (juce::Component& c, juce::Point<float> local) { mouse (c, local, false); }

        // A key press through the peer of the component: the focused component gets it first,
        // a modal component (a menu, an alert) takes it when one is up.
        static bool key (juce::Component& c, int keyCode, juce::ModifierKeys mods = {})
        {
            if (auto* peer = c.getPeer())
                return peer->handleKeyPress (juce::KeyPress (keyCode, mods, 0));
            return false;
        }
    };
}
