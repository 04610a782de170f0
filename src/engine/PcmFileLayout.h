#pragma once
#include <juce_core/juce_core.h>

// Where an uncompressed WAV or AIFF file keeps its audio and how its samples are stored, read
// from the two chunks that carry audio only: the format ("fmt " of a WAV, "COMM" of an AIFF) and
// the sound data ("data", "SSND"). Every other chunk is stepped over by the length it declares
// (with its pad byte) without a byte of it being read, and nothing is read past the file's end.
//
// Taken, as JUCE's own readers took them:
//   WAV:  RIFF and RF64 (its "ds64" chunk first); PCM of 8 (unsigned), 16, 24 and 32 bits, IEEE
//         float of 32 bits, both also as WAVE_FORMAT_EXTENSIBLE (PCM, ambisonic PCM or float
//         subformat); a format chunk without a bit depth, or with one past 64, takes its frame
//         from the byte rate; an Ogg Vorbis format marks the file as one (oggVorbis).
//   AIFF: AIFF and AIFC, PCM of 8, 16, 24 and 32 bits big-endian ("NONE", "twos") or
//         little-endian ("sowt"), and 32-bit big-endian float ("fl32", "FL32").
// Refused: anything else, and a file with two format chunks or two sound data chunks (which of
// them describes the audio is anybody's guess).
struct PcmFileLayout
{
    enum class Kind
    {
        notThisKind,   // not a file of this format at all
        refused,       // of this format, but its audio cannot be read
        pcm,           // samples as described below
        oggVorbis      // a WAV file that wraps an Ogg Vorbis stream
    };

    int numChannels = 0;              // 1 to 32767
    int bitsPerSample = 0;            // 8, 16, 24 or 32
    int bytesPerFrame = 0;            // numChannels x bitsPerSample / 8
    bool isFloat = false;             // 32-bit IEEE float samples
    bool littleEndian = true;
    bool unsignedBytes = false;       // 8-bit samples stored with an offset of 128 (WAV)
    double sampleRate = 0;            // above 0, in whole Hz
    juce::int64 dataStart = 0;        // file position of the first frame (the file's size when it has no sound data)
    juce::int64 lengthInSamples = 0;  // frames the header declares: more than the file may hold
    juce::int64 fileSize = 0;

    // The whole frames the file holds from the start of its sound data on.
    juce::int64 heldSamples() const;
};

// The stream is read from position 0; its total length must be known.
PcmFileLayout::Kind readWavLayout (juce::InputStream& stream, PcmFileLayout& layout);
PcmFileLayout::Kind readAiffLayout (juce::InputStream& stream, PcmFileLayout& layout);
