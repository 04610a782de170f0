#include "engine/AudioFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // The reader maps the file from the start of its audio data for the declared length; the
    // mapping ends where the file does, so a short file maps fewer samples than it declares.
    bool mapsFewerSamplesThanDeclared (juce::MemoryMappedAudioFormatReader* created)
    {
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (created);
        if (reader == nullptr || reader->lengthInSamples <= 0)
            return false;
        if (! reader->mapEntireFile())
            return true;   // not one whole sample follows the start of the data
        return reader->getMappedSection().getEnd() < reader->lengthInSamples;
    }
}

bool isAudioFileCutShort (const juce::File& file)
{
    // each format makes a reader only for a file of its own kind
    juce::WavAudioFormat wav;
    if (auto* reader = wav.createMemoryMappedReader (file))
        return mapsFewerSamplesThanDeclared (reader);

    juce::AiffAudioFormat aiff;
    return mapsFewerSamplesThanDeclared (aiff.createMemoryMappedReader (file));
}
