#include "project/AudioFiles.h"

#include "engine/BufferMemory.h"
#include "engine/AudioFileCheck.h"
#include "engine/AudioFormats.h"
#include "engine/MonoFileStream.h"
#include "engine/TapeEngine.h"
#include "platform/FileReplacement.h"

#include <cmath>
#include <limits>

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

std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file, double targetSampleRate,
                                                          juce::String& error)
{
    error = {};
    if (! file.existsAsFile())
    {
        error = "File not found: " + file.getFullPathName();
        return nullptr;
    }

    const auto name = file.getFileName();
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = unsupportedText (name);
        return nullptr;
    }

    if (reader->numChannels == 0 || reader->sampleRate <= 0)
    {
        error = name + " has no audio channels.";
        return nullptr;
    }

    // A channel count past any int would be taken for a negative one by the read (JUCE's own
    // WAV and AIFF readers made one of a header's 32768 channels or more).
    if (reader->numChannels > (unsigned int) std::numeric_limits<int>::max())
    {
        error = unsupportedText (name);
        return nullptr;
    }

    if (! isAudioFileSampleRate (reader->sampleRate))
    {
        error = sampleRateRefusal (name, reader->sampleRate);
        return nullptr;
    }

    const auto ratio = rateRatio (*reader, targetSampleRate);
    const auto length = reader->lengthInSamples;
    if (length > maxLoadSamples || (double) outputLength (length, ratio) > 1e9)
    {
        error = name + " is too long to load (max ~5 hours).";
        return nullptr;
    }

    // An uncompressed file whose header promises more audio than the file holds cannot be
    // read to the promised length: refuse it as cut short.
    if (checkAudioFileLayout (file) == AudioFileLayout::cutShort)
    {
        error = name + " is cut short: the file ends before its audio does.";
        return nullptr;
    }

    return reader;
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

bool loadAudioFileIntoTrack (TapeEngine& engine, int track, const juce::File& file, juce::String& error)
{
    error = {};
    const auto name = file.getFileName();
    return loadGuarded (name, error, [&]
    {
        const double targetSampleRate = engine.sampleRate;
        auto reader = openAudioReader (file, targetSampleRate, error);
        if (reader == nullptr)
            return false;

        const auto length = juce::jmax ((juce::int64) 0, reader->lengthInSamples);
        const auto ratio = rateRatio (*reader, targetSampleRate);
        MonoFileStream stream (*reader, length, sameRate (ratio) ? 1.0 : ratio);
        if (! engine.writeTrackFrom (track, outputLength (length, ratio),
                                     [&] (float* dest, int count) { return stream.read (dest, count); }))
        {
            error = "Error reading " + name;
            return false;
        }
        return true;
    });
}
