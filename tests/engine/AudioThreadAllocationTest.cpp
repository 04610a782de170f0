// The audio callback must not touch the heap: every operator new made on this thread inside
// the callback is counted.
#include "engine/TapeEngine.h"
#include "EngineDriver.h"
#include "host/FakePlugin.h"
#include "support/alloc/AllocationCounter.h"

#include <gtest/gtest.h>
#include <thread>

// Runs a ten-track engine with plugins on every track and the master through a thousand callbacks
// each while playing, while monitoring armed tracks and while recording, and counts the heap
// allocations made inside each callback, expecting none. A last phase holds the engine lock on
// another thread, so that callbacks must go on without it.
TEST (AudioThread, NoHeapAllocationInPlayRecordAndMonitor)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (10);
    engine.audioDeviceAboutToStart (nullptr);
    for (int i = 0; i < 10; ++i)
    {
        juce::AudioBuffer<float> take (1, 48000 * 12);
        take.clear();
        take.setSample (0, 100, 0.5f);
        engine.writeTrack (i, take);
        engine.tracks[(size_t) i]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2, 0, 0.9f), -1);
    }
    engine.tracks[9]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (1, 1), -1);   // adapted through scratch
    engine.masterChain->addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2), -1);

    vzdtest::EngineDriver drive (engine, 16, 2, 2048);
    // A sawtooth that repeats every 50 samples and peaks at 0.098 (k + c = 49 gives 0.1 * 49 /
    // 50), well above the 0.01 level watched later.
    auto signal = [] (int c, juce::int64 k) { return 0.1f * (float) ((k + c) % 50) / 50.0f; };
    int allocations = 0;

    const auto runFor = [&] (int callbacks)
    {
        for (int i = 0; i < callbacks; ++i)
        {
            for (auto& ch : drive.in)
                for (int k = 0; k < 512; ++k) ch[(size_t) k] = signal (0, drive.clock + k);
            vzdtest::startCountingAllocations();
            // Every seventh call, starting with the first, asks for 2048 samples, the driver's
            // largest block.
            engine.audioDeviceIOCallbackWithContext (drive.inPtrs.data(), 16, drive.outPtrs.data(), 2, i % 7 == 0 ? 2048 : 512, {});
            // The count adds up across phases, so each later expectation also covers every earlier
            // phase.
            allocations += vzdtest::stopCountingAllocations();
            drive.clock += 512;
        }
    };

    engine.play();
    runFor (1000);
    EXPECT_EQ (allocations, 0) << "while playing";

    engine.stop();
    for (int i = 0; i < 5; ++i)
        engine.tracks[(size_t) i]->armed = true;
    engine.watchLevels (0.01f);   // the first loud block wakes the message thread from here
    runFor (1000);
    EXPECT_EQ (allocations, 0) << "while monitoring";

    engine.rewind();
    engine.record();
    // This stops the test here, since without it the next phase would only repeat monitoring.
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    runFor (1000);
    EXPECT_EQ (allocations, 0) << "while recording";

    // Blocks that find the engine lock busy keep their input for later.
    {
        std::atomic<bool> held { false }, release { false };
        std::thread holder ([&] {
            const juce::ScopedLock sl (engine.lock);
            held = true;
            while (! release) std::this_thread::yield();
        });
        while (! held) std::this_thread::yield();
        const auto before = engine.position.load();
        runFor (20);
        // The position must still move while another thread holds the lock, so blocks do not wait
        // on it.
        EXPECT_GT (engine.position.load(), before);
        release = true;
        holder.join();
    }
    // These run with the lock free again, so any input kept back is handled while allocations are
    // still counted.
    runFor (10);
    EXPECT_EQ (allocations, 0) << "while recording with the engine lock busy";
    EXPECT_GT (engine.tracks[0]->recordedLength.load(), 0);
    EXPECT_GT (engine.outputMeterL.load(), 0.0f);
}
