// The settings file as the program reads it at start-up: the input is "VAZI DODU.settings",
// read by Settings (which shows JUCE's properties file only what JUCE's own writer makes of the
// file), then every setting the program reads taken through its reader, and the stored audio
// device set-up through JUCE's XML reader as the audio set-up takes it. Then a change is written
// as the program writes it and the file read once more: every setting comes back as it was.
#include "app/services/Settings.h"
#include "app/services/UntrustedText.h"
#include "host/IdentifierBytes.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    juce::File file;

    void expectText (const juce::String& text)
    {
        if (! isUtf8Text (text))
            std::abort();
    }

    void readAll (Settings& settings)
    {
        settings.getPdc();
        settings.getBufferSize();
        auto* props = settings.getUserSettings();
        const auto& values = props->getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            expectText (values.getAllKeys()[i]);
            expectText (values.getAllValues()[i]);
        }

        // the projects folder as getProjectsFolder takes it (without making it: the input may
        // name any folder)
        const auto folder = props->getValue ("projectsFolder");
        if (folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
            expectText (juce::File (folder).getFileName());

        // the audio device set-up, as the audio set-up reads it back
        if (auto device = props->getXmlValue ("audioDevice"))
            expectText (device->toString());
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzfolders::makePrivateHome ("settings");
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    file = Settings::makeOptions().getDefaultFile();
    file.getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    file.deleteFile();
    file.getSiblingFile (file.getFileName() + ".damaged").deleteFile();
    if (! file.replaceWithData (data, size))
        std::abort();

    juce::StringPairArray kept;
    {
        Settings settings;
        readAll (settings);
        settings.getUserSettings()->setValue ("pdc", ! settings.getPdc());
        if (! settings.saveIfNeeded())
            std::abort();
        kept = settings.getUserSettings()->getAllProperties();
    }

    Settings again;
    readAll (again);
    const auto& read = again.getUserSettings()->getAllProperties();
    if (read.size() != kept.size())
        std::abort();
    for (int i = 0; i < kept.size(); ++i)
        if (! sameBytes (read[kept.getAllKeys()[i]], kept.getAllValues()[i]))
            std::abort();
    return 0;
}
