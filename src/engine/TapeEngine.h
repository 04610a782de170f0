#pragma once
#include "engine/TapeRenderer.h"
#include "engine/TapeTrack.h"
#include "host/PluginChain.h"
#include "platform/Wakeup.h"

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
    // The length of a tape of that many minutes (below 1: the 720-minute ceiling) at the rate.
    static juce::int64 tapeLengthFor (double rate, int minutes);
    juce::int64 getChunkLength() const;
    juce::int64 getLongestTake() const;
    void allocateChunks (TapeTrack& track, juce::int64 upTo);
    // The ticker's step: keeps memory ahead of a recording, looks after a lost or missing
    // device, delivers change messages and status texts, and then says when it is next needed.
    // The ticker runs while the tape moves, a device is lost or looked for, or a change or a
    // status text waits; at rest it stops, and whatever changes wakes it.
    void tick();

    // Meters at rest: the next block in which a level that a meter shows (the input meter, a
    // track's shownLevel) is above the given linear level calls onLevelAbove once, on the message
    // thread. Message thread; a later call replaces the level.
    void watchLevels (float above);
    std::function<void()> onLevelAbove;

    // Device set-up. Opens the device stored in "audio-device.xml" (else the first type's default
    // device) and returns once it is open, or has failed (the line then says why).
    void openAudioDevice();
    // The same without waiting for the device: the slow part of opening it (listing each type's
    // devices and making the device: with JACK, clients of a server that may take long to answer)
    // runs on a thread of its own, over device types the manager does not have yet, and the
    // device opens on the message thread once it is made. Meanwhile the engine works as without a
    // device (nothing touches the manager's device or types), and the line says the device is
    // being opened; then that it is ready, or why not.
    void startOpeningAudioDevice();
    bool isOpeningDevice() const noexcept { return deviceOpening != nullptr; }
    juce::String setBufferSize (int samples);
    int getBufferSize() const;
    juce::Array<int> getAvailableBufferSizes() const;
    juce::String getLatencyText() const;
    double getRoundTripMs() const;
    void rebuildInputMap (juce::AudioIODevice* device);
    juce::String getInputLabel() const;
    static juce::File getDeviceSettingsFile();
    // Writes the device state into the file unless the file holds it already, byte for byte;
    // true when the file holds it. A failed write leaves the file as it was.
    static bool storeDeviceState (const juce::File& file, const juce::XmlElement& state);
    // The device state to store ("audio-device.xml", the settings): the device that runs, else
    // the last one that ran, else the manager's own state; null when there is none.
    std::unique_ptr<juce::XmlElement> createDeviceStateXml();
    // True while the device runs this engine's callback (between audioDeviceAboutToStart and
    // audioDeviceStopped); false without a device and once a device has stopped by itself.
    bool isDeviceRunning() const;

    // What the running device gives of an input channel (0-based), as a track records it: the
    // channel is there and switched on; it is there but off (in SETUP; with JACK, not
    // connected), so the track records silence; the device has no such channel (silence too).
    // Unknown without a running device, or one that does not say its channels.
    enum class InputState { present, off, missing, unknown };
    InputState getInputState (int channel) const;
    // The number of input channels of the running device, -1 when not known.
    int getDeviceInputChannels() const { return deviceInputChannels; }

    // Delay compensation.
    void updateDelayCompensation();

    // Track audio access and import.
    void runWithCallbackRemoved (const std::function<void()>& work);
    void readTrack (int track, juce::AudioBuffer<float>& out);
    void writeTrack (int track, const juce::AudioBuffer<float>& source);
    void eraseTrack (int track);
    void eraseAllTracks();
    // The file (opened as every outside audio file is: OutsideAudioFile) mixed to mono, cut to
    // the tape's length and resampled to the engine's rate onto the track; false with the
    // message in error, the track's take kept, when it cannot be.
    bool importFile (int track, const juce::File& file, juce::String& error);
    // Replaces the track's take by length samples (cut at the tape length) that fill writes, in
    // order, straight into the take's chunks (fill (destination, count) -> false when it cannot
    // deliver them). The take is complete before it replaces the old one, and its memory grows
    // with what fill delivers. False when the track does not exist or fill failed: the track
    // then keeps its take. Throws std::bad_alloc when the memory cannot be had (the track keeps
    // its take).
    bool writeTrackFrom (int track, juce::int64 length, const std::function<bool (float*, int)>& fill);

    // A take read ahead of its track, in chunks of its own, that replaceAllTakes puts on the tape.
    struct ReadyTake
    {
        std::vector<std::unique_ptr<juce::AudioBuffer<float>>> chunks;
        juce::int64 length = 0;
    };
    // Reads a take of length samples, cut at tapeLength, that fill writes in order straight into
    // the take's chunks (fill as for writeTrackFrom). The tape is not touched: the take's memory
    // comes beside it. False when fill failed (take is then empty); throws std::bad_alloc when
    // the memory cannot be had.
    bool prepareTake (juce::int64 length, juce::int64 tapeLength, const std::function<bool (float*, int)>& fill,
                      ReadyTake& take) const;
    // Erases every track as eraseAllTracks does and, in the same step, puts takes[i] on track i
    // (a track without an entry, or with an empty one, stays empty). The takes are emptied.
    void replaceAllTakes (std::vector<ReadyTake>& takes);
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
    int deviceInputChannels = -1;                 // of the device as it started; -1: not known
    std::array<int, 64> inputMap {};
    juce::AudioBuffer<float> stereoScratch;
    juce::AudioBuffer<float> monoScratch;
    juce::CriticalSection lock;
    std::unique_ptr<Ticker> ticker;
    int trackLatency = 0, masterLatency = 0;

    enum { stopped = 0, playing = 1, recording = 2 };
    static constexpr int maxTracks = 10;
    static constexpr int wantedInputs = 16;   // input channels asked of the device

