#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// MP3 files read through libmpg123: a read-only juce::AudioFormat for ".mp3" files, registered in
// place of JUCE's own MP3 decoder (see registerAudioFormats). Its readers give 32-bit float
// samples at the file's rate. When the file is opened its frames are found and counted in one
// pass: the first where frames begin within firstFramesWithin bytes (after the ID3v2 tags it may
// start with), each next where the one before ends; junk amid them (bytes where a frame should
// begin that are none, of any length) is stepped over to where frames of the same kind go on,
// free-format frames (no bit rate in their headers) included. Each decoder sees the frames alone,
// so junk neither ends a stream nor shifts what follows it. A file may hold several MPEG streams
// one after another (files joined with cat; a stream begins at an Info frame, at frames of
// another kind, and where its Info frame's count and length say the one before ends): each is
// decoded on its own and the reader gives them one after the other. The encoder's delay and
// padding an Info frame gives are trimmed at the start and at the end of the frames the stream
// holds, whatever count of frames it gives. A read that meets the end of a stream, or a frame it
// cannot decode, before the counted length is a failed read. Each byte of the file is read about
// twice (the frames found, then decoded), a hole the file ends in never
// (platform::FileHandle::getEndOfData).
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();
    ~Mpg123AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // How far into a file (after its ID3v2 tags) the first frames are looked for: junk before
    // them is stepped over up to this much (twice what libmpg123 itself looks through); a file
    // without frames that far in is not read.
    static constexpr juce::int64 firstFramesWithin = 128 * 1024;

    // What a reader of this format gives less of than the file holds, as it found when it opened
    // the file; it gives `readable` samples either way.
    struct Shortfall
    {
        enum class Kind
        {
            none,
            lessThanDeclared,   // fewer samples than the file's Info frame gives (frames lost, a file cut short)
            rateChange,         // the audio goes on at another sample rate (files of two rates joined), not read
            tooManyStreams      // more streams joined than a reader takes (64): the rest is not read
        };
        Kind kind = Kind::none;
        juce::int64 readable = 0;   // the samples the reader gives
        juce::int64 declared = 0;   // the samples the Info frame gives (lessThanDeclared)
        double laterRate = 0;       // the rate the audio goes on at (rateChange)
    };
    static Shortfall getShortfall (const juce::AudioFormatReader& reader);

    // Never writes: null.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
