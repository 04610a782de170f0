/*
 * Reads outside audio files into buffers and takes, and writes buffers as WAV files through a
 * FileReplacement. Every opening goes through openChecked, which adds a length cap to
 * OutsideAudioFile's own checks; the samples then come through a MonoFileStream as one channel at
 * the target rate. Whatever a load throws becomes a message for the user and never leaves the
 * call. readTake and checkTake share readTakeThrough, which feeds each block it reads into a
 * TakeDigest, so two readings of a file can be compared without keeping both.
 */
#include "project/AudioFiles.h"

#include "engine/BufferMemory.h"
#include "engine/MonoFileStream.h"
#include "engine/OutsideAudioFile.h"
#include "engine/Resampler.h"
#include "engine/TapeEngine.h"
#include "platform/FileReplacement.h"
#include "platform/FiniteSamples.h"
#include "platform/FolderListing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    // Samples per block, both for the non-finite check when writing and for checkTake's reused
    // block: 65536 floats, 256 KiB per channel.
    constexpr int blockLength = 65536;
    constexpr int streamBufferBytes = 65536;   // (below the size the allocator maps afresh every time)
    // Checked against both the file's own length and its length at the target rate; at 48 kHz, 1e9
    // samples is about 5.8 hours.
    constexpr juce::int64 maxLoadSamples = 1000000000;

    // Runs a load, turning what it throws into the message for the user.
    template <typename Load>
    bool loadGuarded (const juce::String& name, juce::String& error, Load&& load)
    {
        // A false the load returns itself passes through with the error it set; only what it
        // throws is answered here.
        try
        {
            return load();
        }
        catch (const std::bad_alloc&)
        {
            error = "Not enough memory to load " + name;
            return false;
        }
        catch (const Resampler::Error& e)
        {
            error = OutsideAudioFile::resampleErrorText (name, e.what());
            return false;
        }
        catch (...)
        {
            error = "Unexpected error reading " + name;
            return false;
        }
    }
}

bool trySetSize (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    return setSizeReusingMemory (buffer, channels, samples);
}

bool tryCopyBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
{
    try
    {
        // With avoidReallocating true, the destination keeps its memory when that is large enough.
        // Only an allocation failure is caught; anything else thrown passes on.
        destination.makeCopyOf (source, true);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool writeWavTo (platform::FileReplacement& replacement, const juce::AudioBuffer<float>& samples, double sampleRate,
                 int quality)
{
    // Nothing to write, or no rate for the header: refused before the temporary file's stream is
    // made.
    if (samples.getNumChannels() <= 0 || sampleRate <= 0)
        return false;

    try
    {
        // 0 gives 32 bits and 1 gives 24; any other value, a negative one included, gives 16.
        const int bits = quality == 0 ? 32 : quality == 1 ? 24 : 16;
        {
            // The stream and the writer live in this inner scope, so the writer is destroyed
            // before finish() is asked of the replacement.
            auto stream = replacement.createStream (streamBufferBytes);
            if (stream == nullptr)
                return false;

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
            // On failure the stream is still owned here and is freed with it; it is released only
            // once a writer exists.
            if (writer == nullptr)
                return false;
            stream.release();   // the writer owns it now

            // A sample that is not a number is written as silence: a block holding one goes out
            // through a copy without it.
            juce::AudioBuffer<float> cleaned;
            const int channels = samples.getNumChannels(), total = samples.getNumSamples();
            // For example, 150000 samples go out as blocks of 65536, 65536 and 18928.
            for (int start = 0; start < total; start += blockLength)
            {
                const int n = juce::jmin (blockLength, total - start);
                bool finite = true;
                for (int c = 0; c < channels; ++c)
                    finite = finite && platform::allFinite (samples.getReadPointer (c, start), n);
                if (finite)
                {
                    if (! writer->writeFromAudioSampleBuffer (samples, start, n))
                        return false;
                    continue;
                }
                // The scratch buffer is made once, a full block long, for the first block that
                // needs it; a file with only finite samples never allocates it.
                if (cleaned.getNumSamples() == 0)
                    cleaned.setSize (channels, blockLength);
                for (int c = 0; c < channels; ++c)
                    platform::copySilencingNonFinite (cleaned.getWritePointer (c), samples.getReadPointer (c, start), n);
                // Written from offset 0 of the scratch copy: only its first n samples belong to
                // this block.
                if (! writer->writeFromAudioSampleBuffer (cleaned, 0, n))
                    return false;
            }

            if (! writer->flush())
                return false;
        }   // the writer completes the header as it goes

        return replacement.finish();
    }
    catch (...)
    {
        // Anything thrown, allocation failures included, is answered by false; the target itself
        // is never replaced here.
        return false;
    }
}

bool writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate, int quality,
                   platform::FileReplacement::Failure* failure)
{
    // Starts as other, so every early return below reports other; it becomes none only on success
    // with no failure recorded.
    if (failure != nullptr)
        *failure = platform::FileReplacement::Failure::other;
    if (target.getFullPathName().isEmpty() || target.getFileName().isEmpty()
        || samples.getNumChannels() <= 0 || sampleRate <= 0)
        return false;

    const auto parent = target.getParentDirectory();
    // A missing parent folder is made first; one that cannot be made ends the call with other.
    if (! parent.isDirectory() && ! parent.createDirectory())
        return false;

    try
    {
        platform::FileReplacement replacement (target);
        // The && lets replaceTarget run only after a complete, finished write.
        const bool written = writeWavTo (replacement, samples, sampleRate, quality) && replacement.replaceTarget();
        // A failure the replacement recorded (a write-protected target, say) is passed on ahead of
        // the outcome.
        if (failure != nullptr && replacement.getFailure() != platform::FileReplacement::Failure::none)
            *failure = replacement.getFailure();
        else if (failure != nullptr && written)
            *failure = platform::FileReplacement::Failure::none;
        return written;
    }
    catch (...)
    {
        return false;
    }
}

// The file opened (OutsideAudioFile) and checked as openAudioReader promises: a length the
// load can hold at the target rate.
static OutsideAudioFile::Result openChecked (const juce::File& file, double targetSampleRate, juce::String& error,
                                             OutsideAudioFile& opened)
{
    const auto result = opened.open (file, error);
    if (result != OutsideAudioFile::Result::opened)
        return result;

    const auto& reader = opened.getReader();
    const auto length = reader.lengthInSamples;
    const auto ratio = audioRateRatio (reader.sampleRate, targetSampleRate);
    // Both lengths must stay within the cap, because a resampled file can pass the first check and
    // still fail the second.
    if (length > maxLoadSamples || (double) resampledLength (length, ratio) > 1e9)
    {
        error = opened.getShownName() + " is too long to load (max ~5 hours).";
        return OutsideAudioFile::Result::refused;
    }
    return result;
}

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file, double targetSampleRate,
                                                          juce::String& error)
{
    OutsideAudioFile opened;
    if (openChecked (file, targetSampleRate, error, opened) != OutsideAudioFile::Result::opened)
        return nullptr;
    return opened.releaseReader();
}

