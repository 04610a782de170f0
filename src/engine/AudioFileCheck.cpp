#include "engine/AudioFileCheck.h"

#include "engine/PcmFileLayout.h"
#include "platform/FileHandle.h"

#include <cmath>

AudioFileLayout checkAudioFileLayout (const juce::File& file)
{
    // only a regular file is looked at: a pipe is never waited on
    const auto opened = platform::FileHandle::openRegularFile (file);
    auto stream = opened.createInputStream();
    return stream != nullptr ? checkAudioFileLayout (*stream) : AudioFileLayout::fine;
}

AudioFileLayout checkAudioFileLayout (juce::InputStream& stream)
{
    // The layout the readers go by (PcmFileLayout): a WAV file, else an AIFF file; a file that is
    // neither, or one whose audio neither reader takes, is not looked at.
    PcmFileLayout layout;
    if (readWavLayout (stream, layout) != PcmFileLayout::Kind::pcm
        && readAiffLayout (stream, layout) != PcmFileLayout::Kind::pcm)
        return AudioFileLayout::fine;

    const bool cutShort = layout.lengthInSamples > 0 && layout.heldSamples() < layout.lengthInSamples;
    return cutShort ? AudioFileLayout::cutShort : AudioFileLayout::fine;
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
