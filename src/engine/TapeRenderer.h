#pragma once
#include "engine/TapeTrack.h"

#include <juce_audio_basics/juce_audio_basics.h>

class PluginChain;

// The one mix of a tape, used by the live audio callback and by the offline mixdown, so that a
// bounce is what the deck plays: a track's signal comes from its take's chunks, runs through the
// track's chain, is placed with the fader law times the constant-power pan law and added into a
// stereo bus; the bus runs through the master chain and the master fader.
//
// The two sides differ where they must (the mode, and the live or offline overloads, say how):
//  - live: gains ramp over one sub-block from the previous targets to the new ones; a track's
//    chain runs on each sub-block in which its take sounds (all-mono chains in mono, others on
//    two equal channels folded back to (left + right) / 2); every gain factor is added, whatever
//    its sign; the master chain runs on the bus sub-block by sub-block. The caller delays each
//    track's playback by its delay compensation, so the output comes late by the latencies.
//  - offline: gains are constant; a chain prints the whole take with its latency absorbed
//    (PluginChain::renderOffline; each slot's output folded back to one channel), so no track
//    is delayed and the print ends with the take; a factor of 0 or below adds nothing; the
//    master chain prints the whole mix likewise; a chunk that was cleared and never written
//    adds nothing.
//
// Live, every call is audio-thread safe: no locks (the chains only try-lock) and no allocation;
// the caller prepares the buffers. Offline calls run on the message thread with the audio
// callback removed.
class TapeRenderer
{
public:
    enum class Mode { live, offline };

    struct Gains
    {
        float left = 0.0f, right = 0.0f;
    };

    explicit TapeRenderer (Mode m) : mode (m) {}

    // A track's gains: its fader gain (faderToGain of its fader) times the constant-power pan law.
    static Gains trackGains (float faderGain, float pan);
    // The pan law alone: (left, right) factors for a pan of -1..1.
    static Gains panFactors (float pan);

    // Visits the take's samples [from, from + count) that lie on the tape (from 0 up to the
    // recorded length) chunk by chunk: visit (at, source, length), at counted from `from`,
    // source null where the chunk is missing or too short. Offline, a chunk that was cleared and
    // never written counts as missing.
    template <typename Visit>
    void walkTake (const TapeTrack& track, juce::int64 chunkLength, juce::int64 from, juce::int64 count,
                   Visit&& visit) const
    {
        const juce::int64 start = juce::jmin (count, juce::jmax ((juce::int64) 0, -from));
        juce::int64 tapePos = from + start;
        juce::int64 remaining = juce::jmin (count - start, track.recordedLength.load (std::memory_order_relaxed) - tapePos);
        juce::int64 at = start;
        while (remaining > 0)
        {
            const auto chunkIndex = (size_t) (tapePos / chunkLength);
            const int inChunk = (int) (tapePos % chunkLength);
            const int length = (int) juce::jmin (chunkLength - inChunk, remaining);
            const float* source = nullptr;
            if (chunkIndex < track.chunks.size() && track.chunks[chunkIndex] != nullptr
                && track.chunks[chunkIndex]->getNumSamples() >= inChunk + length
                && (mode == Mode::live || ! track.chunks[chunkIndex]->hasBeenCleared()))
                source = track.chunks[chunkIndex]->getReadPointer (0, inChunk);
            visit (at, source, length);
            tapePos += length;
            at += length;
            remaining -= length;
        }
    }

    // n samples of the take from tape position from on (h of them on the tape, the rest silent):
    // a pointer into the take when one chunk holds all n, else mono filled with them (zeros
    // where the take has nothing). present tells whether any sample came from the take.
    const float* readTake (const TapeTrack& track, juce::int64 chunkLength, juce::int64 from, juce::int64 h, int n,
                           float* mono, bool& present) const;

    // The track's chain on its signal (live: n samples in mono, stereo holding at least 2 x n;
    // offline: the whole take, printed at rate). A chain without slots leaves it as it is; what
    // a chain gives that is not a number comes out as silence.
    void runTrackChain (PluginChain* chain, float* mono, int n, juce::AudioBuffer<float>& stereo) const;
    void runTrackChain (PluginChain* chain, juce::AudioBuffer<float>& take, double rate) const;

    // Live: adds n samples of a track's signal into the bus with the gains moving from start to
    // target over the n samples.
    void addTrack (float* busLeft, float* busRight, const float* signal, int n, Gains start, Gains target) const;
    // Offline: adds n samples of a take read from its chunks into the mix from offset on, each
    // channel whose factor is above 0.
    void addTrack (juce::AudioBuffer<float>& mix, int offset, const float* signal, int n, Gains gains) const;
    // Offline: adds a printed take (channel 0) into the mix from sample 0 on, as far as both
    // reach, each channel whose factor is above 0. It is added as juce::AudioBuffer adds: the
    // first addition into a mix that was cleared copies, which differs from adding onto the
    // cleared mix only in the sign of a zero.
    void addPrint (juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& print, Gains gains) const;

    // The master chain on the bus (live: n samples of the 2-channel bus; offline: the whole mix).
    void runMasterChain (PluginChain* chain, juce::AudioBuffer<float>& bus, int n, double rate) const;

    // Live: multiplies n samples by a gain moving from start to target over them (constant when
    // the two are equal).
    static void applyRamp (float* data, int n, float start, float target);

    // The master fader is the mix's last step, where it leaves for the device or the file: a
    // sample that is not a number there (whichever plug-in made it, or a sum beyond a float's
    // range) becomes silence.
    // Live: the master fader over n samples of both bus channels, moving from start to target.
    void applyMasterFader (float* busLeft, float* busRight, int n, float start, float target) const;
    // Offline: the master fader, constant, over the whole mix (a mix that was cleared and never
    // added to stays as it is).
    void applyMasterFader (juce::AudioBuffer<float>& mix, float gain) const;

    const Mode mode;
};