private:
    struct DeviceOpening;
    std::shared_ptr<DeviceOpening> deviceOpening;   // while the device is being opened
    // The types to open the device from, made and the stored state read; none when the manager
    // has types already (a test's own), which it then opens from.
    void beginOpeningAudioDevice();
    // Hands the types and the device made to the manager and opens it; announce says on the line
    // that the device is ready (an open the line said was under way).
    void finishOpeningAudioDevice (bool announce);
    // A device still being made is left to its thread, which drops it when done.
    void leaveDeviceOpening();

    void sizeScratchBuffers();   // message thread, with the callback detached or the engine new
    void setTimerInterval (int ms);   // 0 stops the ticker
    void scheduleTicks();
    // When the next retry of a missing device is due (milliseconds, as Time::currentTimeMillis);
    // -1 when none is to come.
    juce::int64 nextRetryDueMs() const;
    bool allocateChunksChecked (TapeTrack& track, juce::int64 upTo);
    void retryDevice();
    void dropLostDevice();
    std::unique_ptr<PluginChain> makeChain();

    using ChunkList = std::vector<std::unique_ptr<juce::AudioBuffer<float>>>;
    // A complete take of the first n samples of source mixed to mono, chunked at the current
    // rate; throws std::bad_alloc when the memory cannot be had.
    ChunkList makeTake (const juce::AudioBuffer<float>& source, juce::int64 n) const;
    // A take of n samples written by fill chunk by chunk; false as soon as fill fails.
    bool fillTake (juce::int64 n, const std::function<bool (float*, int)>& fill, ChunkList& take) const;
    // Swaps under the lock. A new take counts as a change of the take (takeVersion); the same
    // take in another form (converted to the device's new rate) does not.
    enum class TakeChange { newTake, sameTake };
    void installTake (int track, ChunkList& take, juce::int64 length, TakeChange change = TakeChange::newTake);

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

    // Wakes the ticker from any thread (the audio thread included: no lock, no allocation).
    void wake() noexcept { wakeup.wake(); }
    bool canBeWoken() const noexcept { return wakeup.isReady(); }
    // Audio thread, after each block's meters: a watched level above its mark wakes the ticker.
    void checkLevelWatch (int transportState, bool monitoring);

    void postStatus (juce::String text);
    void resetGainRamps();
    void renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int offset, int n);

    // A device block that finds the engine lock busy while recording: its input is kept in
    // heldInput and the head moves on, so that the take loses nothing and stays in time with
    // the tape (audio thread, lock busy).
    void holdInput (const float* const* inputs, int numInputs, int numSamples);
    // Writes what holdInput kept into the armed tracks' takes and empties it; the engine lock
    // is held, by the audio thread or by a thread that stopped the device.
    void writeHeldInput();
    // Sizes heldInput for the device's input channels, one second long (callback not running).
    void prepareHeldInput (int channels, int samples);

    TapeEngine* engine = nullptr;
    const TapeRenderer renderer { TapeRenderer::Mode::live };
    juce::AudioBuffer<float> bus;
    float previousLeftGain[maxTracks] {};
    float previousRightGain[maxTracks] {};
    float previousMasterGain = 1.0f, previousMonitorGain = 1.0f;
    std::atomic<bool> changePending { false };
    juce::String pendingStatus;
    int retryCount = 0;                          // device retries since a device was last open or lost
    juce::int64 lastRetryMs = 0;
    int retryIntervalMs = 3000;                  // between two device retries (a test may shorten it)
    bool waitingForLostDevice = false;           // a device stopped by itself: retried until one is open
    bool deviceStateNotKept = false;             // "audio-device.xml" could not be written, and that was said
    juce::String typeSavedAtStart;               // the device type the settings named, until a device opens
    std::atomic<bool> deviceRunning { false };   // also cleared by a device that stops by itself
    std::atomic<bool> deviceLost { false };      // the device stopped or failed by itself
    juce::int64 lostAtMs = 0;                    // when the message thread first saw the loss
    std::unique_ptr<juce::XmlElement> lastRunningState;   // the state of the device that ran last
    bool inPdcUpdate = false;
    int intervalMs = 0;                          // the ticker's period; 0 while it rests

    // The level watch (watchLevels): armed by the message thread, disarmed by the block that
    // finds a level above the mark, which raises levelRose and wakes the ticker.
    std::atomic<bool> levelWatch { false };
    std::atomic<float> levelMark { 1.0f };
    std::atomic<bool> levelRose { false };

    // Input that arrived while the engine lock was busy during a recording: heldSamples samples
    // per device input channel, belonging on the tape from heldFrom on; heldHeadAfter is where
    // the head stood after the last held block (-1: nothing held). Audio thread only.
    juce::AudioBuffer<float> heldInput;
    int heldSamples = 0;
    juce::int64 heldFrom = 0;
    juce::int64 heldHeadAfter = -1;

private:
    void woken();

    // Calls woken() on the message thread; declared last, so it goes first.
    platform::Wakeup wakeup { [this] { woken(); } };
};
