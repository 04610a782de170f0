/*
 * Tests the tape engine through its public fields and calls: first the fader law, track count,
 * transport and status rules on an engine with no device, then the live mix, then delay
 * compensation across chains. The live-mix tests share the LiveMix fixture, which sizes the
 * buffers with audioDeviceAboutToStart before any block runs. EngineDriver then feeds blocks whose
 * input comes from a function of channel and clock, so each expected output or recorded sample can
 * be recomputed from its tape position. Busy-lock cases hold engine.lock on a second thread so the
 * device block finds it taken, and check what the block outputs and records meanwhile.
 */
#include "engine/TapeEngine.h"
#include "EngineDriver.h"
#include "host/FakePlugin.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

using vzdtest::EngineDriver;

namespace
{
    // Counts change callbacks so a test can check how many change messages a series of edits
    // produced once the posted messages are delivered.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    // Input signal whose period of 977 never lines up with 512-sample blocks, scaled by channel +
    // 1 so each input channel is told apart; for example ramp (2, 0) = -488 / 1024 * 3 ≈ -1.43,
    // and every k with k % 977 == 488 gives 0.
    float ramp (int channel, juce::int64 k) { return (float) ((k % 977) - 488) / 1024.0f * (channel + 1); }

    // Holds a lock from another thread while it lives, as the message thread does in its edits.
    struct LockHolder
    {
        // Spins until the thread has the lock, so once the constructor returns, any lock attempt
        // on another thread is sure to find it taken.
        explicit LockHolder (juce::CriticalSection& lock)
            : thread ([this, &lock]
              {
                  const juce::ScopedLock sl (lock);
                  held = true;
                  while (! release)
                      std::this_thread::yield();
              })
        {
            while (! held)
                std::this_thread::yield();
        }

        // Releasing before join is required; the thread loops until release is set, so joining
        // first would never return.
        ~LockHolder()
        {
            release = true;
            thread.join();
        }

        // Declared before thread so both flags exist before the lambda that reads them starts
        // running.
        std::atomic<bool> held { false }, release { false };
        std::thread thread;
    };
}

TEST (FaderLaw, PositionsMapToGains)
{
    // The bottom of the travel is linear (0.01 gives 0.0005, 0.02 gives 0.001), 0.41 lands on -30
    // dB, 0.8 on unity and 1.0 on +6 dB; positions outside 0..1 clamp to the ends.
    struct { float x, gain; } cases[] = {
        { -0.1f, 0.0f }, { 0.0f, 0.0f }, { 0.01f, 0.0005f }, { 0.02f, 0.001f },
        { 0.41f, std::pow (10.0f, -30.0f / 20.0f) }, { 0.8f, 1.0f },
        { 1.0f, std::pow (10.0f, 6.0f / 20.0f) }, { 1.5f, std::pow (10.0f, 6.0f / 20.0f) },
    };
    // The tolerance is relative plus a small absolute term, so the cases expecting exactly 0 still
    // get a nonzero bound.
    for (auto c : cases)
        EXPECT_NEAR (faderToGain (c.x), c.gain, c.gain * 1e-4f + 1e-7f) << c.x;
}

TEST (TapeEngineModel, TrackCountClampsNamesAndChangeMessages)
{
    TapeEngine engine (nullptr);
    ChangeCounter counter;
    engine.addChangeListener (&counter);

    // A count of 0 is raised to one track and 11 is cut to ten.
    engine.setTrackCount (0);
    EXPECT_EQ (engine.tracks.size(), 1u);
    engine.setTrackCount (11);
    ASSERT_EQ (engine.tracks.size(), 10u);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (engine.tracks[(size_t) i]->name, "IN " + juce::String (i + 1));
        EXPECT_EQ (engine.tracks[(size_t) i]->input.load(), i);
        EXPECT_GE (engine.tracks[(size_t) i]->chunks.capacity(), 61u);   // whole 10-minute tape
    }
    // Change messages are posted asynchronously, so they must be delivered before the counter is
    // read.
    EXPECT_TRUE (vzdtest::deliverPostedMessages (60000));
    const int before = counter.count;
    EXPECT_GT (before, 0);
    // Together these two calls add exactly one callback, which the check after the next delivery
    // relies on.
    engine.setTrackCount (10);
    engine.setTrackCount (3);
    EXPECT_TRUE (vzdtest::deliverPostedMessages (60000));
    EXPECT_EQ (engine.tracks.size(), 3u);
    EXPECT_EQ (counter.count, before + 1);
    engine.removeChangeListener (&counter);
}

