// Audio files under every name a user may give them: the same bytes imported onto a track once
// under each extension the import's file chooser offers, so that every reader of the program
// meets the bytes of every other kind (a WAV named .flac, an Ogg stream named .mp3, an MP3 named
// .aiff), and the extensions no reader takes are refused without a reader. The fuzz build
// compiles JUCE's audio file code, and the JUCE modules it stands on, with the sanitizers and the
// fuzzer's coverage too.
#include "engine/AudioFormats.h"
#include "engine/TapeEngine.h"
#include "TemporaryFolders.h"

#include <cstdint>

namespace
{
    // The extensions the chooser offers: those of the registered formats, and the kinds the
    // chooser has listed that no reader here takes.
    const juce::StringArray& extensions()
    {
        static const auto list = []
        {
            juce::AudioFormatManager formats;
            registerAudioFormats (formats);
            juce::StringArray found;
            for (auto* format : formats)
                found.addArray (format->getFileExtensions());
            found.addArray ({ ".m4a", ".caf" });
            found.removeDuplicates (true);
            return found;
        }();
        return list;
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
    static const auto folder = fuzzfolders::makeFolder ("extensions");

    auto& engine = smallTape();
    for (const auto& extension : extensions())
    {
        const auto file = folder.getChildFile ("take" + extension);
        file.replaceWithData (data, size);
        juce::String error;
        engine.importFile (0, file, error);
        file.deleteFile();
    }
    return 0;
}
