#include "engine/PcmFileReader.h"

#include <limits>

PcmFileReader::PcmFileReader (juce::InputStream* stream, const juce::String& formatName, const PcmFileLayout& l)
    : juce::AudioFormatReader (stream, formatName),
      layout (l)
{
    sampleRate = layout.sampleRate;
    bitsPerSample = (unsigned int) layout.bitsPerSample;
    numChannels = (unsigned int) layout.numChannels;
    lengthInSamples = layout.lengthInSamples;
    usesFloatingPointData = layout.isFloat;

    bufferFrames = juce::jmax (1, bufferBytes / juce::jmax (1, layout.bytesPerFrame));
    buffer.resize ((size_t) bufferFrames * (size_t) juce::jmax (1, layout.bytesPerFrame));
}

juce::AudioChannelSet PcmFileReader::getChannelLayout()
{
    return numChannels <= 8 ? juce::AudioChannelSet::canonicalChannelSet ((int) numChannels) : juce::AudioChannelSet();
}

template <typename Endianness>
void PcmFileReader::convert (int* const* dest, int numDest, int offset, const char* source, int frames) const
{
    using namespace juce;
    const int channels = layout.numChannels;
    switch (layout.bitsPerSample)
    {
        case 8:
            if (layout.unsignedBytes)
                ReadHelper<AudioData::Int32, AudioData::UInt8, Endianness>::read (dest, offset, numDest, source, channels, frames);
            else
                ReadHelper<AudioData::Int32, AudioData::Int8, Endianness>::read (dest, offset, numDest, source, channels, frames);
            break;
        case 16: ReadHelper<AudioData::Int32, AudioData::Int16, Endianness>::read (dest, offset, numDest, source, channels, frames); break;
        case 24: ReadHelper<AudioData::Int32, AudioData::Int24, Endianness>::read (dest, offset, numDest, source, channels, frames); break;
        case 32:
            if (layout.isFloat)
                ReadHelper<AudioData::Float32, AudioData::Float32, Endianness>::read (dest, offset, numDest, source, channels, frames);
            else
                ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>::read (dest, offset, numDest, source, channels, frames);
            break;
        default:
            jassertfalse;   // the layout never holds another depth
            break;
    }
}

bool PcmFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    const int frameBytes = layout.bytesPerFrame;
    if (startSampleInFile > (std::numeric_limits<juce::int64>::max() - layout.dataStart) / frameBytes
        || ! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
        return false;

    while (numSamples > 0)
    {
        const int frames = juce::jmin (bufferFrames, numSamples);
        const int bytes = frames * frameBytes;
        if (input->read (buffer.data(), bytes) != bytes)
            return false;   // the file ends before the audio it declares

        if (layout.littleEndian)
            convert<juce::AudioData::LittleEndian> (destChannels, numDestChannels, startOffsetInDestBuffer, buffer.data(), frames);
        else
            convert<juce::AudioData::BigEndian> (destChannels, numDestChannels, startOffsetInDestBuffer, buffer.data(), frames);

        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return true;
}
