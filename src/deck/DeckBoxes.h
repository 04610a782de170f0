#pragma once
// The deck's message boxes: always asynchronous, associated with the deck, and with a real
// callback that does nothing once the deck is gone.
#include "deck/DeckComponent.h"

#include <functional>

// How the keyboard answers a box. Escape gives the last button, the answer that changes nothing
// (CANCEL; the OK of a box with one button, which Return gives too). In a box of two or more
// buttons no letter gives an answer, and Return gives the first only when told to, for an answer
// that keeps the take (SAVE & QUIT): every other answer is a click, so that a key pressed for the
// deck as the box shows (Return rewinds the tape) answers nothing, and the keyboard's focus never
// rests on such a button. The box itself holds the focus as it shows.
enum class ReturnKey { answersNothing, givesTheFirstAnswer };

// Any box over the deck: the message is laid out so that no line breaks inside a word or a path;
// whenAnswered gets the pressed button's result (1 for the first, 2 for the second of three, 0 for
// the last of two or more), also when the deck has gone meanwhile.
void launchDeckBox (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                    const juce::String& message, const juce::StringArray& buttons, ReturnKey returnKey,
                    std::function<void (int)> whenAnswered);

// The same, onResult getting the result only while the deck still exists.
void showDeckBox (DeckComponent& deck, juce::MessageBoxIconType icon, const juce::String& title,
                  const juce::String& message, const juce::StringArray& buttons,
                  std::function<void (DeckComponent&, int)> onResult,
                  ReturnKey returnKey = ReturnKey::answersNothing);

// A warning with one "OK" button.
inline void showDeckWarning (DeckComponent& deck, const juce::String& title, const juce::String& message)
{
    showDeckBox (deck, juce::MessageBoxIconType::WarningIcon, title, message, { "OK" }, nullptr);
}

// A question with a yes button (result 1) and a no button (result 0); onYes runs only for the
// yes button and only while the deck exists. The yes answer cannot be undone: a click gives it.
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
