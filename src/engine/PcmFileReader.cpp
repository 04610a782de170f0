/*
 * Reads the samples of an uncompressed WAV or AIFF file as a JUCE AudioFormatReader, driven by the
 * PcmFileLayout found for the file. The constructor copies the layout's rate, depth, channel count
 * and length into the reader's fields and sizes a staging buffer that holds whole frames only.
 * readSamples seeks to the first frame asked for and reads at most a buffer of frames at a time.
 * It hands each batch to convert, which picks a converter by depth, slot and float kind, for the
 * file's byte order.
 */
#include "engine/PcmFileReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

PcmFileReader::PcmFileReader (juce::InputStream* stream, const juce::String& formatName, const PcmFileLayout& l)
    : juce::AudioFormatReader (stream, formatName),
      layout (l)
{
    sampleRate = layout.sampleRate;
    bitsPerSample = (unsigned int) layout.bitsPerSample;
    numChannels = (unsigned int) layout.numChannels;
    lengthInSamples = layout.lengthInSamples;
    usesFloatingPointData = layout.isFloat;

    // bufferBytes divided by the frame size, rounded down, at least one frame, so a frame wider
    // than bufferBytes still fits; the jmax guards divide by a frame size of 0.
    bufferFrames = juce::jmax (1, bufferBytes / juce::jmax (1, layout.bytesPerFrame));
    buffer.resize ((size_t) bufferFrames * (size_t) juce::jmax (1, layout.bytesPerFrame));
}

juce::AudioChannelSet PcmFileReader::getChannelLayout()
{
    // Up to 8 channels get JUCE's canonical set; more channels get an empty set.
    return numChannels <= 8 ? juce::AudioChannelSet::canonicalChannelSet ((int) numChannels) : juce::AudioChannelSet();
}

template <typename Endianness>
void PcmFileReader::convert (int* const* dest, int numDest, int offset, const char* source, int frames) const
{
    using namespace juce;
    const int channels = layout.numChannels;
    // Used only by the 64-bit float path, which assembles its bytes itself.
    const bool little = std::is_same_v<Endianness, AudioData::LittleEndian>;

    if (layout.in4ByteSlots)
    {
        // each sample in the low three bytes of its slot: read as the slot, moved to the top (as
        // an unsigned number: the slot's top byte goes, whatever it holds)
        ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>::read (dest, offset, numDest, source, channels, frames);
        // Shifting left by 8 drops the slot's top byte and puts the sample at the top of the int.
        // For example, a little-endian slot 56 34 12 00 reads as 0x00123456 and becomes
        // 0x12345600.
        for (int c = 0; c < juce::jmin (numDest, channels); ++c)
            if (dest[c] != nullptr)
                for (int i = offset; i < offset + frames; ++i)
                    dest[c][i] = (int) ((uint32) dest[c][i] << 8);
        return;
    }

    if (layout.isFloat && layout.bitsPerSample == 64)
    {
        // 64-bit floats to the 32-bit floats JUCE's readers give; a finite value beyond a float's
        // range (which a conversion leaves undefined) becomes the largest float of that sign, an
        // infinity or a NaN stays what it is, as in a 32-bit float file
        for (int c = 0; c < numDest; ++c)
        {
            auto* out = reinterpret_cast<float*> (dest[c]);
            if (out == nullptr)
                continue;
            out += offset;
            if (c >= channels)
            {
                FloatVectorOperations::clear (out, frames);
                continue;
            }
            // Channel c's 8 bytes in the first frame; each step moves by a whole frame of 8 x
            // channels bytes.
            const auto* in = reinterpret_cast<const uint8*> (source) + 8 * c;
            for (int i = 0; i < frames; ++i, in += 8 * channels)
            {
                uint64 word = 0;
                // Builds the 64-bit word least significant byte first, taking bytes in reverse for
                // big-endian files.
                for (int k = 0; k < 8; ++k)
                    word |= (uint64) in[little ? k : 7 - k] << (8 * k);
                double value;
                std::memcpy (&value, &word, sizeof (value));
                // For example, 1e40 becomes the largest float (about 3.4e38), and -1e40 becomes
                // its negative.
                const double largest = std::numeric_limits<float>::max();
                out[i] = ! std::isfinite (value) ? (float) value
                       : value > largest ? (float) largest : value < -largest ? (float) -largest : (float) value;
            }
        }
        return;
    }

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
    // Zeroes destination samples past lengthInSamples and cuts numSamples down to the frames that
    // lie within it. A request wholly past the end therefore stops below with only zeros written.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    const int frameBytes = layout.bytesPerFrame;
    // Refuses a start whose byte offset, dataStart + start x frameBytes, would overflow int64
    // before the multiplication is done.
    if (startSampleInFile > (std::numeric_limits<juce::int64>::max() - layout.dataStart) / frameBytes
        || ! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
        return false;

    while (numSamples > 0)
    {
        const int frames = juce::jmin (bufferFrames, numSamples);
        const int bytes = frames * frameBytes;
        // Batches converted before a failed read stay in the destination.
        if (input->read (buffer.data(), bytes) != bytes)
            return false;   // the file ends before the audio it declares, or a read failed

        if (layout.littleEndian)
            convert<juce::AudioData::LittleEndian> (destChannels, numDestChannels, startOffsetInDestBuffer, buffer.data(), frames);
        else
            convert<juce::AudioData::BigEndian> (destChannels, numDestChannels, startOffsetInDestBuffer, buffer.data(), frames);

        // Each batch lands right after the previous one in the destination.
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return true;
}