TEST (TapeEngineModel, TransportRules)
{
    TapeEngine engine (nullptr);
    juce::StringArray status;
    engine.onStatus = [&] (const juce::String& s) { status.add (s); };
    engine.setTrackCount (2);

    // stop reports false when the transport is already stopped.
    EXPECT_FALSE (engine.stop());
    engine.record();   // nothing armed: plays
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
    // Rewinding while playing keeps the transport playing.
    engine.rewind();
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);

    engine.tracks[1]->armed = true;
    engine.record();   // punch-in from play
    EXPECT_EQ (engine.transport.load(), TapeEngine::recording);
    EXPECT_EQ (engine.tracks[1]->chunks.size(), 4u);   // 30 s and one block ahead
    EXPECT_TRUE (engine.tracks[0]->chunks.empty());
    // Rewinding while recording stops the transport, so the following stop has nothing to do.
    engine.rewind();
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_TRUE (engine.stop() == false);

    // With the head at the tape end, record refuses, leaves the transport stopped and sends
    // exactly one status message.
    engine.position = engine.getTapeLengthSamples();
    engine.record();
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    ASSERT_EQ (status.size(), 1);
    EXPECT_EQ (status[0], utf8 ("End of tape (10 min) \xe2\x80\x94 rewind to record more."));

    // A tape length of 0 minutes means the ceiling: 48000 * 60 * 720 = 2,073,600,000 samples,
    // twelve hours at 48 kHz.
    engine.tapeMinutes = 0;
    EXPECT_EQ (engine.getTapeLengthSamples(), (juce::int64) 48000 * 60 * 720);
    engine.position = engine.getTapeLengthSamples();
    engine.record();
    EXPECT_EQ (status[1], utf8 ("End of tape (12 h ceiling) \xe2\x80\x94 SAVE and start a new tape."));

    // play from the tape end moves the head back to 0 before playing.
    engine.play();   // at the end: from the top
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (engine.transport.load(), TapeEngine::playing);
}

TEST (TapeEngineModel, StatusWaitsForTheCallback)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    engine.tracks[0]->armed = true;
    engine.position = engine.getTapeLengthSamples();
    // The status is raised here while no onStatus is set; it must be held and delivered on the
    // later tick instead of dropped.
    engine.record();
    juce::String got;
    engine.onStatus = [&] (const juce::String& s) { got = s; };
    engine.tick();
    EXPECT_TRUE (got.startsWith ("End of tape (10 min)"));
}

class LiveMix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.setTrackCount (2);
        engine.audioDeviceAboutToStart (nullptr);   // sizes buffers at 48 kHz / 512
    }
    TapeEngine engine { nullptr };
    // One driver for all LiveMix tests; its out vectors are read per output channel after each
    // run.
    EngineDriver drive { engine, 4, 2, 8192 };
};

TEST_F (LiveMix, RecordsArmedInputAndPlaysItBackPannedAndRamped)
{
    auto& t = *engine.tracks[0];
    t.armed = true;
    // Input 2 makes the recorded samples ramp (2, k), which differs from what tracks on inputs 0
    // and 1 would take.
    t.input = 2;
    engine.inputMonitoring = false;
    engine.record();
    for (int b = 0; b < 4; ++b)
    {
        drive.run (512, ramp);
        // The driver's clock runs on across blocks, so block b feeds ramp at k = 512 * b onward.
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (drive.out[0][(size_t) k], 0.0f);   // recording without monitoring: silent
    }
    // Four blocks of 512 give 2048 samples both in the take and on the head.
    EXPECT_EQ (t.recordedLength.load(), 2048);
    EXPECT_EQ (engine.position.load(), 2048);

    juce::AudioBuffer<float> take;
    engine.readTrack (0, take);
    ASSERT_EQ (take.getNumSamples(), 2048);
    for (int k = 0; k < 2048; ++k)
        ASSERT_EQ (take.getSample (0, k), ramp (2, k));

    // Armed, not recording, monitoring off: the take plays back. Pan hard left at 0 dB.
    engine.stop();
    engine.rewind();
    t.pan = -1.0f;
    // Without this reset the gains would glide from their previous values over the first sub-block
    // and the exact checks below would fail.
    engine.ticker->resetGainRamps();
    engine.play();
    drive.run (512, ramp);
    for (int k = 0; k < 512; ++k)
    {
        ASSERT_NEAR (drive.out[0][(size_t) k], ramp (2, k), 1e-6f);
        ASSERT_NEAR (drive.out[1][(size_t) k], 0.0f, 1e-6f);
    }

    // A fader jump to 0 is spread over the next sub-block.
    t.level = 0.0f;
    drive.run (512);
    // The gain falls linearly from 1 to 0 across 512 samples; at k = 256 the output is half of
    // ramp (2, 768).
    for (int k : { 0, 128, 256, 511 })
        EXPECT_NEAR (drive.out[0][(size_t) k], ramp (2, 512 + k) * (1.0f - (float) k / 512.0f), 1e-6f) << k;
    // Once the ramp has reached 0 the whole next block is exactly silent.
    drive.run (512);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (drive.out[0][(size_t) k], 0.0f);
}

