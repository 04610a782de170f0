#include "engine/AudioFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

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
    // Each format makes a reader only for a file of its own kind, and only a file its ordinary
    // reader accepts is looked at: JUCE's AIFF reader leaves the byte order of a header it stops
    // reading unset, and its mapped reader copies it all the same.
    const auto accepts = [&file] (juce::AudioFormat& format)
    {
        auto stream = file.createInputStream();
        return stream != nullptr
            && std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream.release(), true)) != nullptr;
    };

    juce::WavAudioFormat wav;
    if (accepts (wav))
        return layoutOf (wav.createMemoryMappedReader (file));

    juce::AiffAudioFormat aiff;
    return accepts (aiff) ? layoutOf (aiff.createMemoryMappedReader (file)) : AudioFileLayout::fine;
}

bool isAudioFileSampleRate (double rate)
{
    return rate >= 1000.0 && rate <= 768000.0;   // false for NaN too
}

juce::String sampleRateRefusal (const juce::String& fileName, double rate)
{
    auto text = fileName + " has a sample rate no audio file uses";
    if (std::isfinite (rate) && std::abs (rate) < 1.0e12)
        text << " (" << juce::String (rate, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") << " Hz)";
    return text + ".";
}
