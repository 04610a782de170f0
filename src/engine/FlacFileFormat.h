#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// FLAC files (".flac") read through JUCE's reader, registered in its place (see
// registerAudioFormats), given only a file that starts with the mark "fLaC" (after an ID3v2 tag):
// libFLAC searches a stream for its mark or a frame to its end, so a large file of another kind
// (or of nothing) named .flac would be read whole before it is refused.
class FlacFileFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