TEST_F (LiveMix, MonitoringFollowsArmAndSwitch)
{
    // Track 1 keeps the default input set by setTrackCount, input 1, so it monitors ramp (1, k).
    auto& t = *engine.tracks[1];
    t.armed = true;    // input 1, stopped
    t.pan = 1.0f;
    drive.run (512, ramp);
    drive.run (512, ramp);
    // Only the second block is checked, at clock 512 + 100, so any gain ramp from the first block
    // has settled.
    EXPECT_NEAR (drive.out[1][100], ramp (1, 512 + 100), 1e-6f);   // monitored at 0 dB through pan
    EXPECT_NEAR (drive.out[0][100], 0.0f, 1e-6f);
    // ramp (1, k) peaks near 0.95, so a meter above 0.4 shows the input was measured.
    EXPECT_GT (engine.inputMeter.load(), 0.4f);
    EXPECT_GT (t.inputMeter.load(), 0.4f);

    engine.inputMonitoring = false;
    drive.run (512, ramp);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (drive.out[1][(size_t) k], 0.0f);
}

TEST_F (LiveMix, DelayCompensationAndTapeEnd)
{
    juce::AudioBuffer<float> ones (1, 4096);
    for (int k = 0; k < 4096; ++k) ones.setSample (0, k, 0.5f);
    engine.writeTrack (0, ones);
    // A compensation delay of 128 shifts playback: samples 0..127 are silence and the take starts
    // at 128.
    engine.tracks[0]->pdcDelay = 128;
    engine.tracks[0]->pan = -1.0f;
    engine.ticker->resetGainRamps();
    engine.play();
    drive.run (512);
    EXPECT_EQ (drive.out[0][127], 0.0f);
    EXPECT_NEAR (drive.out[0][128], 0.5f, 1e-6f);

    // The end of the tape in the middle of a sub-block.
    engine.tapeMinutes = 1;
    const auto end = engine.getTapeLengthSamples();
    engine.position = end - 100;
    drive.run (512);
    // The head stops exactly at the end, not at end - 100 + 512, and the stop is flagged for the
    // message thread through changePending.
    EXPECT_EQ (engine.position.load(), end);
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_TRUE (engine.ticker->changePending.load());
    for (int k = 100; k < 512; ++k)
        ASSERT_EQ (drive.out[0][(size_t) k], 0.0f);
}

TEST_F (LiveMix, LongBlocksRunAsSubBlocksAndMonoOutputsAverage)
{
    auto plugin = std::make_unique<vzdtest::FakePlugin> (2, 2);
    auto* fake = plugin.get();
    // An empty string from addInstance means the plugin was accepted.
    ASSERT_TRUE (engine.tracks[0]->chain->addInstance (std::move (plugin), -1).isEmpty());
    engine.tracks[0]->armed = true;
    drive.run (4096, ramp);
    // A 4096-sample device block is processed as eight sub-blocks of 512, each one call into the
    // plugin.
    EXPECT_EQ (fake->processCount, 8);

    // A second driver with one output channel; its single output averages the two sides of the
    // bus.
    EngineDriver mono (engine, 4, 1, 512);
    engine.tracks[0]->pan = -1.0f;
    engine.ticker->resetGainRamps();
    mono.run (512, ramp);
    // Hard left at 0 dB puts ramp (0, k) on the left and 0 on the right, so the one output gets
    // half of it.
    EXPECT_NEAR (mono.out[0][10], ramp (0, 10) * 0.5f, 1e-6f);
}

