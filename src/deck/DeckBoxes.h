#pragma once
// The deck's message boxes: always asynchronous, associated with the deck, and with a real
// callback that does nothing once the deck is gone.
#include "deck/DeckComponent.h"

#include <functional>

// A warning with one "OK" button.
inline void showDeckWarning (DeckComponent& deck, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (&deck),
                                  [] (int) {});
}

// A question with a yes button (result 1) and a no button (result 0); onYes runs only for the
// yes button and only while the deck exists.
inline void askDeckQuestion (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                             const juce::String& message, const juce::String& yes, const juce::String& no,
                             std::function<void (DeckComponent&)> onYes)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (icon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (yes)
                                      .withButton (no)
                                      .withAssociatedComponent (&deck),
                                  [safe = juce::Component::SafePointer<DeckComponent> (&deck), onYes] (int result)
                                  {
                                      if (result == 1 && safe != nullptr && onYes)
                                          onYes (*safe);
                                  });
}
