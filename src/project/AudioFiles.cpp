#include "project/AudioFiles.h"

#include "engine/BufferMemory.h"
#include "engine/AudioFileCheck.h"
#include "engine/AudioFormats.h"
#include "engine/MonoFileStream.h"
#include "engine/PcmFileLayout.h"
#include "engine/TapeEngine.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    constexpr int blockLength = 65536;
    constexpr int streamBufferBytes = 65536;   // (below the size the allocator maps afresh every time)
    constexpr juce::int64 maxLoadSamples = 1000000000;

    juce::String emDash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

    juce::String unsupportedText (const juce::String& name)
    {
        return "Can't read " + name + emDash() + "not a supported audio file (WAV, AIFF, FLAC" + ").";
    }

    bool sameRate (double ratio) { return std::abs (ratio - 1.0) <= 1e-9; }

    double rateRatio (const juce::AudioFormatReader& reader, double target)
    {
        return target > 0 ? reader.sampleRate / target : 1.0;
    }

    juce::int64 outputLength (juce::int64 length, double ratio)
    {
        return sameRate (ratio) ? length : (juce::int64) std::ceil ((double) length / ratio);
    }

    // Runs a load, turning what it throws into the message for the user.
    template <typename Load>
    bool loadGuarded (const juce::String& name, juce::String& error, Load&& load)
    {
        try
        {
            return load();
        }
        catch (const std::bad_alloc&)
        {
            error = "Not enough memory to load " + name;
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
        destination.makeCopyOf (source, true);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate, int quality)
{
    if (target.getFullPathName().isEmpty() || target.getFileName().isEmpty()
        || samples.getNumChannels() <= 0 || sampleRate <= 0)
        return false;

    try
    {
        const auto parent = target.getParentDirectory();
        if (! parent.isDirectory() && ! parent.createDirectory())
            return false;

        const int bits = quality == 0 ? 32 : quality == 1 ? 24 : 16;
        platform::FileReplacement replacement (target);

        {
            auto stream = replacement.createStream (streamBufferBytes);
            if (stream == nullptr)
                return false;

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release();   // the writer owns it now

            const int total = samples.getNumSamples();
            for (int start = 0; start < total; start += blockLength)
                if (! writer->writeFromAudioSampleBuffer (samples, start, juce::jmin (blockLength, total - start)))
                    return false;

            if (! writer->flush())
                return false;
        }   // the writer completes the header as it goes

        return replacement.commit();
    }
    catch (...)
    {
        return false;
    }
}

namespace
{
    // A file opened as audio for the program: the handle its checks read, and its reader, which
    // reads through a handle of its own on the same file.
    struct OpenedAudioFile
    {
        platform::FileHandle handle;
        std::unique_ptr<juce::AudioFormatReader> reader;
    };
}

// The file opened as a regular file only (a pipe is never waited on) and checked as
// openAudioReader promises; false with the reason in error.
static bool openChecked (const juce::File& file, double targetSampleRate, juce::String& error, OpenedAudioFile& opened)
{
    error = {};
    const auto name = file.getFileName();
    int openError = 0;
    opened.handle = platform::FileHandle::openRegularFile (file, &openError);
    if (openError == ENOENT || (openError == EINVAL && ! file.existsAsFile()))   // nothing, or a folder
    {
        error = "File not found: " + file.getFullPathName();
        return false;
    }
    if (openError == EINVAL)
    {
        error = notAFileRefusal (name);
        return false;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    if (opened.handle.isOpen())
        opened.reader = createReaderFor (formats, file, opened.handle);
    auto* reader = opened.reader.get();
    if (reader == nullptr)
    {
        error = unsupportedText (name);
        return false;
    }

    if (reader->numChannels == 0 || reader->sampleRate <= 0)
    {
        error = name + " has no audio channels.";
        return false;
    }

    // A channel count past any int would be taken for a negative one by the read (JUCE's own
    // WAV and AIFF readers made one of a header's 32768 channels or more).
    if (reader->numChannels > (unsigned int) std::numeric_limits<int>::max())
    {
        error = unsupportedText (name);
        return false;
    }

    if (! isAudioFileSampleRate (reader->sampleRate))
    {
        error = sampleRateRefusal (name, reader->sampleRate);
        return false;
    }

    const auto ratio = rateRatio (*reader, targetSampleRate);
    const auto length = reader->lengthInSamples;
    if (length > maxLoadSamples || (double) outputLength (length, ratio) > 1e9)
    {
        error = name + " is too long to load (max ~5 hours).";
        return false;
    }

    // An uncompressed file whose header promises more audio than the file holds cannot be
    // read to the promised length: refuse it as cut short.
    if (checkAudioFileLayout (*opened.handle.createInputStream()) == AudioFileLayout::cutShort)
    {
        error = name + " is cut short: the file ends before its audio does.";
        return false;
    }

    return true;
}

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file, double targetSampleRate,
                                                          juce::String& error)
{
    OpenedAudioFile opened;
    if (! openChecked (file, targetSampleRate, error, opened))
        return nullptr;
    return std::move (opened.reader);
}

bool loadAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double targetSampleRate,
                    juce::String& error, juce::int64 maxSamples)
{
    error = {};
    const auto name = file.getFileName();
    return loadGuarded (name, error, [&]
    {
        auto reader = openAudioReader (file, targetSampleRate, error);
        if (reader == nullptr)
            return false;

        const auto length = reader->lengthInSamples;
        const auto ratio = rateRatio (*reader, targetSampleRate);
        auto outLength = length > 0 ? outputLength (length, ratio) : 0;
        if (maxSamples >= 0)
            outLength = juce::jmin (outLength, maxSamples);

        if (! trySetSize (destination, 1, (int) outLength))
        {
            error = "Not enough memory to load " + name;
            return false;
        }
        if (outLength == 0)
            return true;

        MonoFileStream stream (*reader, length, sameRate (ratio) ? 1.0 : ratio);
        if (! stream.read (destination.getWritePointer (0), (int) outLength))
        {
            error = "Error reading " + name;
            return false;
        }
        return true;
    });
}

