/*
 * The engine's message-thread side: the fader law, set-up and teardown, tape and chunk arithmetic,
 * adding and removing tracks, keeping chunk memory ahead of the recording head, the transport, the
 * ticker's step and pace, and delay compensation. Memory is always made outside the engine lock;
 * under the lock only pointers are moved or swapped, so the audio thread waits no longer than
 * those moves. tick is the message thread's regular step, run by the timer or a wake. It handles
 * the device, memory ahead, delay compensation, change messages and status texts, then sets its
 * own next interval through scheduleTicks.
 */
#include "engine/TapeEngine.h"

#include <cmath>

namespace
{
    juce::String outOfMemoryText() { return juce::String::fromUTF8 ("Out of memory for the tape \xe2\x80\x94 SAVE this tape, then start a NEW one."); }
}

// Worked values: 0.9 gives +3 dB (about 1.41), 0.41 gives -30 dB (about 0.0316), and 0.02 takes
// the linear branch to 0.001, which is where the dB branch meets it from above (-60 dB).
float faderToGain (float x)
{
    if (x < 0.0f)
        return 0.0f;
    x = juce::jmin (x, 1.0f);

    float dB;
    if (x >= 0.8f)
        dB = (x - 0.8f) / 0.2f * 6.0f;
    else if (x > 0.02f)
        dB = (0.8f - x) * -60.0f / 0.78f;
    else
        return x / 0.02f * 0.001f;

    return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

//==============================================================================
TapeEngine::TapeEngine (PluginHost* h)
    : host (h)
{
    // Reserving all ten slots up front means later push_backs made under the lock never reallocate
    // the list the audio thread walks.
    tracks.reserve (maxTracks);
    masterChain = makeChain();
    // The ticker is made after the master chain, so a latency change during makeChain finds it
    // null and updateDelayCompensation returns early. It must exist before sizeScratchBuffers,
    // which sizes its bus.
    ticker = std::make_unique<Ticker> (*this);
    for (int i = 0; i < (int) inputMap.size(); ++i)
        inputMap[(size_t) i] = i;

    sizeScratchBuffers();
}

TapeEngine::~TapeEngine()
{
    // Teardown order matters. The ticker stops and the callback is detached before any track or
    // chain is destroyed, so neither the timer nor the audio thread can reach freed objects.
    // Editors are closed while their chains still exist.
    leaveDeviceOpening();
    ticker->stopTimer();
    deviceManager.removeChangeListener (ticker.get());
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();

    for (auto& t : tracks)
        if (t->chain != nullptr)
            t->chain->closeEditors();
    masterChain->closeEditors();

    tracks.clear();
    masterChain.reset();
    ticker.reset();
}

std::unique_ptr<PluginChain> TapeEngine::makeChain()
{
    auto chain = std::make_unique<PluginChain> (host);
    chain->onLatencyChanged = [this]
    {
        updateDelayCompensation();
        sendChangeMessage();   // the latencies shown follow, also those of a chain that sets no delay
    };
    return chain;
}

//==============================================================================
juce::int64 TapeEngine::getTapeLengthSamples() const
{
    return tapeLengthFor (sampleRate, tapeMinutes.load (std::memory_order_relaxed));
}

juce::int64 TapeEngine::tapeLengthFor (double rate, int minutes)
{
    // At 48 kHz, 10 minutes is 28,800,000 samples; 0 minutes means 720, giving 2,073,600,000.
    return (juce::int64) (rate * 60.0 * (minutes < 1 ? 720 : minutes));
}

juce::int64 TapeEngine::getChunkLength() const
{
    // Chunks are ten seconds long (480,000 samples at 48 kHz) and never shorter than one sample.
    return juce::jmax ((juce::int64) 1, (juce::int64) (sampleRate * 10.0));
}

juce::int64 TapeEngine::getLongestTake() const
{
    juce::int64 longest = 0;
    for (auto& t : tracks)
        longest = juce::jmax (longest, t->recordedLength.load());
    return longest;
}

static size_t wholeTapeCapacity (juce::int64 tapeLength, juce::int64 chunkLength)
{
    // The number of chunks a whole tape fills, plus one: a 10-minute tape at 48 kHz is 60 chunks,
    // so the result is 61.
    return (size_t) ((tapeLength + chunkLength - 1) / chunkLength + 1);
}

void TapeEngine::setTrackCount (int n)
{
    n = juce::jlimit (1, (int) maxTracks, n);
    const int current = (int) tracks.size();
    if (n == current)
        return;

    if (n < current)
    {
        // Removed tracks are moved out under the lock and destroyed after it is released, so the
        // audio thread never waits on editor closing or deallocation.
        std::vector<std::unique_ptr<TapeTrack>> removed;
        {
            const juce::ScopedLock sl (lock);
            for (int i = n; i < current; ++i)
                removed.push_back (std::move (tracks[(size_t) i]));
            tracks.resize ((size_t) n);
        }
        for (auto& t : removed)
            t->chain->closeEditors();
        removed.clear();
    }
    else
    {
        const auto capacity = wholeTapeCapacity (getTapeLengthSamples(), getChunkLength());
        std::vector<std::unique_ptr<TapeTrack>> added;
        for (int i = current; i < n; ++i)
        {
            auto t = std::make_unique<TapeTrack>();
            t->name = "IN " + juce::String (i + 1);
            t->input = i;
            t->chain = makeChain();
            if (ticker->deviceRunning)
                t->chain->prepare (sampleRate, blockSize);
            t->chunks.reserve (capacity);
            added.push_back (std::move (t));
        }
        {
            const juce::ScopedLock sl (lock);
            for (auto& t : added)
                tracks.push_back (std::move (t));   // capacity reserved for 10: no reallocation
        }
        ticker->resetGainRamps();
    }

    updateDelayCompensation();
    sendChangeMessage();
}

bool TapeEngine::allocateChunksChecked (TapeTrack& track, juce::int64 upTo)
{
    const auto tapeLength = getTapeLengthSamples();
    const auto chunkLength = getChunkLength();
    upTo = juce::jlimit ((juce::int64) 0, tapeLength, upTo);
    // needed is the number of chunks covering upTo, rounded up: 1,000,000 samples at 480,000 per
    // chunk needs 3.
    const auto needed = (size_t) ((upTo + chunkLength - 1) / chunkLength);
    const auto have = track.chunks.size();   // only the message thread changes the list
    if (have >= needed)
        return true;

    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> fresh;
    try
    {
        fresh.reserve (needed - have);
        for (auto i = have; i < needed; ++i)
        {
            auto chunk = std::make_unique<juce::AudioBuffer<float>> (1, (int) chunkLength);
            chunk->clear();
            fresh.push_back (std::move (chunk));
        }

        // The list's capacity is raised to at least needed, so the push_backs under the lock below
        // cannot reallocate.
        const auto capacity = juce::jmax (needed, wholeTapeCapacity (tapeLength, chunkLength));
        if (track.chunks.capacity() < capacity)
        {
            // Normally reserved when the track was made; should the tape have grown since,
            // the larger list is built outside the lock and swapped in.
            std::vector<std::unique_ptr<juce::AudioBuffer<float>>> bigger;
            bigger.reserve (capacity);
            // The lock is taken only after reserve has succeeded. A bad_alloc therefore leaves the
            // old list in place, and the moves inside cannot throw.
            const juce::ScopedLock sl (lock);
            for (auto& c : track.chunks)
                bigger.push_back (std::move (c));
            track.chunks.swap (bigger);
        }
    }
    catch (const std::bad_alloc&)
    {
        fresh.clear();
        stop();
        ticker->postStatus (outOfMemoryText());
        return false;
    }

    const juce::ScopedLock sl (lock);
    for (auto& c : fresh)
        track.chunks.push_back (std::move (c));
    return true;
}

void TapeEngine::allocateChunks (TapeTrack& track, juce::int64 upTo)
{
    // The result is dropped: a failure has already stopped the transport and posted its text.
    allocateChunksChecked (track, upTo);
}

void TapeEngine::setTimerInterval (int ms)
{
    ms = juce::jmax (0, ms);
    // Setting the same interval again returns early, so a running timer is not restarted.
    if (ticker->intervalMs == ms)
        return;
    ticker->intervalMs = ms;
    if (ms > 0)
        ticker->startTimer (ms);
    else
        ticker->stopTimer();
}

void TapeEngine::scheduleTicks()
{
    const int state = transport.load();
    int ms = 0;
    // Recording ticks every 50 ms. Playing, a lost device, a waiting change or text, or a ticker
    // that cannot be woken ticks every 100 ms. Otherwise the ticker waits for the next device
    // retry, 1 ms to 60 s ahead, or rests at 0.
    if (state == recording)
        ms = 50;
    else if (state == playing || ticker->deviceLost.load() || ticker->changePending.load()
             || ticker->pendingStatus.isNotEmpty() || ! ticker->canBeWoken())
        ms = 100;
    else if (const auto due = nextRetryDueMs(); due >= 0)
        ms = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 60000, due - juce::Time::currentTimeMillis());
    setTimerInterval (ms);
}

