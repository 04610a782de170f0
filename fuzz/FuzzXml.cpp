// The XML reader of outside text (expat building juce::XmlElement trees). Whatever it accepts,
// JUCE's writer must write out as text that it reads back, and from then on writing and reading
// must give the same text again (the first round may turn a carriage return in a text into a
// line feed, as any XML reader does). Then the document as the host reads its plug-in lists (the
// known list, a scan child's reply, a chain): every "PLUGIN" in it read with its exact bytes put
// back, listed in the add menu, whose texts must be UTF-8 without control characters, and
// looked for among the built-in units and the known types.
#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginHost.h"
#include "host/XmlAttributeBytes.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    PluginHost* host = nullptr;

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
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // a private home before JUCE looks for one
    fuzzfolders::makePrivateHome ("xml");
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    host = new PluginHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto xml = untrusted::parseXml (data, size);
    if (xml == nullptr)
        return 0;

    auto again = untrusted::parseXml (xml->toString());
    if (again == nullptr)
        std::abort();
    const auto rewritten = again->toString();
    auto third = untrusted::parseXml (rewritten);
    if (third == nullptr || third->toString() != rewritten)
        std::abort();

    // the plug-ins it names, as the host reads them
    xmlbytes::restoreAttributes (*xml);
    std::vector<juce::PluginDescription> found;
    std::vector<const juce::XmlElement*> pending { xml.get() };
    while (! pending.empty() && found.size() < 64)
    {
        const auto* e = pending.back();
        pending.pop_back();
        juce::PluginDescription d;
        if (e->hasTagName ("PLUGIN") && d.loadFromXml (*e))
            found.push_back (d);
        for (auto* child : e->getChildIterator())
            pending.push_back (child);
    }

    auto& known = host->getKnownPlugins();
    known.clear();
    for (const auto& d : found)
        known.addType (d);
    std::map<int, juce::PluginDescription> ids;
    expectShown (host->buildPluginMenu (ids));
    for (const auto& d : found)
    {
        findBuiltinFx (d);
        findBestKnownMatch (*host, d);
    }
    return 0;
}
