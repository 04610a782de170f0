#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// FLAC files (".flac") read through JUCE's reader, registered in its place (see
// registerAudioFormats), given only a file that starts with the mark "fLaC" (after an ID3v2 tag):
// libFLAC searches a stream for its mark or a frame to its end, so a large file of another kind
// (or of nothing) named .flac would be read whole before it is refused. For the same reason the
// library sees a file only up to where its written bytes end (platform::FileHandle::getEndOfData):
// a stream of unknown length (as written to a pipe) is read through to count its samples, and a
// hole of 100 GB after it would be searched for frames, zero by zero. Such a stream is seen only
// up to where a run of bytes begins that is longer than a frame of it can be (a megabyte at least)
// and holds no header that ends a whole frame, the bytes the library reads again while it counts
// included: whatever follows its frames costs no more than that run.
class FlacFileFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
