#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class PluginChain;

// One mono track of the tape. Owned by TapeEngine.
// The mixer fields are written by the deck and the project on the message thread and read by the
// audio thread once per sub-block, so they are atomics (relaxed access suffices: each is one value).
struct TapeTrack
{
    TapeTrack();
    ~TapeTrack();

    juce::String name;                       // label, "IN " + 1-based number by default
    std::atomic<int> input { 0 };            // 0-based device input channel
    std::atomic<bool> armed { false };
    std::atomic<bool> muted { false };
    std::atomic<float> level { 0.8f };       // fader position 0..1
    std::atomic<float> pan { 0.0f };         // -1 left .. 1 right
    std::atomic<float> outputMeter { 0.0f }; // post-fader peak
    std::atomic<float> inputMeter { 0.0f };
    std::unique_ptr<PluginChain> chain;
    int pdcDelay = 0;                        // playback delay in samples; written under the engine lock

    // The take: chunks of 10 seconds; the list changes only under the engine lock.
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> chunks;
    std::atomic<juce::int64> recordedLength { 0 };
    // Message thread: goes up with every change of the take (a recording started on the track, a
    // take written or erased; not its conversion to the rate of another device), so that a take
    // kept since its save can be told from a new one.
    juce::uint32 takeVersion = 0;

    // The level the track's meter shows: its input while it is armed and heard (DIRECT
    // monitoring on, or a recording running), else its output. Any thread.
    float shownLevel (bool recording, bool monitoring) const
    {
        return armed.load (std::memory_order_relaxed) && (monitoring || recording) ? inputMeter.load (std::memory_order_relaxed)
                                                                                  : outputMeter.load (std::memory_order_relaxed);
    }

    JUCE_DECLARE_NON_COPYABLE (TapeTrack)
};
