#include "platform/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce::detail
{
    // JUCE's own one-message step of its dispatch loop (defined in its Linux messaging code).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace platform
{
    bool runMessageLoopFor (int ms)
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
                // a throwing message handler must not end the wait; JUCE's own loop does the same
            }

            if (juce::Time::currentTimeMillis() >= end)
                break;
        }
        return ! mm->hasStopMessageBeenSent();
    }
}
