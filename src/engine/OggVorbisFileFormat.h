#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// Ogg Vorbis files (".ogg") read through JUCE's reader, registered in its place (see
// registerAudioFormats). libvorbisfile looks for the last page of a stream backwards from the
// end, reading on to the end again at each step back, and searches the same way across a stretch
// without pages in the middle of a chained stream and on every seek: a file with megabytes
// without a page at its end or in its midst costs time with the square of their length. So the
// library is given:
//   - only a file that starts with the mark "OggS" (after an ID3v2 tag);
//   - a view of the file that ends where its last whole page ends, found by one read of the
//     file's tail backwards from its end: what follows the last page is never read again (a
//     valid stream with anything after it reads as it would without), and a hole the file ends
//     in (platform::FileHandle::getEndOfData) is not read at all;
//   - no more reading than that view once and a fixed allowance (readAllowance) for the
//     library's look at the stream's ends and its seeks: a stream that asks for more (a file
//     with long stretches without a page in its midst) is refused, or its reading fails. A
//     reader is for one pass over the stream: a second pass over a stream longer than the
//     allowance fails (take a new reader for it);
//   - a chained stream whose links do not all begin with serial numbers of their own (a file
//     joined to itself, A + B + A) with the pages of each link that repeats one renumbered:
//     the library tells links apart by those numbers, and read such a chain as its first link.
//     The view's pages are looked through once for that before the library opens it (their
//     headers where they follow one another; a search where they do not, which comes off the
//     allowance);
//   - only a stream whose links each end on a page that gives a count of samples, not below zero
//     nor before the count of the page ahead of it: the library took a damaged count as
//     it stood, reading the link as empty or short, and in a chain the links after it short too.
class OggVorbisFileFormat : public juce::OggVorbisAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // The same for a stream whose first page may stand anywhere in its first 64 KiB, as in a WAV
    // file that wraps an Ogg Vorbis stream (see WavFileFormat): no mark is asked for.
    static juce::AudioFormatReader* createReaderForPages (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails);

    // The sample rates of a chained stream's links where they change from one link to the next,
    // in order (the first sixteen), for a reader this format made; empty when every link has the
    // first link's rate, and for any other reader. The links' channels need nothing of the kind:
    // the reader gives as many as the link with the most, and a link with fewer fills each
    // channel it lacks with the mean of its own, so a mix of all the channels holds every link
    // whole (scripts/juce-patches/ogg-reader-links.patch).
    static juce::Array<int> linkSampleRates (const juce::AudioFormatReader& reader);

    // What the library may read beyond the view once: a seek, as the reader makes one after each
    // page it misses in a damaged stream, costs it about a megabyte and a half.
    static constexpr juce::int64 readAllowance = 32 << 20;
};
