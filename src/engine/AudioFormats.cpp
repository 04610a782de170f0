#include "engine/AudioFormats.h"

#include "engine/AiffFileFormat.h"
#include "engine/FlacFileFormat.h"
#include "engine/Mpg123AudioFormat.h"
#include "engine/OggVorbisFileFormat.h"
#include "engine/WavFileFormat.h"
#include "platform/FileHandle.h"

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // JUCE's basic formats, in their order, with our own WAV and AIFF readers in place of JUCE's,
    // and JUCE's FLAC and Ogg Vorbis readers given only what they read at a bounded cost (built
    // without JUCE's own MP3 decoder)
    formats.registerFormat (new WavFileFormat(), true);
    formats.registerFormat (new AiffFileFormat(), false);
    formats.registerFormat (new FlacFileFormat(), false);
    formats.registerFormat (new OggVorbisFileFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager& formats, const juce::File& file,
                                                          const platform::FileHandle& opened, int* readError)
{
    if (readError != nullptr)
        *readError = 0;
    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;
        auto stream = platform::FileHandle::createInputStream (opened.duplicate());
        if (stream == nullptr)
            return nullptr;
        // the reader owns the stream once it takes the file; a format that does not take it
        // leaves it here, to be asked whether a read of it failed
        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release();
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
        if (const int error = platform::FileHandle::getReadError (*stream); error != 0)
        {
            if (readError != nullptr)
                *readError = error;
            return nullptr;
        }
    }
    return nullptr;
}
