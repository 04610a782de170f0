#pragma once
#include <juce_core/juce_core.h>

// Where an uncompressed WAV or AIFF file keeps its audio and how its samples are stored, read
// from the two chunks that carry audio only: the format ("fmt " of a WAV, "COMM" of an AIFF) and
// the sound data ("data", "SSND"). Every other chunk is stepped over by the length it declares
// (with its pad byte) without a byte of it being read, and nothing is read past the file's end.
//
// Taken:
//   WAV:  RIFF, and RF64 and BW64 (their "ds64" chunk first); PCM of 8 (unsigned), 16, 24 and 32
//         bits, IEEE float of 32 and 64 bits, both also as WAVE_FORMAT_EXTENSIBLE (PCM, ambisonic
//         PCM or float subformat, its bit depth the size of a sample's slot, the valid bits
//         left-justified in it); a format chunk without a bit depth, or with one past 64, takes
//         its frame from the byte rate; an Ogg Vorbis format marks the file as one (oggVorbis).
//         The frame is the block align the format gives: plain PCM of 24 bits in a block align
//         of 4 bytes a channel (ALSA's S24_LE, as arecord writes it) holds each sample in the low
//         three bytes of a 4-byte slot; PCM of a depth that is no whole number of bytes (12 bits
//         in 2 bytes, 20 in 3) holds its valid bits left-justified in the bytes that hold them,
//         and is read as samples of those bytes; any other block align that is not the samples
//         packed is refused.
//   AIFF: AIFF and AIFC, PCM of 8, 16, 24 and 32 bits big-endian ("NONE", "twos") or
//         little-endian ("sowt"), and 32 and 64-bit big-endian float ("fl32", "FL32", "fl64",
//         "FL64").
// A sound data chunk whose size stands in for one its writer never knew (a writer to a pipe
// cannot go back to fill it in: 0, 0xFFFFFFFF and the other values such writers leave, see
// PcmFileLayout.cpp), with no chunk after it, runs to the end of the file, or to where whole
// chunks begin that end exactly at the file's end (what a tagger appends after the audio: LIST,
// "id3 ", "bext"); so does a plain WAV of more than 4 GiB whose 32-bit sizes wrapped, its data
// the last chunk. A RIFF or FORM size too small to hold even the form type means the chunks are
// looked for to the file's end.
// Refused: anything else, and a file with two format chunks or two sound data chunks (which of
// them describes the audio is anybody's guess); `refusal` says why.
struct PcmFileLayout
{
    enum class Kind
    {
        notThisKind,   // not a file of this format at all
        refused,       // of this format, but its audio cannot be read
        pcm,           // samples as described below
        oggVorbis      // a WAV file that wraps an Ogg Vorbis stream
    };

    // Why a file of this format was refused (Kind::refused).
    enum class Refusal
    {
        none,
        encoding,        // its samples are coded in a way not read here: formatTag (WAV), compression (AIFC)
        sampleDepth,     // samples of bitsPerSample bits, which no reader here takes (float of other than 32 or 64 bits...)
        frameSize,       // a block align that holds no whole frame of the samples the format gives
        channelCount,    // no channels, or more than 32767 (numChannels: as many as the header says)
        sampleRate,      // a sample rate of 0, below 0 or past what is read (sampleRate: the header's)
        twoFormats,      // two format chunks
        twoSoundData,    // two sound data chunks
        noFormat,        // no format chunk where the chunks lead
        shortFormat,     // a format chunk too short for what it must say
        noDs64,          // an RF64 or BW64 file without the "ds64" chunk that gives its sizes
        soundOffset      // an AIFF sound data chunk whose frames would start before the file
    };

    Refusal refusal = Refusal::none;
    int formatTag = 0;                // WAV: the format tag (an extensible format's subformat code); 0xfffe for an unknown subformat
    char compression[4] {};           // AIFC: the compression type
    bool aiff = false;                // an AIFF file (big-endian chunk sizes), not a WAV file
    bool hasSoundData = false;        // a sound data chunk was found
    juce::int64 formEnd = 0;          // where the RIFF or FORM chunk ends by its header, at most the file's size

    int numChannels = 0;              // 1 to 32767
    int bitsPerSample = 0;            // 8, 16, 24 or 32, and 64 for float samples
    int bytesPerFrame = 0;            // numChannels x bitsPerSample / 8, or x 4 in 4-byte slots
    bool in4ByteSlots = false;        // 24-bit samples in the low three bytes of 4-byte slots (WAV)
    bool isFloat = false;             // 32 or 64-bit IEEE float samples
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
