#pragma once
#include "engine/PcmFileLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Reads the frames of an uncompressed WAV or AIFF file as its layout describes them, the way
// JUCE's own readers hand them to juce::AudioFormatReader::read: integer samples left-justified
// in 32 bits (read converts them to float), 32-bit float samples as they are
// (usesFloatingPointData), 64-bit float samples as the 32-bit floats nearest them. Frames of any size are read through a buffer of at least one frame,
// so a read always moves on; the buffer is sized by bytes, never by what a header declares
// beyond one frame. A read that meets the end of the file before the frames it asks for is a
// failed read. Carries no metadata and no channel layout taken from the file.
class PcmFileReader : public juce::AudioFormatReader
{
public:
    // Takes the stream over.
    PcmFileReader (juce::InputStream* stream, const juce::String& formatName, const PcmFileLayout& layout);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // A layout by channel count alone, for up to 8 channels; none (an empty set) beyond.
    juce::AudioChannelSet getChannelLayout() override;

    // Where the file keeps its audio, as the reader goes by it.
    const PcmFileLayout& getLayout() const noexcept { return layout; }

    static constexpr int bufferBytes = 65536;

private:
    template <typename Endianness>
    void convert (int* const* dest, int numDest, int offset, const char* source, int frames) const;

    const PcmFileLayout layout;
    std::vector<char> buffer;   // whole frames: bufferBytes, or one frame when a frame is larger
    int bufferFrames = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcmFileReader)
};