void TapeEngine::watchLevels (float above)
{
    // The mark is stored before the watch is armed, so a block that sees the watch armed also
    // reads the new mark.
    ticker->levelMark.store (above);
    ticker->levelWatch.store (true);
}

void TapeEngine::record()
{
    if (transport.load() == recording)
        return;

    bool anyArmed = false;
    for (auto& t : tracks)
        anyArmed = anyArmed || t->armed.load();
    // With no track armed, record falls back to plain playback.
    if (! anyArmed)
    {
        play();
        return;
    }

    const auto tapeLength = getTapeLengthSamples();
    const auto pos = position.load();
    if (pos >= tapeLength)
    {
        const int minutes = tapeMinutes.load();
        ticker->postStatus (minutes > 0 ? "End of tape (" + juce::String (minutes) + juce::String::fromUTF8 (" min) \xe2\x80\x94 rewind to record more.")
                                        : juce::String::fromUTF8 ("End of tape (12 h ceiling) \xe2\x80\x94 SAVE and start a new tape."));
        return;
    }

    // Memory is made three chunks and one block ahead of the head. At 48 kHz from position 0 that
    // is 1,440,512 samples, which is 4 chunks.
    const auto ahead = juce::jmin (pos + 3 * getChunkLength() + blockSize, tapeLength);
    for (auto& t : tracks)
        if (t->armed.load() && ! allocateChunksChecked (*t, ahead))
            return;

    for (auto& t : tracks)
        if (t->armed.load())
            ++t->takeVersion;
    transport.store (recording);
    setTimerInterval (50);
    sendChangeMessage();
}

