#include "deck/look/SmallWindow.h"

SmallWindow::SmallWindow (const juce::String& title, juce::Colour background, int requiredButtons)
    : juce::DocumentWindow (title, background, requiredButtons, true)
{
}

void SmallWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

// The window system activates the window itself (on X11 a moment after it is mapped, which takes
// the focus back from the content that grabbed it on opening): the focus is passed on, so that
// the content's keys work without a click first.
void SmallWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->getWantsKeyboardFocus() && content->isShowing())
        content->grabKeyboardFocus();
}

bool SmallWindow::keyPressed (const juce::KeyPress& key)
{
    auto* content = getContentComponent();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool contentHadIt = content != nullptr && focused != nullptr && (focused == content || content->isParentOf (focused));
    if (content != nullptr && ! contentHadIt && content->keyPressed (key))
        return true;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}
