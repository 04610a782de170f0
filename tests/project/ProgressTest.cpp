/*
 * Tests reportProgress. Called on the message thread, it clamps the fraction into 0..1, turns NaN
 * into 0, and calls the callback at once. Called from a worker, each report waits for the message
 * loop and arrives there in the order it was made.
 */
#include <gtest/gtest.h>
#include "project/Progress.h"
#include "support/TestSupport.h"

#include <thread>
#include <vector>

TEST (Progress, ClampsAndCallsAtOnceOnTheMessageThread)
{
    struct Case { float in, out; };
    for (auto c : { Case { 1.7f, 1.0f }, Case { -0.2f, 0.0f }, Case { 0.25f, 0.25f },
                    Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        // Starts at -1, which no case expects, so a callback that never ran fails the check.
        float got = -1.0f;
        reportProgress ([&] (float f, const juce::String&) { got = f; }, c.in, "x");
        EXPECT_EQ (got, c.out) << "input " << c.in;
    }
    reportProgress ({}, 0.5f, "nobody listens");   // must not throw or post
}

TEST (Progress, ReportsFromAWorkerArriveLaterOnTheMessageThreadInOrder)
{
    std::vector<juce::String> seen;
    // Each call ANDs into this, so one call off the message thread makes it false for good.
    bool onMessageThread = true;
    ProgressCallback cb = [&] (float, const juce::String& t)
    {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        seen.push_back (t);
    };
    std::thread worker ([&] { for (int i = 0; i < 20; ++i) reportProgress (cb, 0.1f, juce::String (i)); });
    worker.join();
    // The worker has finished and all 20 reports are made, yet none has arrived.
    EXPECT_TRUE (seen.empty());   // nothing is called before the message loop runs
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return seen.size() == 20; }, 60000));
    EXPECT_TRUE (onMessageThread);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (seen[(size_t) i], juce::String (i));
}
