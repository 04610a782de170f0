/*
 * Picks a reader by what readWavLayout finds in the stream: plain PCM gets a PcmFileReader over
 * the parsed layout, a wrapped Ogg Vorbis stream is rewound and handed to OggVorbisFileFormat, and
 * any other result yields null.
 */
#include "engine/WavFileFormat.h"

#include "engine/OggVorbisFileFormat.h"
#include "engine/PcmFileReader.h"

WavFileFormat::WavFileFormat() : juce::AudioFormat ("WAV file", ".wav .bwf") {}

juce::Array<int> WavFileFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> WavFileFormat::getPossibleBitDepths()   { return { 8, 16, 24, 32 }; }
bool WavFileFormat::canDoStereo()                        { return true; }
bool WavFileFormat::canDoMono()                          { return true; }

juce::AudioFormatReader* WavFileFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    PcmFileLayout layout;
    const auto kind = readWavLayout (*sourceStream, layout);
    if (kind == PcmFileLayout::Kind::pcm)
        return new PcmFileReader (sourceStream, getFormatName(), layout);

    if (kind == PcmFileLayout::Kind::oggVorbis)
    {
        // readWavLayout has moved the stream's position, so the Ogg reader is given the stream
        // from byte 0.
        sourceStream->setPosition (0);
        return OggVorbisFileFormat::createReaderForPages (sourceStream, deleteStreamIfOpeningFails);
    }

    // Only on this path does the stream's fate follow the flag here; the PCM and Ogg paths hand
    // the stream on.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* WavFileFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                         const juce::StringPairArray&, int)
{
    return nullptr;
}