bool loadAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double targetSampleRate,
                    juce::String& error, juce::int64 maxSamples)
{
    // Cleared first, so a true answer never carries an old message.
    error = {};
    const auto name = platform::shownName (file.getFileName());
    return loadGuarded (name, error, [&]
    {
        OutsideAudioFile opened;
        if (openChecked (file, targetSampleRate, error, opened) != OutsideAudioFile::Result::opened)
            return false;
        auto& reader = opened.getReader();

        const auto length = reader.lengthInSamples;
        const auto ratio = audioRateRatio (reader.sampleRate, targetSampleRate);
        auto outLength = resampledLength (length, ratio);
        // A negative maxSamples (the default, -1) keeps the whole length.
        if (maxSamples >= 0)
            outLength = juce::jmin (outLength, maxSamples);

        // openChecked keeps outLength within 1e9, which is below 2^31, so the int cast holds.
        if (! trySetSize (destination, 1, (int) outLength))
        {
            error = "Not enough memory to load " + name;
            return false;
        }
        // An empty result still leaves the destination sized to zero samples, and counts as
        // success.
        if (outLength == 0)
            return true;

        // A ratio that counts as the same rate is passed as exactly 1.0.
        MonoFileStream stream (reader, length, isSameAudioRate (ratio) ? 1.0 : ratio);
        if (! stream.read (destination.getWritePointer (0), (int) outLength))
        {
            error = OutsideAudioFile::readStoppedText (reader, name);
            return false;
        }
        return true;
    });
}

void TakeDigest::add (const float* samples, int count)
{
    // four lanes, each sample to the lane of its place in the take, so that the digest does not
    // depend on how the take was handed over and the lanes' multiplications overlap
    constexpr juce::uint64 prime = 0x100000001b3ull;
    int i = 0;
    const auto one = [&]
    {
        juce::uint32 bits;
        // memcpy takes the float's bit pattern, so -0.0 and 0.0, or two different NaNs, give
        // different digests.
        std::memcpy (&bits, samples + i, sizeof (bits));
        auto& lane = lanes[length & 3];
        // One FNV-1a step over a whole 32-bit word, with the 64-bit FNV prime.
        lane = (lane ^ bits) * prime;
        ++i;
        ++length;
    };
    // Samples go one at a time until length is a multiple of 4, so the four-wide loop starts at
    // lane 0. For example, with length 6 two samples go to lanes 2 and 3 first.
    while (i < count && (length & 3) != 0)
        one();
    juce::uint64 a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (; i + 4 <= count; i += 4)
    {
        juce::uint32 bits[4];
        std::memcpy (bits, samples + i, sizeof (bits));
        a = (a ^ bits[0]) * prime;
        b = (b ^ bits[1]) * prime;
        c = (c ^ bits[2]) * prime;
        d = (d ^ bits[3]) * prime;
        length += 4;
    }
    lanes[0] = a; lanes[1] = b; lanes[2] = c; lanes[3] = d;
    // What remains, fewer than 4 samples, again goes one at a time.
    while (i < count)
        one();
}

