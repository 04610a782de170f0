#pragma once
// The deck's message boxes: always asynchronous, associated with the deck, and with a real
// callback that does nothing once the deck is gone.
#include "deck/DeckComponent.h"

#include <functional>

// Any box over the deck: the message is laid out so that no line breaks inside a word or a path;
// onResult gets the pressed button's result (1 for the first, 0 for the last of two or more)
// while the deck still exists.
void showDeckBox (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                  const juce::String& message, const juce::StringArray& buttons,
                  std::function<void (DeckComponent&, int)> onResult);

// A warning with one "OK" button.
inline void showDeckWarning (DeckComponent& deck, const juce::String& title, const juce::String& message)
{
    showDeckBox (deck, juce::MessageBoxIconType::WarningIcon, title, message, { "OK" }, nullptr);
}

// A question with a yes button (result 1) and a no button (result 0); onYes runs only for the
// yes button and only while the deck exists.
inline void askDeckQuestion (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                             const juce::String& message, const juce::String& yes, const juce::String& no,
                             std::function<void (DeckComponent&)> onYes)
{
    showDeckBox (deck, icon, title, message, { yes, no }, [onYes = std::move (onYes)] (DeckComponent& d, int result)
    {
        if (result == 1 && onYes)
            onYes (d);
    });
}
