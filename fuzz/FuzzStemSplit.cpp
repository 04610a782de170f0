// The stem split's source as the split reads it: the bytes stand in the tape folder's "mix.wav"
// (which the split reads after a bounce, and which anything may have replaced since) and are
// split into the four stems in "SPLIT", as splitMix has them split on its thread. The folder is
// on a memory file system where there is one: the stems are written as every kept file is,
// synced, and a sync of a disk for each input would leave the fuzzer little time for the reading.
#include "project/StemSeparation.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

namespace
{
    // Never destroyed, and removed when the fuzzer ends the process (memory is what it takes).
    const juce::File& splitFolder()
    {
        static const auto* folder = []
        {
            const juce::File memory ("/dev/shm");
            auto* dir = new juce::File (memory.isDirectory() ? memory.getNonexistentChildFile ("vzd-fuzz-split", {}, false)
                                                             : juce::File::createTempFile ("split"));
            dir->createDirectory();
            return dir;
        }();
        static const bool removedAtExit = std::atexit ([] { splitFolder().deleteRecursively(); }) == 0;
        juce::ignoreUnused (removedAtExit);
        return *folder;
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
    const auto& folder = splitFolder();

    const auto mix = folder.getChildFile ("mix.wav");
    mix.replaceWithData (data, size);
    splitIntoStems (mix, folder.getChildFile ("SPLIT"), {}, nullptr);
    return 0;
}
