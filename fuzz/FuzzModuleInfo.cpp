// A VST3 bundle's "moduleinfo.json" as the scan reads it: the input is that file, in a bundle
// whose library loads and whose factory offers one class, examined by findTypesInFile as a scan
// child examines a bundle (the program's own checks of the file, then JUCE's VST3 listing, which
// reads the file with the VST3 SDK's JSON parser; the fuzz build compiles juce_audio_processors
// instrumented). Whatever it lists names the class the factory offers, as UTF-8.
#include "app/services/UntrustedText.h"
#include "host/IdentifierBytes.h"
#include "host/PluginHost.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
    juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    juce::AudioPluginFormat* vst3 = nullptr;
    juce::String bundle;
    juce::File moduleInfo;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = fuzzfolders::makePrivateHome ("moduleinfo");
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();

    static juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
        if (format->getName() == "VST3")
            vst3 = format;
    if (vst3 == nullptr)
        std::abort();

    // <home>/FuzzModule.vst3: the stand-in module's library, and the input as its moduleinfo.json
    const auto root = home.getChildFile ("FuzzModule.vst3");
    const auto library = root.getChildFile ("Contents/x86_64-linux/FuzzModule.so");
    moduleInfo = root.getChildFile ("Contents/Resources/moduleinfo.json");
    if (! library.getParentDirectory().createDirectory() || ! moduleInfo.getParentDirectory().createDirectory()
        || ::symlink (VAZIDODU_FUZZ_MODULE, platform::nativePath (library).c_str()) != 0)
        std::abort();
    bundle = root.getFullPathName();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! moduleInfo.replaceWithData (data, size))
        std::abort();

    juce::OwnedArray<juce::PluginDescription> found;
    const auto error = findTypesInFile (*vst3, bundle, found);
    if (error.isNotEmpty() && ! found.isEmpty())
        std::abort();
    for (const auto* d : found)
        if (! isUtf8Text (d->name) || ! isUtf8Text (d->manufacturerName) || ! isUtf8Text (d->version)
            || ! isUtf8Text (d->category) || ! isUtf8Text (d->descriptiveName) || bytesOf (d->name) != "Described Delay")
            std::abort();
    return 0;
}
