#pragma once
#include <juce_core/juce_core.h>
#include <functional>

// How long operations tell the user how far they are: a fraction 0..1 and a text.
// An empty function means nobody listens.
using ProgressCallback = std::function<void (float fraction, const juce::String& text)>;

// The only way to call a ProgressCallback: clamps the fraction to 0..1 and calls the callback
// at once on the message thread (or when there is no message manager); from any other thread
// posts the call to the message thread, in order, without waiting.
void reportProgress (const ProgressCallback& callback, float fraction, const juce::String& text);
