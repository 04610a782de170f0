#include "engine/FlacFileFormat.h"

#include "engine/AudioFileMarks.h"

juce::AudioFormatReader* FlacFileFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (! startsWithMark (*sourceStream, "fLaC"))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }
    return juce::FlacAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}
