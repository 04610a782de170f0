/*
 * Delivers progress on the message thread: the fraction is clamped, the callback runs directly
 * there or when there is no message manager, and any other thread posts a copy asynchronously.
 */
#include "project/Progress.h"
#include <juce_events/juce_events.h>

void reportProgress (const ProgressCallback& callback, float fraction, const juce::String& text)
{
    if (! callback)
        return;

    // NaN counts as nothing done yet
    fraction = fraction >= 0.0f ? juce::jmin (fraction, 1.0f) : 0.0f;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        callback (fraction, text);
        return;
    }

    juce::MessageManager::callAsync ([copy = callback, fraction, text]() mutable
    {
        copy (fraction, text);
        // Releases the copied callback on the message thread right after its call.
        copy = nullptr;
    });
}
