#pragma once
#include "engine/Resampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// A file's audio as one channel (the average of its channels) at another sample rate, produced
// a part at a time straight into the caller's memory: whatever the file's length or rate, the
// stream holds about one block of the file (65536 samples of each channel, fewer for a file of
// more than 32 channels: a block holds at most maxBlockSamples samples in all). Resampling is a
// Resampler run over the whole input once, so the output is the same as that of one call over a
// buffer holding the whole file (Resampler::resample), however it is asked for; the resampler is
// handed no more input at a time than the output asked for needs, so it keeps little of it.
// After the last of the input has come out it runs on into silence.
class MonoFileStream
{
public:
    // inputLength: how many of the file's samples to use (not more than it has); ratio: the
    // file's rate / the output rate, exactly 1 for a plain copy. Throws std::bad_alloc when its
    // block or its resampler cannot be had.
    MonoFileStream (juce::AudioFormatReader& reader, juce::int64 inputLength, double ratio);

    // The next count samples of output; false when the file cannot be read (dest then holds
    // silence from the failed block on), also when a read under the reader failed though the
    // reader answered true (a decoder that gives silence for what it could not read). Throws std::bad_alloc when the resampler runs out of
    // memory.
    bool read (float* dest, int count);

    static constexpr int blockLength = 65536;
    static constexpr int maxBlockSamples = 32 * blockLength;

private:
    bool readBlock();            // the next block of input, mixed to mono, behind what is pending
    int pendingCount() const { return (int) (pendingEnd - pendingStart); }

    juce::AudioFormatReader& reader;
    const juce::int64 inputLength;
    const double ratio;
    const int channels;
    juce::int64 position = 0;    // the next input sample to read from the file
    juce::AudioBuffer<float> block;
    std::vector<float> pending;  // input read but not used yet: [pendingStart, pendingEnd)
    size_t pendingStart = 0, pendingEnd = 0;
    std::unique_ptr<Resampler> resampler;   // none for a plain copy
    bool drained = false;                   // all the input has come out of the resampler
};
