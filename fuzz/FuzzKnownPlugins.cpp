// "plugins.xml" as the program reads it at start-up: the input is the file, read by
// PluginHost::loadKnownPlugins (with the crash list beside it), then shown in the add menu, whose
// texts must be UTF-8 without control characters, and each known type looked for as a saved
// chain looks for it. Then the list is written back as the host writes it and read once more:
// every type and skipped file comes back with the same bytes.
#include "app/services/UntrustedText.h"
#include "host/CrashListEntry.h"
#include "host/IdentifierBytes.h"
#include "host/PluginHost.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{
    juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;

    void expectShown (const juce::String& text)
    {
        const char* raw = text.toRawUTF8();
        if (! untrusted::isValidUtf8 (raw, std::strlen (raw)))
            std::abort();
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                std::abort();
        }
    }

    void expectShown (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            expectShown (it.getItem().text);
            if (it.getItem().subMenu != nullptr)
                expectShown (*it.getItem().subMenu);
        }
    }

    // The types and skipped files of a host's list, as their bytes.
    std::multiset<std::string> contentOf (PluginHost& host)
    {
        std::multiset<std::string> content;
        for (const auto& type : host.getKnownPlugins().getTypes())
        {
            std::string entry = "type";
            for (const auto* field : { &type.name, &type.descriptiveName, &type.pluginFormatName, &type.category,
                                       &type.manufacturerName, &type.version, &type.fileOrIdentifier })
                entry += '\0' + bytesOf (*field);
            entry += '\0' + std::to_string (type.uniqueId) + '\0' + std::to_string (type.deprecatedUid);
            content.insert (entry);
        }
        for (const auto& skipped : host.getKnownPlugins().getBlacklistedFiles())
            content.insert ("skipped" + std::string (1, '\0') + bytesOf (skipped));
        return content;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // a private home before JUCE looks for one
    fuzzfolders::makePrivateHome ("known");
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    appDataFolder().createDirectory();
    // a crash list naming a file by bytes that are not UTF-8, as a crash leaves it
    const char crashed[] = "/usr/lib/vst3/Caf\xe0 Crashed.vst3";
    writeCrashList (PluginHost::getCrashedListFile(), { stringOfBytes (crashed, sizeof (crashed) - 1) });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = PluginHost::getKnownPluginsFile();
    if (! file.replaceWithData (data, size))
        std::abort();

    PluginHost host;
    host.loadKnownPlugins();

    std::map<int, juce::PluginDescription> ids;
    expectShown (host.buildPluginMenu (ids));
    for (const auto& type : host.getKnownPlugins().getTypes())
        findBestKnownMatch (host, type);

    // written as the host writes it, the list reads back as it was
    const auto before = contentOf (host);
    if (! host.saveKnownPlugins())
        std::abort();
    PluginHost again;
    again.loadKnownPlugins();
    if (contentOf (again) != before)
        std::abort();
    return 0;
}