// A track's chain runs on its mono signal alone while every running slot takes one channel,
// and through two equal channels averaged back to one as soon as one takes two: both give what
// the two-channel path always gave (a mono slot hears the signal itself).
TEST_F (LiveMix, ChainsOfMonoSlotsGiveWhatTheStereoPathGives)
{
    // expectedGain is the whole chain's gain seen at the left output with the track panned hard
    // left and the fader at 0 dB.
    struct Case { const char* name; bool stereoSlot; bool stereoBypassed; float expectedGain; int monoSlotChannels; };
    const Case cases[] = {
        { "one mono slot", false, false, 0.5f, 1 },
        { "a mono slot, then a stereo one keeping only the left", true, false, 0.25f, 1 },
        { "a mono slot beside a bypassed stereo one", true, true, 0.5f, 1 },
    };
    // The ramp is written onto the tape so every case plays the same take from position 0.
    juce::AudioBuffer<float> take (1, 4096);
    for (int k = 0; k < take.getNumSamples(); ++k)
        take.setSample (0, k, ramp (0, k));
    engine.writeTrack (0, take);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& chain = *engine.tracks[0]->chain;
        chain.clear();
        // The fourth argument matches the 0.5 gain expected when this slot runs alone; the third
        // is a latency, as in the delay compensation test.
        auto mono = std::make_unique<vzdtest::FakePlugin> (1, 1, 0, 0.5f);
        auto* monoSlot = mono.get();
        ASSERT_TRUE (chain.addInstance (std::move (mono), -1).isEmpty());
        if (c.stereoSlot)
        {
            auto stereo = std::make_unique<vzdtest::FakePlugin> (2, 2);
            // Clearing channel 1 makes the stereo slot keep only the left; averaged back to mono
            // this halves the signal again, 0.5 * 0.5 = 0.25.
            stereo->onProcess = [] (juce::AudioBuffer<float>& b) { b.clear (1, 0, b.getNumSamples()); };
            ASSERT_TRUE (chain.addInstance (std::move (stereo), -1).isEmpty());
            // A bypassed stereo slot leaves the chain as if it held the mono slot alone, so the
            // gain stays 0.5.
            chain.setBypassed (1, c.stereoBypassed);
        }

        engine.stop();
        engine.position = 0;
        engine.tracks[0]->pan = -1.0f;
        // The meter is cleared so the peak compared below comes from this case's block alone.
        engine.tracks[0]->outputMeter = 0.0f;
        engine.ticker->resetGainRamps();
        engine.play();
        drive.run (512);
        float peak = 0.0f;
        for (int k = 0; k < 512; ++k)
        {
            ASSERT_NEAR (drive.out[0][(size_t) k], ramp (0, k) * c.expectedGain, 1e-6f) << k;
            ASSERT_NEAR (drive.out[1][(size_t) k], 0.0f, 1e-6f) << k;
            peak = std::max (peak, std::abs (ramp (0, k) * c.expectedGain));
        }
        // In every case the mono slot is handed a single channel.
        EXPECT_EQ (monoSlot->lastChannels, 1);
        EXPECT_FLOAT_EQ (engine.tracks[0]->outputMeter.load(), peak);   // the fader at 0 dB
    }
}

TEST_F (LiveMix, BusyEngineLockGivesOneSilentBlockAndKeepsTime)
{
    engine.tracks[0]->armed = true;
    engine.play();
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::ScopedLock sl (engine.lock);
        held = true;
        while (! release) std::this_thread::yield();
    });
    while (! held) std::this_thread::yield();
    // The block writes this sample when the engine is busy, so reading 0 afterwards proves the
    // output was cleared rather than left untouched.
    drive.out[0][0] = 1.0f;
    drive.run (512, ramp);
    release = true;
    holder.join();
    EXPECT_EQ (drive.out[0][0], 0.0f);
    // The head did not move during the busy block and advances 512 with the next block.
    EXPECT_EQ (engine.position.load(), 0);
    drive.run (512, ramp);
    EXPECT_EQ (engine.position.load(), 512);
}

