// Audio files opened as takes and imported: the reader checks, the cut-short check and the
// loader at a rate that needs resampling.
#include "engine/AudioFileCheck.h"
#include "project/AudioFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = juce::File::createTempFile ("take.wav");
    file.replaceWithData (data, size);

    checkAudioFileLayout (file);
    juce::String error;
    auto reader = openAudioReader (file, 44100.0, error);
    // A take's whole length is claimed at once by design (up to the reader's limit of 10^9
    // samples); the fuzzer looks for what goes wrong on the way, so it loads only small ones.
    if (reader != nullptr && reader->lengthInSamples * (juce::int64) reader->numChannels <= (1 << 22))
    {
        reader.reset();
        juce::AudioBuffer<float> audio;
        loadAudioFile (file, audio, 44100.0, error);
    }
    return 0;
}