namespace
{
    // The bytes of a take of no samples as the program writes one: its WAV header.
    juce::int64 emptyTakeBytes()
    {
        static const juce::int64 bytes = []
        {
            juce::int64 most = 0;
            for (int bits : { 16, 24, 32 })
            {
                juce::MemoryBlock written;
                {
                    auto stream = std::make_unique<juce::MemoryOutputStream> (written, false);
                    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000, 1, bits, {}, 0));
                    if (writer != nullptr)
                        stream.release();
                }
                most = juce::jmax (most, (juce::int64) written.getSize());
            }
            return most;
        }();
        return bytes;
    }

    // Whether the bytes of the file from `from` to its end are chunks as a RIFF (little-endian
    // lengths) or an AIFF file (big-endian) has them after its sound data: each an id of four
    // printable characters, a length, that many bytes and a pad byte to an even length (the
    // file's last pad byte may be missing). Nothing at all counts too.
    bool onlyChunksFollow (juce::InputStream& in, juce::int64 from, juce::int64 fileSize, bool bigEndian)
    {
        constexpr int mostChunks = 256;   // more than any file puts after its audio
        auto pos = from;
        for (int chunk = 0; pos < fileSize; ++chunk)
        {
            juce::uint8 h[8];
            if (chunk == mostChunks || fileSize - pos < 8 || ! in.setPosition (pos) || in.read (h, 8) != 8)
                return false;
            for (int i = 0; i < 4; ++i)
                if (h[i] < 0x20 || h[i] > 0x7e)
                    return false;
            const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (h + 4) : juce::ByteOrder::littleEndianInt (h + 4);
            if ((juce::int64) size > fileSize - pos - 8)
                return false;
            pos += 8 + (juce::int64) size + (juce::int64) (size & 1);
        }
        return true;
    }

    // Whether the file holds audio its reader does not give: a file larger than an empty take
    // that gives no frame at all (a header whose format chunk runs over the sound data, a frame
    // larger than the data, a data size read as none), or an uncompressed one whose sound data
    // goes on past the frames the reader gives with bytes that are no chunk (a writer that did not
    // finish leaves the size its header gives short of what follows). Such a take is left out,
    // whatever the readers make of the file: its audio is on disk but not in the take.
    bool holdsAudioNotRead (const platform::FileHandle& file, const juce::AudioFormatReader& reader)
    {
        const auto fileSize = file.getSize();
        const auto frames = reader.lengthInSamples;
        if (frames <= 0)
            return fileSize > emptyTakeBytes();

        auto in = file.createInputStream();
        PcmFileLayout layout;
        bool bigEndian = false;
        if (readWavLayout (*in, layout) != PcmFileLayout::Kind::pcm)
        {
            if (readAiffLayout (*in, layout) != PcmFileLayout::Kind::pcm)
                return false;
            bigEndian = true;
        }
        if (layout.bytesPerFrame <= 0 || frames > (fileSize - layout.dataStart) / layout.bytesPerFrame)
            return false;

        // the audio given ends here, or up to a frame and a pad byte later (part of a frame
        // that is no audio, at the end of the sound data)
        const auto end = layout.dataStart + frames * layout.bytesPerFrame;
        for (auto from = end; from <= juce::jmin (fileSize, end + layout.bytesPerFrame + 1); ++from)
            if (onlyChunksFollow (*in, from, fileSize, bigEndian))
                return false;
        return true;
    }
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
        std::memcpy (&bits, samples + i, sizeof (bits));
        auto& lane = lanes[length & 3];
        lane = (lane ^ bits) * prime;
        ++i;
        ++length;
    };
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
    while (i < count)
        one();
}

