// Waking the message thread from other threads: a burst of wakes gives one call, a wake made
// during the call gives another, the call always runs on the message thread, and never once the
// object is gone.
#include "platform/Wakeup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

TEST (Wakeup, WakesFromAnyThreadComeAsOneCallOnTheMessageThread)
{
    int calls = 0;
    bool allOnMessageThread = true;
    bool wakeDuringCall = false;
    std::unique_ptr<platform::Wakeup> wakeup;
    wakeup = std::make_unique<platform::Wakeup> ([&]
    {
        ++calls;
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        if (std::exchange (wakeDuringCall, false))
            wakeup->wake();
    });
    ASSERT_TRUE (wakeup->isReady());

    // Several threads at once, none of them the message thread.
    std::vector<std::thread> wakers;
    for (int t = 0; t < 4; ++t)
        wakers.emplace_back ([&] { for (int i = 0; i < 1000; ++i) wakeup->wake(); });
    for (auto& t : wakers)
        t.join();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return calls > 0; }, 20000)) << "never called";
    // Each dispatch looks at every descriptor: a second call would have come with these.
    ASSERT_TRUE (vzdtest::deliverPostedMessages());
    ASSERT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (calls, 1) << "a burst of wakes called more than once";

    // A wake made while the function runs calls it again.
    wakeDuringCall = true;
    std::thread ([&] { wakeup->wake(); }).join();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return calls >= 3; }, 20000)) << "the wake made during the call was lost";
    ASSERT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (calls, 3);
    EXPECT_TRUE (allOnMessageThread);

    // Woken, then gone before the loop ran: nothing is called.
    wakeup->wake();
    wakeup.reset();
    ASSERT_TRUE (vzdtest::deliverPostedMessages());
    ASSERT_TRUE (vzdtest::deliverPostedMessages());
    EXPECT_EQ (calls, 3);
}
