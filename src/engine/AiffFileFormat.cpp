/*
 * Opens AIFF and AIFC files for reading only. createReaderFor parses the stream's layout with
 * readAiffLayout, and only a pcm layout is handed with the stream to PcmFileReader; any other kind
 * is refused. The writer side always gives null.
 */
#include "engine/AiffFileFormat.h"

#include "engine/PcmFileReader.h"

AiffFileFormat::AiffFileFormat() : juce::AudioFormat ("AIFF file", ".aiff .aif .aifc") {}

juce::Array<int> AiffFileFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> AiffFileFormat::getPossibleBitDepths()   { return { 8, 16, 24, 32 }; }
bool AiffFileFormat::canDoStereo()                        { return true; }
bool AiffFileFormat::canDoMono()                          { return true; }

juce::AudioFormatReader* AiffFileFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    PcmFileLayout layout;
    // The reader takes over the stream on success; any non-pcm kind falls through to refusal.
    if (readAiffLayout (*sourceStream, layout) == PcmFileLayout::Kind::pcm)
        return new PcmFileReader (sourceStream, getFormatName(), layout);

    // On refusal the stream stays with the caller unless deletion was asked for.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* AiffFileFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}
