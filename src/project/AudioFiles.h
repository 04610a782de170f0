#pragma once
#include "engine/TapeEngine.h"
#include "platform/FileReplacement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Writes the buffer as a WAV file at the take quality (0 = 32-bit float, 1 = 24-bit, else
// 16-bit) through a temporary file beside the target, which replaces the target only once it
// is complete. True when the target now holds the whole buffer; otherwise failure, when given,
// says whether the file there was write-protected.
bool writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate, int quality,
                   platform::FileReplacement::Failure* failure = nullptr);

// The same into the replacement's temporary file, finished (every byte in it, synced); the
// target is not touched. True when the file holds the whole buffer.
bool writeWavTo (platform::FileReplacement& replacement, const juce::AudioBuffer<float>& samples, double sampleRate,
                 int quality);

// A reader for a file that can be loaded at the target rate: opened and checked as every outside
// audio file is (OutsideAudioFile), and not longer than a load holds; null with the reason in
// error.
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file, double targetSampleRate,
                                                          juce::String& error);

// The file as one channel (the average of its channels) at the target rate, at most maxSamples
// of it when maxSamples is not negative. The file is read and resampled block by block straight
// into the destination, which keeps the memory it holds: loading file after file into the same
// destination reuses it instead of claiming fresh memory.
bool loadAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double targetSampleRate,
                    juce::String& error, juce::int64 maxSamples = -1);

// What became of a take read for a tape being opened (readTake).
enum class TakeReading
{
    read,          // the take holds the file's audio
    refused,       // the file cannot be read as a take (missing, no regular file, damaged, a read error)
    outOfMemory,   // the memory for the take could not be had
    notAllAudio    // the file holds audio its header does not give (an unfinished write, sound data
                   // its chunks do not lead to): no take
};

// The samples a reading of a take gave, in short: how many, and a hash of their bits. Two
// readings of a file that give equal digests gave the same take.
struct TakeDigest
{
    juce::int64 length = 0;
    juce::uint64 lanes[4] {};

    void add (const float* samples, int count);
    bool operator== (const TakeDigest& other) const;
    bool operator!= (const TakeDigest& other) const { return ! operator== (other); }
};

// Reads the file as loadAudioFile does, at the engine's rate, into a take of its own cut at
// tapeLength (TapeEngine::prepareTake), block by block, so that memory grows with what the file
// holds and never with what its header declares; the tape is not touched. The take holds the
// audio only for TakeReading::read; for anything else error holds a message for the user.
// digest, when given, receives the digest of the samples read.
TakeReading readTake (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                      TapeEngine::ReadyTake& take, juce::String& error, TakeDigest* digest = nullptr);

// The same reading, through to the end of the take, keeping nothing of it but its digest: what
// readTake would answer for the file, at the cost of a block of memory.
TakeReading checkTake (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                       TakeDigest& digest, juce::String& error);

// AudioBuffer::setSize / makeCopyOf with a failed allocation answered by false. trySetSize keeps
// the memory the buffer holds when it is large enough.
bool trySetSize (juce::AudioBuffer<float>& buffer, int channels, int samples);
bool tryCopyBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source);
