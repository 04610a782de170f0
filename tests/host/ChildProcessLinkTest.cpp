// The parent's end of a scan child against the real program as the worker: started from
// plain threads while the message thread is busy, greeted by the very process it started,
// told when that process dies, and leaving nothing behind when it ends it.
#include "host/ChildProcessLink.h"
#include "host/PluginHost.h"
#include "platform/Processes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    const juce::File program (VAZIDODU_BINARY_DIR "/bin/vazidodu");

    struct RecordingLink : ChildProcessLink
    {
        ~RecordingLink() override { killWorkerProcess(); }

        void handleMessageFromWorker (const juce::MemoryBlock& block) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            messages.add (block.toString());
        }

        void handleConnectionLost() override { lost = true; }

        juce::StringArray received()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return messages;
        }

        std::mutex mutex;
        juce::StringArray messages;
        std::atomic<bool> lost { false };
    };

    // Waits for pred without running the message loop.
    bool waitWithoutDispatching (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! pred() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (10);
        return pred();
    }

    bool processExists (juce::int64 pid)
    {
        return juce::File ("/proc/" + juce::String (pid)).exists();
    }
}

TEST (ChildProcessLink, StartsSideBySideWithoutTheMessageThreadAndEndsWithoutATrace)
{
    std::array<RecordingLink, 3> links;
    std::array<std::atomic<bool>, 3> launched {};
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    for (size_t i = 0; i < links.size(); ++i)
        threads.emplace_back ([&, i]
        {
            launched[i] = links[i].launchWorkerProcess (program, "pluginscan")
                       && links[i].sendMessageToWorker (makeScanRequest ("Internal", "x"));
            ++done;
        });

    // Greeting and reply arrive while the message thread dispatches nothing.
    const auto answered = waitWithoutDispatching ([&]
    {
        for (auto& link : links)
            if (link.received().size() < 2)
                return false;
        return done == 3;
    }, 60000);
    vzdtest::runMessageLoopUntil ([&] { return done == 3; }, 60000);
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE (answered);

    std::array<juce::int64, 3> pids {};
    for (size_t i = 0; i < links.size(); ++i)
    {
        EXPECT_TRUE (launched[i]);
        pids[i] = links[i].getProcessId();
        EXPECT_TRUE (platform::isLiveDirectChild (pids[i]));

        // The greeting comes from the very process that was started; the reply is an empty list.
        const auto messages = links[i].received();
        EXPECT_EQ (messages[0], "PID:" + juce::String (pids[i]));
        EXPECT_TRUE (messages[1].contains ("<LIST/>")) << messages[1];
        EXPECT_FALSE (links[i].lost.load());
    }

    // A worker that dies is reported as lost without the message thread.
    ASSERT_TRUE (links[0].sendMessageToWorker (makeScanRequest ("VST3", "OTTEST:crash")));
    EXPECT_TRUE (waitWithoutDispatching ([&] { return links[0].lost.load(); }, 30000));

    // Ending them collects them at once: no process, not even a zombie, stays behind.
    for (size_t i = 0; i < links.size(); ++i)
    {
        links[i].killWorkerProcess();
        EXPECT_EQ (links[i].getProcessId(), 0);
        EXPECT_FALSE (processExists (pids[i]));
        EXPECT_TRUE (links[i].lost.load());
        EXPECT_FALSE (links[i].sendMessageToWorker (makeScanRequest ("Internal", "x")));
    }
}

TEST (ChildProcessLink, AProgramThatCannotStartIsAFailedLaunch)
{
    vzdtest::TempDir dir;
    RecordingLink link;
    EXPECT_FALSE (link.launchWorkerProcess (dir / "no-such-program", "pluginscan"));
    EXPECT_EQ (link.getProcessId(), 0);
    EXPECT_FALSE (link.sendMessageToWorker (makeScanRequest ("Internal", "x")));
}
