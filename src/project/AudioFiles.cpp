#include "project/AudioFiles.h"

#include "engine/BufferMemory.h"
#include "engine/AudioFileCheck.h"

#include <cmath>

namespace
{
    constexpr int blockLength = 65536;
    constexpr int streamBufferBytes = 32768;
    constexpr juce::int64 maxLoadSamples = 1000000000;
    constexpr juce::int64 smallestWav = 44;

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
        juce::TemporaryFile temp (target);

        {
            auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), streamBufferBytes);
            if (! stream->openedOk())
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

        if (temp.getFile().getSize() < smallestWav)
            return false;
        return temp.overwriteTargetFileWithTemporary();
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
    formats.registerBasicFormats();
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

    const auto ratio = rateRatio (*reader, targetSampleRate);
    const auto length = reader->lengthInSamples;
    if (length > maxLoadSamples || (double) outputLength (length, ratio) > 1e9)
    {
        error = name + " is too long to load (max ~5 hours).";
        return nullptr;
    }

    // An uncompressed file whose header promises more audio than the file holds would load
    // as silence to the promised length: refuse it as cut short. One that declares audio without
    // a frame size cannot be read at all.
    switch (checkAudioFileLayout (file))
    {
        case AudioFileLayout::cutShort:
            error = name + " is cut short: the file ends before its audio does.";
            return nullptr;
        case AudioFileLayout::unreadable:
            error = unsupportedText (name);
            return nullptr;
        case AudioFileLayout::fine:
            break;
    }

    return reader;
}

bool loadAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double targetSampleRate,
                    juce::String& error, juce::AudioBuffer<float>* scratch)
{
    error = {};
    const auto name = file.getFileName();
    try
    {
        auto reader = openAudioReader (file, targetSampleRate, error);
        if (reader == nullptr)
            return false;

        const int channels = (int) reader->numChannels;
        const auto length = reader->lengthInSamples;
        const auto ratio = rateRatio (*reader, targetSampleRate);
        const auto outLength = outputLength (length, ratio);

        if (length <= 0)
        {
            destination.setSize (1, 0);
            return true;
        }

        // At the file's own rate the audio is read straight into the destination; otherwise into
        // the caller's scratch buffer (reused from file to file) or a buffer of this call's own.
        juce::AudioBuffer<float> own;
        auto& mono = sameRate (ratio) ? destination : (scratch != nullptr ? *scratch : own);
        if (! trySetSize (mono, 1, (int) length))
        {
            error = "Not enough memory to load " + name;
            return false;
        }

        {
            juce::AudioBuffer<float> block;
            // never larger than the file: a short file may declare thousands of channels
            if (! trySetSize (block, channels, (int) juce::jmin ((juce::int64) blockLength, length)))
            {
                error = "Not enough memory to load " + name;
                return false;
            }
            float* dest = mono.getWritePointer (0);
            for (juce::int64 position = 0; position < length; position += blockLength)
            {
                const int n = (int) juce::jmin ((juce::int64) blockLength, length - position);
                if (! reader->read (&block, 0, n, position, true, true))
                {
                    error = "Error reading " + name;
                    return false;
                }
                auto* out = dest + position;
                juce::FloatVectorOperations::copy (out, block.getReadPointer (0), n);
                for (int ch = 1; ch < channels; ++ch)
                    juce::FloatVectorOperations::add (out, block.getReadPointer (ch), n);
                if (channels > 1)
                    juce::FloatVectorOperations::multiply (out, 1.0f / (float) channels, n);
            }
        }
        reader.reset();

        if (sameRate (ratio))
            return true;

        if (! trySetSize (destination, 1, (int) outLength))
        {
            error = "Not enough memory to resample " + name;
            return false;
        }
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        interpolator.process (ratio, mono.getReadPointer (0), destination.getWritePointer (0), (int) outLength,
                              (int) length, 0);
        return true;
    }
    catch (...)
    {
        error = "Unexpected error reading " + name;
        return false;
    }
}
