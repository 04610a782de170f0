#include "engine/AudioFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // JUCE keeps a mapped reader's frame size to itself; the pointer to that member, taken
    // through a class derived from the reader, reads it from any such reader.
    struct FrameSize : juce::MemoryMappedAudioFormatReader
    {
        static int of (const juce::MemoryMappedAudioFormatReader& reader)
        {
            return reader.*(&FrameSize::bytesPerFrame);
        }
    };

    // The reader maps the file from the start of its audio data for the declared length; the
    // mapping ends where the file does, so a short file maps fewer samples than it declares.
    AudioFileLayout layoutOf (juce::MemoryMappedAudioFormatReader* created)
    {
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (created);
        if (reader == nullptr || reader->lengthInSamples <= 0)
            return AudioFileLayout::fine;
        if (FrameSize::of (*reader) <= 0)
            return AudioFileLayout::unreadable;
        if (! reader->mapEntireFile())
            return AudioFileLayout::cutShort;   // not one whole frame follows the start of the data
        return reader->getMappedSection().getEnd() < reader->lengthInSamples ? AudioFileLayout::cutShort
                                                                               : AudioFileLayout::fine;
    }
}

AudioFileLayout checkAudioFileLayout (const juce::File& file)
{
    // each format makes a reader only for a file of its own kind
    juce::WavAudioFormat wav;
    if (auto* reader = wav.createMemoryMappedReader (file))
        return layoutOf (reader);

    juce::AiffAudioFormat aiff;
    return layoutOf (aiff.createMemoryMappedReader (file));
}
