#include "platform/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
    // In a process of its own (the quit cannot be taken back): a message whose handler keeps the
    // loop running for a while, as the stem split and the plug-in creation wait do, and then
    // asks the application to quit. JUCE's own loop, the one the program runs in, has to end.
    [[noreturn]] void quitAfterANestedLoop (bool quitFromAnotherMessage)
    {
        // Ended by SIGALRM should the loop never end, rather than left waiting.
        ::alarm (120);
        juce::MessageManager::callAsync ([quitFromAnotherMessage]
        {
            // Nothing else is pending: the nested loop's last look finds nothing.
            platform::runMessageLoopFor (1);
            if (quitFromAnotherMessage)
                juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
            else
                juce::JUCEApplicationBase::quit();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        std::_Exit (0);
    }
}

TEST (MessageLoop, AQuitAskedByAHandlerThatRanANestedLoopEndsTheLoop)
{
    // A fresh process for each case: a fork would share this one's message queue.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (bool quitFromAnotherMessage : { false, true })
    {
        SCOPED_TRACE (quitFromAnotherMessage ? "quit from a message it posted" : "quit from the handler");
        EXPECT_EXIT (quitAfterANestedLoop (quitFromAnotherMessage), ::testing::ExitedWithCode (0), "");
    }
}
