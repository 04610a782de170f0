// "plugins.xml" as the program reads it at start-up: the input is the file, read by
// PluginHost::loadKnownPlugins (with the crash list beside it), then shown in the add menu, whose
// texts must be UTF-8 without control characters, and each known type looked for as a saved
// chain looks for it. Then the list is written back as the host writes it and read once more:
// every type and skipped file comes back with the same bytes.
// The input's first bytes are then a name as another tool writes it into the list, byte for byte
// (only what XML gives a meaning to in a value written as a reference), between two entries the
// program wrote: all three entries are known, and the name holds the bytes the program's own list
// brings back for that name.
#include "app/services/UntrustedText.h"
#include "host/CrashListEntry.h"
#include "host/IdentifierBytes.h"
#include "host/KnownListText.h"
#include "host/PluginHost.h"
#include "host/XmlAttributeBytes.h"
#include "TemporaryFolders.h"

#include <algorithm>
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

    // The types and skipped files of a list, as their bytes.
    std::multiset<std::string> contentOf (juce::KnownPluginList& list, bool withSkipped = true)
    {
        std::multiset<std::string> content;
        for (const auto& type : list.getTypes())
        {
            std::string entry = "type";
            for (const auto* field : { &type.name, &type.descriptiveName, &type.pluginFormatName, &type.category,
                                       &type.manufacturerName, &type.version, &type.fileOrIdentifier })
                entry += '\0' + bytesOf (*field);
            entry += '\0' + std::to_string (type.uniqueId) + '\0' + std::to_string (type.deprecatedUid);
            content.insert (entry);
        }
        if (withSkipped)
            for (const auto& skipped : list.getBlacklistedFiles())
                content.insert ("skipped" + std::string (1, '\0') + bytesOf (skipped));
        return content;
    }
}

namespace
{
    juce::PluginDescription plugin (const juce::String& name, int uid)
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = "Acme";
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.fileOrIdentifier = "/usr/lib/vst3/Plug" + juce::String (uid) + ".vst3";
        d.uniqueId = uid;
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    std::string entryOf (const juce::PluginDescription& d)
    {
        return createDescriptionXml (d)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    }

    void expectRawNameReadAsTheListWritesIt (const uint8_t* data, size_t size)
    {
        const std::string raw (reinterpret_cast<const char*> (data), std::min (size, (size_t) 200));
        std::string value;
        for (const char c : raw)
        {
            switch (c)
            {
                case '"':  value += "&quot;"; break;
                case '&':  value += "&amp;"; break;
                case '<':  value += "&lt;"; break;
                case '\t': value += "&#9;"; break;
                case '\n': value += "&#10;"; break;
                case '\r': value += "&#13;"; break;
                default:   value += c; break;
            }
        }
        const auto first = plugin ("First", 11), last = plugin ("Last", 33);
        auto odd = plugin ("@NAME@", 22);
        auto entry = entryOf (odd);
        entry.replace (entry.find ("@NAME@"), 6, value);

        // the name as the program's own list brings it back: written as the host writes its
        // list, and read
        odd.name = stringOfBytes (raw.data(), raw.size());
        juce::XmlElement list ("KNOWNPLUGINS");
        for (const auto* d : { &first, static_cast<const juce::PluginDescription*> (&odd), &last })
            list.addChildElement (createDescriptionXml (*d).release());
        xmlbytes::protectAttributes (list);
        const auto written = list.toString().toStdString();
        juce::StringArray leftOut;
        const auto back = knownlist::read (written.data(), written.size(), leftOut);
        if (back == nullptr || ! leftOut.isEmpty())
            std::abort();
        juce::KnownPluginList own;
        own.recreateFromXml (*back);
        const auto wanted = contentOf (own, false);
        if (own.getNumTypes() != 3)
            std::abort();

        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KNOWNPLUGINS>\r\n  " + entryOf (first) + "\r\n  "
                        + entry + "\r\n  " + entryOf (last) + "\r\n</KNOWNPLUGINS>\r\n";
        if (! PluginHost::getKnownPluginsFile().replaceWithData (text.data(), text.size()))
            std::abort();
        PluginHost host;
        host.loadKnownPlugins();
        if (contentOf (host.getKnownPlugins(), false) != wanted)
            std::abort();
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
    const auto before = contentOf (host.getKnownPlugins());
    if (! host.saveKnownPlugins())
        std::abort();
    PluginHost again;
    again.loadKnownPlugins();
    if (contentOf (again.getKnownPlugins()) != before)
        std::abort();

    expectRawNameReadAsTheListWritesIt (data, size);
    return 0;
}
