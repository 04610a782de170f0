#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The program's small windows beside the deck (About, the update window, AUDIO SETUP, the store,
// a unit's editor): one rule for their keys and focus. Escape does what the window's close
// button does, whichever of the window's parts has the keyboard focus, or none (a part that uses
// Escape itself, such as a text field, keeps it); modifiers are not looked at. A key that did not
// pass through the content on its way up is offered to the content first. The focus the window
// system gives the window passes on to its content when the content wants it.
class SmallWindow : public juce::DocumentWindow
{
public:
    SmallWindow (const juce::String& title, juce::Colour background, int requiredButtons);
    ~SmallWindow() override = default;

    // Runs onClose when it is set.
    void closeButtonPressed() override;
    void focusGained (FocusChangeType) override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE (SmallWindow)
};
