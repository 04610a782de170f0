#include "platform/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce::detail
{
    // JUCE's own one-message step of its dispatch loop (defined in its Linux messaging code).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace platform
{
    bool runMessageLoopFor (int ms, OnHandlerException onException)
    {
        auto* mm = juce::MessageManager::getInstance();
        jassert (mm->isThisTheMessageThread());

        const auto end = juce::Time::currentTimeMillis() + juce::jmax (0, ms);
        while (! mm->hasStopMessageBeenSent())
        {
            try
            {
                if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                    juce::Thread::sleep (1);
            }
            catch (...)
            {
                // The handler's message is gone from the queue; the others are still there.
                if (onException == OnHandlerException::rethrow)
                    throw;
            }

            if (juce::Time::currentTimeMillis() >= end)
                break;
        }
        return ! mm->hasStopMessageBeenSent();
    }
}
