// The engine's ticker at rest: with a device running and the tape still it stops, and whatever
// needs it wakes it: the transport, a device that fails on a thread of its own, a level that
// rises where a meter shows it while someone waits for one, and a plug-in that reports a new
// latency (the delay compensation and a change message follow without a tick).
#include "engine/TapeEngine.h"
#include "EngineDriver.h"
#include "FakeDevice.h"
#include "host/FakePlugin.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    struct TickerRest : ::testing::Test,
                        juce::ChangeListener
    {
        void SetUp() override
        {
            vzdtest::fakeConfig() = {};
            TapeEngine::getDeviceSettingsFile().deleteFile();
            engine.setTrackCount (2);
            engine.deviceManager.addAudioDeviceType (std::make_unique<vzdtest::FakeDeviceType>());
            engine.onStatus = [this] (const juce::String& text) { status.add (text); };
            engine.openAudioDevice();
            ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
            engine.addChangeListener (this);
        }

        void TearDown() override { engine.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

        bool resting() const { return ! engine.ticker->isTimerRunning(); }

        // Blocks of the given input levels (one per device input), run on a thread of their own
        // as the device's would be.
        void runBlocks (std::vector<float> levels, int blocks = 4)
        {
            std::thread audio ([&]
            {
                vzdtest::EngineDriver drive (engine, (int) levels.size(), 2, 256);
                for (int i = 0; i < blocks; ++i)
                    drive.run (256, [&] (int channel, juce::int64 k) { return k % 2 == 0 ? levels[(size_t) channel] : -levels[(size_t) channel]; });
            });
            audio.join();
        }

        TapeEngine engine { nullptr };
        juce::StringArray status;
        int changes = 0;
    };
}

TEST_F (TickerRest, RestsWhileNothingMovesAndTheTransportWakesIt)
{
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "the ticker runs on at rest";

    engine.play();
    EXPECT_TRUE (engine.ticker->isTimerRunning()) << "the playing tape has no ticker";
    engine.stop();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "stopped, the ticker runs on";

    engine.tracks[0]->armed = true;
    engine.record();
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    EXPECT_TRUE (engine.ticker->isTimerRunning()) << "the recording has no ticker to keep memory ahead of it";
    engine.stop();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000));
}

// PLAY starts a resting ticker; on a running one (a punch-out: PLAY while recording) it keeps the
// ticker's pace and time, and the next tick, finding the tape played, sets the pace of a playing one.
TEST_F (TickerRest, PlayStartsARestingTickerAndLeavesARunningOnesPace)
{
    struct Case
    {
        const char* what;
        bool recordFirst;
        int intervalAfterPlay;
    };
    const Case cases[] = {
        { "the ticker at rest", false, 100 },
        { "a punch-out", true, 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "the ticker runs on at rest";
        engine.tracks[0]->armed = c.recordFirst;
        if (c.recordFirst)
        {
            engine.record();
            ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
        }
        engine.play();
        ASSERT_EQ (engine.transport.load(), TapeEngine::playing);
        EXPECT_TRUE (engine.ticker->isTimerRunning());
        EXPECT_EQ (engine.ticker->getTimerInterval(), c.intervalAfterPlay);
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.ticker->getTimerInterval() == 100; }, 20000))
            << "the playing tape is ticked every " << engine.ticker->getTimerInterval() << " ms";
        engine.stop();
        engine.rewind();
    }
    engine.tracks[0]->armed = false;
}

TEST_F (TickerRest, ADeviceThatFailsOnAnotherThreadWakesIt)
{
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "the ticker runs on at rest";
    status.clear();

    std::thread ([&] { engine.audioDeviceError ("the device went away"); }).join();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return status.size() >= 2; }, 20000)) << status.joinIntoString ("\n");
    EXPECT_TRUE (status[0].startsWith ("Audio device lost")) << status[0];
    EXPECT_TRUE (status[1].startsWith ("Audio device ready")) << status[1];   // the retry found it again
    EXPECT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "found again, the ticker runs on";
}

TEST_F (TickerRest, ALevelThatAMeterShowsCallsOnceWhileWatched)
{
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "the ticker runs on at rest";
    int calls = 0;
    engine.onLevelAbove = [&] { ++calls; };

    // The meters show input 1 (the deck's input meter, while nothing is armed), an armed track's
    // input (DIRECT monitoring on) and every track's output (silent here: the tape stands).
    struct Case
    {
        const char* what;
        bool armSecond;
        std::vector<float> levels;
        bool calls;
    };
    const Case cases[] = {
        { "every input below the mark", true, { 0.009f, 0.009f, 0.5f, 0.5f }, false },
        { "input 2 loud, its track not armed", false, { 0.0f, 0.5f, 0.0f, 0.0f }, false },
        { "input 1 loud, nothing armed", false, { 0.5f, 0.0f, 0.0f, 0.0f }, true },
        { "input 2 loud on its armed track", true, { 0.0f, 0.5f, 0.0f, 0.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine.tracks[1]->armed = c.armSecond;
        runBlocks ({ 0.0f, 0.0f, 0.0f, 0.0f }, 40);   // the meters fall back to silence
        calls = 0;
        engine.watchLevels (0.01f);
        runBlocks (c.levels);
        if (c.calls)
        {
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return calls > 0; }, 20000)) << "nobody was told";
        }
        // Each dispatch looks at every descriptor: a call still to come would have come with these.
        ASSERT_TRUE (vzdtest::deliverPostedMessages());
        ASSERT_TRUE (vzdtest::deliverPostedMessages());
        EXPECT_EQ (calls, c.calls ? 1 : 0) << "told once per watch";
        runBlocks (c.levels);
        ASSERT_TRUE (vzdtest::deliverPostedMessages());
        EXPECT_EQ (calls, c.calls ? 1 : 0) << "told again without a new watch";
    }
    EXPECT_TRUE (resting()) << "the levels kept the ticker running";
}

TEST_F (TickerRest, APlugInsNewLatencyReachesTheCompensationAtRest)
{
    // On a track's chain it sets the other track's delay; on the master's, which sets no delay,
    // only the figure shown changes.
    struct Case
    {
        const char* what;
        PluginChain* chain;
        const int* figure;
    };
    const Case cases[] = {
        { "a track's chain", engine.tracks[0]->chain.get(), &engine.trackLatency },
        { "the master chain", engine.masterChain.get(), &engine.masterLatency },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = std::make_unique<vzdtest::FakePlugin> (2, 2, 0);
        auto* fake = plugin.get();
        ASSERT_TRUE (c.chain->addInstance (std::move (plugin), -1).isEmpty());
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return resting(); }, 20000)) << "the ticker runs on at rest";
        ASSERT_TRUE (vzdtest::deliverPostedMessages());
        changes = 0;

        fake->setLatencySamples (480);   // as JUCE's VST3 host passes on a plug-in's restart
        EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return *c.figure == 480 && changes > 0; }, 20000))
            << "latency " << *c.figure << ", change messages " << changes;
        EXPECT_TRUE (resting());
    }
    EXPECT_EQ (engine.tracks[0]->pdcDelay, 0);
    EXPECT_EQ (engine.tracks[1]->pdcDelay, 480);
}
