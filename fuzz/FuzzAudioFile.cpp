// Audio files opened as takes and imported: the reader checks, the cut-short check and the
// loader at a rate that needs resampling.
#include "engine/AudioFileCheck.h"
#include "project/AudioFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = juce::File::createTempFile ("take.wav");
    file.replaceWithData (data, size);

    isAudioFileCutShort (file);
    juce::String error;
    juce::AudioBuffer<float> audio;
    if (openAudioReader (file, 44100.0, error) != nullptr)
        loadAudioFile (file, audio, 44100.0, error);
    return 0;
}