bool TakeDigest::operator== (const TakeDigest& other) const
{
    // The sample count and all four lanes must match.
    return length == other.length && std::equal (std::begin (lanes), std::end (lanes), std::begin (other.lanes));
}

namespace
{
    // The reading of readTake and checkTake: into take when one is given, else through a block
    // that is used again and again.
    TakeReading readTakeThrough (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                                 TapeEngine::ReadyTake* take, TakeDigest& digest, juce::String& error)
    {
        // Reset first, so every return leaves the take empty unless it was read, and leaves digest
        // and error describing only this reading.
        if (take != nullptr)
            *take = {};
        digest = {};
        error = {};
        const auto name = platform::shownName (file.getFileName());
        try
        {
            OutsideAudioFile opened;
            const auto result = openChecked (file, engine.sampleRate, error, opened);
            // audioNotGiven becomes notAllAudio; any other failure to open is refused, with
            // openChecked's message in error.
            if (result == OutsideAudioFile::Result::audioNotGiven)
                return TakeReading::notAllAudio;
            if (result != OutsideAudioFile::Result::opened)
                return TakeReading::refused;
            auto& reader = opened.getReader();

            // A negative length from the reader counts as 0.
            const auto length = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
            const auto ratio = audioRateRatio (reader.sampleRate, engine.sampleRate);
            MonoFileStream stream (reader, length, isSameAudioRate (ratio) ? 1.0 : ratio);
            // A block is added to the digest only after a full read, so a stopped read leaves the
            // digest of the blocks before it.
            const auto fill = [&] (float* dest, int count)
            {
                if (! stream.read (dest, count))
                    return false;
                digest.add (dest, count);
                return true;
            };

            bool complete = true;
            if (take != nullptr)
            {
                // prepareTake pulls its samples through fill; false means the stream stopped
                // early.
                complete = engine.prepareTake (resampledLength (length, ratio), tapeLength, fill, *take);
            }
            else
            {
                // Reads only as far as tapeLength, and never below 0. For example, tapeLength
                // 100000 and a file of 300000 samples at the engine's rate give n = 100000, read
                // as blocks of 65536 and 34464.
                const auto n = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, tapeLength), resampledLength (length, ratio));
                // The block is no longer than n, so a short take does not claim a full block.
                std::vector<float> block ((size_t) juce::jmin (n, (juce::int64) blockLength));
                for (juce::int64 done = 0; done < n && complete;)
                {
                    const int count = (int) juce::jmin (n - done, (juce::int64) blockLength);
                    complete = fill (block.data(), count);
                    done += count;
                }
            }
            if (! complete)
            {
                error = OutsideAudioFile::readStoppedText (reader, name);
                return TakeReading::refused;
            }
            return TakeReading::read;
        }
        catch (const std::bad_alloc&)
        {
            // A partly built take is dropped, so a take holds audio only for read.
            if (take != nullptr)
                *take = {};
            error = "Not enough memory to load " + name;
            return TakeReading::outOfMemory;
        }
        catch (const Resampler::Error& e)
        {
            if (take != nullptr)
                *take = {};
            error = OutsideAudioFile::resampleErrorText (name, e.what());
            return TakeReading::refused;
        }
        catch (...)
        {
            if (take != nullptr)
                *take = {};
            error = "Unexpected error reading " + name;
            return TakeReading::refused;
        }
    }
}

TakeReading readTake (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                      TapeEngine::ReadyTake& take, juce::String& error, TakeDigest* digest)
{
    TakeDigest ownDigest;
    // Without a digest from the caller, a local one takes the samples' adds.
    return readTakeThrough (engine, file, tapeLength, &take, digest != nullptr ? *digest : ownDigest, error);
}

TakeReading checkTake (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                       TakeDigest& digest, juce::String& error)
{
    // A null take makes readTakeThrough read through its reused block and keep only the digest.
    return readTakeThrough (engine, file, tapeLength, nullptr, digest, error);
}