void TapeEngine::play()
{
    if (transport.load() == playing)
        return;
    // Playing from the end of the tape starts again from the beginning.
    if (position.load() >= getTapeLengthSamples())
        position.store (0);
    transport.store (playing);
    // A resting ticker starts; a running one keeps its pace (a punch-out's, kept ahead of the
    // recording), which its next tick sets for the playing tape.
    if (ticker->intervalMs == 0)
        setTimerInterval (100);
    sendChangeMessage();
}

bool TapeEngine::stop()
{
    // exchange returns the previous state, so only a call that actually stops the tape sends a
    // change and returns true.
    if (transport.exchange (stopped) == stopped)
        return false;
    setTimerInterval (100);
    sendChangeMessage();
    return true;
}

void TapeEngine::rewind()
{
    int expected = recording;
    // Only a recording is stopped; a playing tape keeps playing from position 0.
    transport.compare_exchange_strong (expected, stopped);
    position.store (0);
    setTimerInterval (100);
    sendChangeMessage();
}

void TapeEngine::tick()
{
    dropLostDevice();
    retryDevice();

    if (transport.load() == recording)
    {
        const auto ahead = juce::jmin (position.load() + 3 * getChunkLength(), getTapeLengthSamples());
        for (auto& t : tracks)
            if (t->armed.load() && ! allocateChunksChecked (*t, ahead))
                break;
    }

    updateDelayCompensation();

    if (ticker->changePending.exchange (false))
        sendChangeMessage();

    if (ticker->pendingStatus.isNotEmpty() && onStatus)
    {
        // The text is taken out and cleared before onStatus runs, so it is delivered once.
        auto text = std::move (ticker->pendingStatus);
        ticker->pendingStatus = {};
        onStatus (text);
    }

    scheduleTicks();
}

//==============================================================================
TapeEngine::Ticker::Ticker (TapeEngine& owner) : engine (&owner) {}
TapeEngine::Ticker::~Ticker() { stopTimer(); }

void TapeEngine::Ticker::timerCallback()
{
    engine->tick();
}

void TapeEngine::Ticker::woken()
{
    // exchange clears the flag, so each rise calls onLevelAbove only once.
    if (levelRose.exchange (false) && engine->onLevelAbove)
        engine->onLevelAbove();
    engine->tick();
}

void TapeEngine::Ticker::postStatus (juce::String text)
{
    if (text.isEmpty())
        return;
    if (engine->onStatus)
    {
        engine->onStatus (text);
        return;
    }
    pendingStatus = std::move (text);   // delivered by the next tick that finds someone to tell
    // Rescheduling keeps the ticker at 100 ms until someone is found to take the text.
    engine->scheduleTicks();
}

//==============================================================================
void TapeEngine::updateDelayCompensation()
{
    // Returns while the ticker is not yet made, and on a nested call, such as one from a chain's
    // onLatencyChanged during updateLatency.
    if (ticker == nullptr || ticker->inPdcUpdate)
        return;
    ticker->inPdcUpdate = true;

    const int count = juce::jmin ((int) tracks.size(), (int) maxTracks);
    int latency[maxTracks] {};
    int maxLatency = 0;
    for (int i = 0; i < count; ++i)
    {
        auto& chain = tracks[(size_t) i]->chain;
        latency[i] = chain != nullptr ? chain->updateLatency() : 0;
        maxLatency = juce::jmax (maxLatency, latency[i]);
    }

    const int masterNow = masterChain != nullptr ? masterChain->updateLatency() : 0;

    const bool on = pdcEnabled.load();
    bool differs = false;
    for (int i = 0; i < count; ++i)
        differs = differs || tracks[(size_t) i]->pdcDelay != (on ? maxLatency - latency[i] : 0);

    if (differs)
    {
        const juce::ScopedLock sl (lock);
        for (int i = 0; i < count; ++i)
            tracks[(size_t) i]->pdcDelay = on ? maxLatency - latency[i] : 0;
    }

    trackLatency = maxLatency;
    masterLatency = masterNow;
    ticker->inPdcUpdate = false;
}

void TapeEngine::sizeScratchBuffers()
{
    // Buffers are at least 64 samples long even when the device's block is shorter.
    const int size = juce::jmax (64, blockSize);
    stereoScratch.setSize (2, size);
    monoScratch.setSize (1, size);
    ticker->bus.setSize (2, size);
    stereoScratch.clear();
    monoScratch.clear();
    ticker->bus.clear();
}