// The message thread's short edits under the engine lock (chunks appended ahead of the head,
// delay compensation) can meet a device block, on a busy machine several in a row: a recording
// keeps every sample of input that arrived meanwhile, at its place on the tape.
TEST_F (LiveMix, BusyEngineLockWhileRecordingLosesNoInput)
{
    enum class Then { goesOn, stops, deviceStops, erased };
    struct Case { const char* name; int busyBlocks; Then then; juce::int64 takeLength; };
    const Case cases[] = {
        { "one busy block", 1, Then::goesOn, 4 * 512 },
        { "five busy blocks", 5, Then::goesOn, 8 * 512 },
        { "stopped while busy", 2, Then::stops, 4 * 512 },
        { "device stopped after a busy block", 2, Then::deviceStops, 4 * 512 },
        { "erased while busy", 2, Then::erased, 0 },
    };

    auto& t = *engine.tracks[0];
    t.armed = true;
    t.input = 2;
    engine.inputMonitoring = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.eraseAllTracks();
        // Each case starts a fresh take with the buffers resized and the clock at 0, so input
        // sample k belongs at tape position k.
        engine.audioDeviceAboutToStart (nullptr);
        drive.clock = 0;
        engine.record();
        ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
        drive.run (512, ramp);
        drive.run (512, ramp);

        {
            const LockHolder busy (engine.lock);
            for (int b = 0; b < c.busyBlocks; ++b)
            {
                drive.out[0][0] = 1.0f;
                drive.run (512, ramp);
                EXPECT_EQ (drive.out[0][0], 0.0f) << "a busy block is silent";
            }
            // Each busy block still moves the head 512 samples past the 1024 recorded before the
            // lock was taken.
            EXPECT_EQ (engine.position.load(), 1024 + 512 * c.busyBlocks) << "the tape keeps time";
            // stop is called while the lock is still held, so the engine sees it before it can
            // write the input kept from the busy blocks.
            if (c.then == Then::stops)
                engine.stop();
        }

        // The expected lengths follow the block counts: one busy block plus the next gives 2 + 1 +
        // 1 = 4 blocks; five give 2 + 5 + 1 = 8; stopping under the lock keeps the 2 + 2 blocks
        // with nothing after; a device stop keeps the 4 blocks reached; erasing under the lock
        // leaves no take.
        switch (c.then)
        {
            case Then::goesOn:      drive.run (512, ramp); break;
            case Then::stops:       drive.run (512, ramp); break;
            case Then::deviceStops: engine.audioDeviceStopped(); break;
            case Then::erased:      engine.eraseAllTracks(); drive.run (512, ramp); break;
        }
        engine.stop();

        EXPECT_EQ (t.recordedLength.load(), c.takeLength);
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        ASSERT_EQ (take.getNumSamples(), c.takeLength);
        int wrong = 0;
        for (int k = 0; k < take.getNumSamples(); ++k)
            wrong += take.getSample (0, k) != ramp (2, k) ? 1 : 0;
        EXPECT_EQ (wrong, 0) << "samples of the take that are not the input at their place";
    }
}

