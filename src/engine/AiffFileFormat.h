#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// AIFF and AIFC files (".aiff", ".aif", ".aifc") read by our own reader in place of JUCE's (see
// registerAudioFormats): only the common and sound data chunks are read (PcmFileLayout), every
// other chunk is stepped over unread, and the frames come through PcmFileReader. Never writes.
class AiffFileFormat : public juce::AudioFormat
{
public:
    AiffFileFormat();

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
