#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// WAV files (".wav", ".bwf"; RIFF, RF64 and BW64) read by our own reader in place of JUCE's (see registerAudioFormats):
// only the format and sound data chunks are read (PcmFileLayout), every other chunk is stepped
// over unread, and the frames come through PcmFileReader. A WAV that wraps an Ogg Vorbis stream
// is handed to JUCE's Ogg Vorbis reader, as JUCE's WAV reader hands it, through
// OggVorbisFileFormat (its cost bounded as an .ogg file's is). Never writes: the
// program's own WAV files are written by juce::WavAudioFormat.
class WavFileFormat : public juce::AudioFormat
{
public:
    WavFileFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Never writes: null.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