// An input sample that is not a number (any program on the device may send one) is silence on
// the way in: a monitored track's chain never hears it, the output holds none, the meters go on
// measuring, and the take (also one written after a busy block) is what the same input with 0 in
// its place gives.
TEST_F (LiveMix, InputThatIsNotANumberIsMonitoredAndRecordedAsSilence)
{
    auto& t = *engine.tracks[0];
    t.armed = true;
    t.input = 2;
    auto plugin = std::make_unique<vzdtest::FakePlugin> (1, 1);
    int heard = 0;
    plugin->onProcess = [&heard] (juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int k = 0; k < b.getNumSamples(); ++k)
                heard += std::isfinite (b.getSample (ch, k)) ? 0 : 1;
    };
    ASSERT_TRUE (t.chain->addInstance (std::move (plugin), -1).isEmpty());

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (juce::String (bad));
        // One sample in every 300 is replaced, at k = 7, 307, 607 and so on, in every channel.
        const auto spoilt = [] (juce::int64 k) { return k % 300 == 7; };
        const auto input = [&] (int channel, juce::int64 k) { return spoilt (k) ? bad : ramp (channel, k); };
        // The take and buffers are reset for each kind of bad value, so no take carries over
        // between them.
        engine.eraseAllTracks();
        engine.audioDeviceAboutToStart (nullptr);
        heard = 0;

        engine.inputMonitoring = true;
        drive.clock = 0;
        drive.run (512, input);
        drive.run (512, input);
        EXPECT_EQ (heard, 0) << "samples that are not numbers reached the track's chain";
        int wrongOut = 0;
        for (const auto& channel : drive.out)
            for (int k = 0; k < 512; ++k)
                wrongOut += std::isfinite (channel[(size_t) k]) ? 0 : 1;
        EXPECT_EQ (wrongOut, 0) << "samples of the output that are not numbers";
        // the meters go on showing the input that follows
        drive.run (512, [] (int channel, juce::int64 k) { return ramp (channel, k); });
        for (const auto* meter : { &t.inputMeter, &engine.inputMeter, &t.outputMeter, &engine.outputMeterL })
            EXPECT_TRUE (meter->load() > 0.1f && meter->load() < 1.5f) << meter->load();

        engine.inputMonitoring = false;
        drive.clock = 0;
        engine.record();
        drive.run (512, input);
        {
            const LockHolder busy (engine.lock);
            drive.run (512, input);
        }
        drive.run (512, input);
        engine.stop();
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        ASSERT_EQ (take.getNumSamples(), 3 * 512);
        int wrong = 0;
        for (int k = 0; k < take.getNumSamples(); ++k)
        {
            const float want = spoilt (k) ? 0.0f : ramp (2, k), got = take.getSample (0, k);
            // memcmp compares bits, so a -0.0 or a NaN left in the take also counts as wrong,
            // where == would not catch them.
            wrong += std::memcmp (&got, &want, sizeof (float)) != 0 ? 1 : 0;
        }
        EXPECT_EQ (wrong, 0) << "samples of the take that are not the input with 0 in the bad places";
    }
}

// A take of the largest floats, centred at 0 dB: each side of the bus holds a number, but their
// sum for a device with one output does not fit a float. The device gets silence there.
TEST_F (LiveMix, AMonoDeviceGetsNoSumBeyondAFloat)
{
    juce::AudioBuffer<float> loud (1, 512);
    juce::FloatVectorOperations::fill (loud.getWritePointer (0), std::numeric_limits<float>::max(), 512);
    // The pan is left at its default, which the test treats as centred, so both sides of the bus
    // carry the largest float.
    engine.writeTrack (0, loud);
    engine.ticker->resetGainRamps();
    engine.play();
    // Built after play so its first block plays the take from position 0.
    EngineDriver mono (engine, 4, 1, 512);
    mono.run (512);
    int notNumbers = 0;
    for (int k = 0; k < 512; ++k)
        notNumbers += std::isfinite (mono.out[0][(size_t) k]) ? 0 : 1;
    EXPECT_EQ (notNumbers, 0);
}

TEST (DelayCompensation, FollowsChainLatenciesBypassAndSwitch)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (3);
    // Only track 0 gets latency, so the other tracks are delayed by 512 to line up with it and
    // track 0 itself by 0.
    engine.tracks[0]->chain->addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2, 512), -1);
    engine.updateDelayCompensation();
    EXPECT_EQ (engine.tracks[0]->pdcDelay, 0);
    EXPECT_EQ (engine.tracks[1]->pdcDelay, 512);
    EXPECT_EQ (engine.tracks[2]->pdcDelay, 512);
    EXPECT_EQ (engine.trackLatency, 512);

    // The master latency is reported on its own; since the master chain runs after all tracks, the
    // per-track delays stay as they were.
    engine.masterChain->addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2, 1024), -1);
    EXPECT_EQ (engine.masterLatency, 1024);
    EXPECT_EQ (engine.tracks[1]->pdcDelay, 512);

    // With compensation off no track is delayed, yet trackLatency still reports the chain's 512.
    engine.pdcEnabled = false;
    engine.updateDelayCompensation();
    EXPECT_EQ (engine.tracks[1]->pdcDelay, 0);
    EXPECT_EQ (engine.trackLatency, 512);

    engine.pdcEnabled = true;
    engine.updateDelayCompensation();
    // Bypassing the only latent plugin brings every delay and the track latency back to 0 without
    // a further updateDelayCompensation call.
    engine.tracks[0]->chain->setBypassed (0, true);   // through the latency callback
    for (auto& t : engine.tracks)
        EXPECT_EQ (t->pdcDelay, 0);
    EXPECT_EQ (engine.trackLatency, 0);
}
