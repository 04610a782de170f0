#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// MP3 files read through libmpg123: a read-only juce::AudioFormat for ".mp3" files, registered in
// place of JUCE's own MP3 decoder (see registerAudioFormats). Its readers give 32-bit float
// samples at the file's rate, the encoder's delay and padding trimmed where the file records
// them, and a length counted frame by frame when the file is opened. A read that meets the end
// of the stream, or a frame it cannot decode, before the counted length is a failed read.
// The decoder reads past junk of up to 64 KiB amid the frames. A file may hold several MPEG
// streams one after another (files joined with cat, or a stream that goes on after longer junk or
// past the end its Info frame gives): each is decoded on its own, its delay and padding trimmed,
// and the reader gives them one after the other. Each byte of the file is read about twice (the
// frames counted, then decoded), a hole the file ends in never (platform::FileHandle::getEndOfData).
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
