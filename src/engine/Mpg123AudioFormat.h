#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// MP3 files read through libmpg123: a read-only juce::AudioFormat for ".mp3" files, registered in
// place of JUCE's own MP3 decoder (see registerAudioFormats). Its readers give 32-bit float
// samples at the file's rate, the encoder's delay and padding trimmed where the file records
// them, and a length counted frame by frame when the file is opened. A read that meets the end
// of the stream, or a frame it cannot decode, before the counted length is a failed read.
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

    // Never writes: null.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
