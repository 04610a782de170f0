// Audio files as the program meets them, each in the three ways a file comes in:
//  - loaded as the deck's tracking view loads a take (loadAudioFile, at a rate that resamples);
//  - opened as a project's take: read into a take of its own, with the checks of the open (readTake);
//  - imported onto a track (TapeEngine::importFile).
// The file is named as a user's file of its kind would be, from its first bytes: "RIFF", "RF64"
// and "BW64" a .wav, "FORM" an .aiff, "fLaC" a .flac, "OggS" an .ogg, anything else an .mp3 (an MP3
// may start with a frame, a tag or junk), so that each reader of the program gets the inputs of
// its kind. The fuzz build compiles JUCE's audio file code, and the JUCE modules it stands on,
// with the sanitizers and the fuzzer's coverage too.
#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstring>

namespace
{
    const char* extensionFor (const uint8_t* data, size_t size)
    {
        const auto starts = [&] (const char* magic) { return size >= 4 && std::memcmp (data, magic, 4) == 0; };
        if (starts ("RIFF") || starts ("RF64") || starts ("BW64")) return ".wav";
        if (starts ("FORM")) return ".aiff";
        if (starts ("fLaC")) return ".flac";
        if (starts ("OggS")) return ".ogg";
        return ".mp3";
    }

    // A one-minute tape at 8 kHz: memory for at most 480000 samples a track, whatever a file
    // declares. Kept for the whole run.
    TapeEngine& smallTape()
    {
        static auto* engine = []
        {
            auto* e = new TapeEngine (nullptr);
            e->setTrackCount (1);
            e->sampleRate = 8000.0;
            e->tapeMinutes = 1;
            return e;
        }();
        return *engine;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // never shut down: JUCE's own statics go before any static of ours would at exit
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = fuzzfolders::makeFolder ("audio");
    const auto file = folder.getChildFile (juce::String ("take") + extensionFor (data, size));
    file.replaceWithData (data, size);

    // at most a few seconds: what goes wrong goes wrong on the way, not in how much is loaded
    juce::String error;
    juce::AudioBuffer<float> audio;
    loadAudioFile (file, audio, 44100.0, error, 1 << 18);

    auto& engine = smallTape();
    TapeEngine::ReadyTake take;
    readTake (engine, file, engine.getTapeLengthSamples(), take, error);
    engine.importFile (0, file, error);
    return 0;
}