bool TakeDigest::operator== (const TakeDigest& other) const
{
    return length == other.length && std::equal (std::begin (lanes), std::end (lanes), std::begin (other.lanes));
}

namespace
{
    // The reading of readTake and checkTake: into take when one is given, else through a block
    // that is used again and again.
    TakeReading readTakeThrough (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                                 TapeEngine::ReadyTake* take, TakeDigest& digest, juce::String& error)
    {
        if (take != nullptr)
            *take = {};
        digest = {};
        error = {};
        const auto name = file.getFileName();
        try
        {
            OpenedAudioFile opened;
            if (! openChecked (file, engine.sampleRate, error, opened))
                return TakeReading::refused;
            auto& reader = *opened.reader;

            if (holdsAudioNotRead (opened.handle, reader))
            {
                error = name + " holds audio its header does not give";
                return TakeReading::notAllAudio;
            }

            const auto length = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
            const auto ratio = rateRatio (reader, engine.sampleRate);
            MonoFileStream stream (reader, length, sameRate (ratio) ? 1.0 : ratio);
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
                complete = engine.prepareTake (outputLength (length, ratio), tapeLength, fill, *take);
            }
            else
            {
                const auto n = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, tapeLength), outputLength (length, ratio));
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
                error = "Error reading " + name;
                return TakeReading::refused;
            }
            return TakeReading::read;
        }
        catch (const std::bad_alloc&)
        {
            if (take != nullptr)
                *take = {};
            error = "Not enough memory to load " + name;
            return TakeReading::outOfMemory;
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
    return readTakeThrough (engine, file, tapeLength, &take, digest != nullptr ? *digest : ownDigest, error);
}

TakeReading checkTake (const TapeEngine& engine, const juce::File& file, juce::int64 tapeLength,
                       TakeDigest& digest, juce::String& error)
{
    return readTakeThrough (engine, file, tapeLength, nullptr, digest, error);
}
