#pragma once
#include "engine/TapeTrack.h"
#include "host/PluginChain.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PluginHost;

// Fader law shared by the live mix and the offline mixdown: 0.8 is 0 dB, 1.0 is +6 dB,
// linear in dB down to -60 dB at 0.02, then linear to silence at 0.
float faderToGain (float position);

// The recorder engine: the in-memory tape of 1..10 mono tracks, the transport, the mixer and
// the audio device. Message-thread operations unless noted; the audio callback never blocks
// and never allocates.
class TapeEngine : public juce::AudioIODeviceCallback,
                   public juce::ChangeBroadcaster
{
public:
    class Ticker;

    explicit TapeEngine (PluginHost* host);
    ~TapeEngine() override;

    // Audio callback (audio thread) and device life cycle.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;

    // Tracks and transport.
    void setTrackCount (int n);
    void record();
    void play();
    bool stop();
    void rewind();
    juce::int64 getTapeLengthSamples() const;
    juce::int64 getChunkLength() const;
    juce::int64 getLongestTake() const;
    void allocateChunks (TapeTrack& track, juce::int64 upTo);
    void tick();

    // Device set-up.
    void openAudioDevice();
    juce::String setBufferSize (int samples);
    int getBufferSize() const;
    juce::Array<int> getAvailableBufferSizes() const;
    juce::String getLatencyText() const;
    double getRoundTripMs() const;
    void rebuildInputMap (juce::AudioIODevice* device);
    juce::String getInputLabel() const;
    static juce::File getDeviceSettingsFile();
    // The device state to store ("audio-device.xml", the settings): the device that runs, else
    // the last one that ran, else the manager's own state; null when there is none.
    std::unique_ptr<juce::XmlElement> createDeviceStateXml();
    // True while the device runs this engine's callback (between audioDeviceAboutToStart and
    // audioDeviceStopped); false without a device and once a device has stopped by itself.
    bool isDeviceRunning() const;

    // Delay compensation.
    void updateDelayCompensation();

    // Track audio access and import.
    void runWithCallbackRemoved (const std::function<void()>& work);
    void readTrack (int track, juce::AudioBuffer<float>& out);
    void writeTrack (int track, const juce::AudioBuffer<float>& source);
    void eraseTrack (int track);
    void eraseAllTracks();
    bool importFile (int track, const juce::File& file, juce::String& error);
    // Returns an error text when the memory for the result cannot be had (out is then empty).
    static juce::String resampleBuffer (const float* source, int count, double fromRate,
                                        juce::AudioBuffer<float>& out, double toRate);

    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    std::atomic<int> tapeMinutes { 10 };          // below 1: the 720-minute ceiling
    std::atomic<float> masterLevel { 0.8f };
    std::atomic<float> monitorLevel { 0.8f };
    std::atomic<bool> inputMonitoring { true };
    std::atomic<bool> pdcEnabled { true };
    std::atomic<float> inputMeter { 0.0f };
    std::atomic<float> outputMeterL { 0.0f }, outputMeterR { 0.0f };
    std::function<void (const juce::String&)> onStatus;
    PluginHost* host = nullptr;
    std::vector<std::unique_ptr<TapeTrack>> tracks;
    std::unique_ptr<PluginChain> masterChain;
    std::atomic<int> transport { 0 };             // 0 stopped, 1 playing, 2 recording
    std::atomic<juce::int64> position { 0 };
    double sampleRate = 48000.0;
    int blockSize = 512;
    int activeInputCount = 0;
    std::array<int, 64> inputMap {};
    juce::AudioBuffer<float> stereoScratch;
    juce::AudioBuffer<float> monoScratch;
    juce::CriticalSection lock;
    std::unique_ptr<Ticker> ticker;
    int trackLatency = 0, masterLatency = 0;

    enum { stopped = 0, playing = 1, recording = 2 };
    static constexpr int maxTracks = 10;

private:
    void sizeScratchBuffers();   // message thread, with the callback detached or the engine new
    void setTimerInterval (int ms);
    bool allocateChunksChecked (TapeTrack& track, juce::int64 upTo);
    void retryDevice();
    void dropLostDevice();
    std::unique_ptr<PluginChain> makeChain();

    using ChunkList = std::vector<std::unique_ptr<juce::AudioBuffer<float>>>;
    // A complete take of the first n samples of source mixed to mono, chunked at the current
    // rate; throws std::bad_alloc when the memory cannot be had.
    ChunkList makeTake (const juce::AudioBuffer<float>& source, juce::int64 n) const;
    void installTake (int track, ChunkList& take, juce::int64 length);   // swaps under the lock

    JUCE_DECLARE_NON_COPYABLE (TapeEngine)
};

// The engine's message-thread companion: keeps tape memory ahead of the recording head,
// delivers status texts and change messages, retries a missing device. Also holds the render
// state of the live mix (used by the audio thread).
class TapeEngine::Ticker : public juce::Timer,
                           public juce::ChangeListener
{
public:
    explicit Ticker (TapeEngine& owner);
    ~Ticker() override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void postStatus (juce::String text);
    void resetGainRamps();
    void renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int offset, int n);

    TapeEngine* engine = nullptr;
    juce::AudioBuffer<float> bus;
    float previousLeftGain[maxTracks] {};
    float previousRightGain[maxTracks] {};
    float previousMasterGain = 1.0f, previousMonitorGain = 1.0f;
    std::atomic<bool> changePending { false };
    juce::String pendingStatus;
    int retryCount = 0;
    juce::int64 lastRetryMs = 0;
    std::atomic<bool> deviceRunning { false };   // also cleared by a device that stops by itself
    std::atomic<bool> deviceLost { false };      // the device stopped or failed by itself
    juce::int64 lostAtMs = 0;                    // when the message thread first saw the loss
    std::unique_ptr<juce::XmlElement> lastRunningState;   // the state of the device that ran last
    bool inPdcUpdate = false;
    int intervalMs = 0;
};
