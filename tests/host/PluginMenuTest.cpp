#include "host/BuiltinFxFormat.h"
#include "host/PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
    juce::PluginDescription effect (const juce::String& name, const juce::String& maker, int uid,
                                    const juce::String& category = "Fx")
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "VST3";
        d.category = category;
        d.fileOrIdentifier = "/plugins/" + juce::String (uid) + ".vst3";
        d.uniqueId = uid;
        d.deprecatedUid = uid;
        return d;
    }

    struct Item
    {
        juce::String text;
        int id;
        bool enabled, header, separator;
        const juce::PopupMenu* sub;
    };

    std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& i = it.getItem();
            items.push_back ({ i.text, i.itemID, i.isEnabled, i.isSectionHeader, i.isSeparator, i.subMenu.get() });
        }
        return items;
    }

    juce::StringArray labelsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray labels;
        for (auto& i : itemsOf (menu))
            labels.add (i.text);
        return labels;
    }
}

TEST (PluginMenu, BuiltinsFirstAndPlaceholderWhenNothingElse)
{
    PluginHost host;
    // Instruments, excluded categories and built-ins in the known list add no maker group.
    auto synth = effect ("Pad", "Acme", 1);
    synth.isInstrument = true;
    host.getKnownPlugins().addType (synth);
    host.getKnownPlugins().addType (effect ("Noise", "Acme", 2, "generator"));
    host.getKnownPlugins().addType (effect ("Pan", "Acme", 3, "Panner"));
    host.getKnownPlugins().addType (host.getBuiltinFormat()->getDescriptions()[0]);

    std::map<int, juce::PluginDescription> idMap;
    idMap[7] = effect ("Old", "Acme", 9);
    const auto items = itemsOf (host.buildPluginMenu (idMap));

    ASSERT_EQ (items.size(), 18u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "ORVOTECH");
    for (int i = 0; i < numBuiltinFx; ++i)
    {
        EXPECT_EQ (items[(size_t) i + 1].id, 1000 + i);
        EXPECT_EQ (items[(size_t) i + 1].text, juce::String::fromUTF8 (builtinFxRegistry[i].name));
        EXPECT_TRUE (idMap[1000 + i].isDuplicateOf (makeBuiltinDescription (builtinFxRegistry[i])));
    }
    EXPECT_TRUE (items[16].separator);
    EXPECT_EQ (items[17].id, 1000999);
    EXPECT_FALSE (items[17].enabled);
    EXPECT_EQ (items[17].text, juce::String::fromUTF8 ("No other plug-ins found yet \xe2\x80\x94 press SCAN"));
    EXPECT_EQ (idMap.size(), 16u);   // 15 built-ins plus the caller's own entry
    EXPECT_EQ (idMap[7].name, "Old");
}

TEST (PluginMenu, EffectsGroupedByMakerInNaturalOrder)
{
    PluginHost host;
    auto& known = host.getKnownPlugins();
    known.addType (effect ("Delay 10", "  Maker 10 ", 10));
    known.addType (effect ("Delay 2", "maker 2", 11));
    known.addType (effect ("delay 1", "maker 2", 12));
    known.addType (effect ("EQ", "maker 2", 13));
    known.addType (effect ("eq ", "maker 2", 14));
    known.addType (effect ("EQ", "Maker 10", 15));
    known.addType (effect ("Thing", "   ", 16));

    std::map<int, juce::PluginDescription> idMap;
    const auto menu = host.buildPluginMenu (idMap);
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), 17u + 3u);

    EXPECT_EQ (items[17].text, "maker 2");
    EXPECT_EQ (items[18].text, "Maker 10");
    EXPECT_EQ (items[19].text, "Other");

    const auto maker2 = itemsOf (*items[17].sub);
    ASSERT_EQ (maker2.size(), 4u);
    EXPECT_EQ (maker2[0].text, "delay 1");
    EXPECT_EQ (maker2[1].text, "Delay 2");
    EXPECT_TRUE (labelsOf (*items[17].sub).contains ("EQ  (VST3)"));
    EXPECT_TRUE (labelsOf (*items[17].sub).contains ("eq   (VST3)"));

    // The same name under another maker is no duplicate.
    EXPECT_EQ (labelsOf (*items[18].sub), juce::StringArray ({ "Delay 10", "EQ" }));
    EXPECT_EQ (labelsOf (*items[19].sub), juce::StringArray ({ "Thing" }));

    // Ids continue after the built-ins in menu order and map to the full descriptions.
    int expectedId = 1015;
    for (auto index : { 17, 18, 19 })
        for (auto& sub : itemsOf (*items[(size_t) index].sub))
        {
            EXPECT_EQ (sub.id, expectedId);
            EXPECT_TRUE (sub.text.startsWith (idMap[expectedId].name));
            ++expectedId;
        }
    EXPECT_EQ (idMap.size(), 15u + 7u);
}

// A name that shows nothing once the menu's text drops what it hides (only direction controls,
// or invisible characters and white space) is shown by its file's name; a name with something to
// see beside them keeps it.
TEST (PluginMenu, ANameThatShowsNothingIsShownByItsFileName)
{
    struct Case { const char* bytes; const char* shown; };
    const Case cases[] = {
        { "\xe2\x80\xae\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f", "21.vst3" },   // U+202E U+202D U+2066 U+2069 U+200F
        { "\xd8\x9c\xe2\x80\x8e", "22.vst3" },                                         // U+061C U+200E
        { " \xe2\x80\x8b\xe2\x80\x8d\xef\xbb\xbf\xc2\xa0\xef\xb8\x8f ", "23.vst3" },  // ZWSP ZWJ BOM NBSP VS16
        { "", "24.vst3" },
        { "\xe2\x80\xae" "Delay", "Delay" },
        { "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d" },   // Hebrew letters show
    };

    PluginHost host;
    int uid = 21;
    for (const auto& c : cases)
        host.getKnownPlugins().addType (effect (juce::String::fromUTF8 (c.bytes), "Acme", uid++));

    std::map<int, juce::PluginDescription> idMap;
    const auto menu = host.buildPluginMenu (idMap);
    const auto items = itemsOf (menu);
    const auto acme = std::find_if (items.begin(), items.end(), [] (const Item& i) { return i.text == "Acme"; });
    ASSERT_NE (acme, items.end());
    const auto labels = labelsOf (*acme->sub);
    for (const auto& c : cases)
        EXPECT_TRUE (labels.contains (juce::String::fromUTF8 (c.shown))) << c.shown << " in " << labels.joinIntoString (" | ");
    EXPECT_EQ (labels.size(), (int) std::size (cases));
}

// A plugins.xml from elsewhere (another copy of the program, a hand edit) may name a plug-in's
// file by bytes that are not UTF-8. An effect whose name shows nothing is then shown by the last
// part of that path, taken from its bytes and made plain text; nothing reads the path as
// characters (which wrote past the text it made, as long as the bytes after a stray 0xF0).
TEST (PluginMenu, AFileNamedInBytesThatAreNotUtf8NamesItsEffect)
{
    struct File { const char* what; std::string bytes; const char* shown; };
    const File files[] = {
        { "Latin-1", "/v/Caf\xe9 Verb.vst3", "Caf\xef\xbf\xbd Verb.vst3" },
        { "a lone continuation byte", "/v/\x80Verb.vst3", "\xef\xbf\xbdVerb.vst3" },
        { "0xF0 before ASCII", "/v/Caf\xf0 D.vst3", "Caf\xef\xbf\xbd D.vst3" },
        { "0xE0 before ASCII", "/v/Caf\xe0 D.vst3", "Caf\xef\xbf\xbd D.vst3" },
        { "a folder in Latin-1", "/v\xf0/\xe0/Echo.vst3", "Echo.vst3" },
        { "0xF0 before a long name", "/v/\xf0" + std::string (4000, 'A') + ".vst3",
          nullptr },   // shown as U+FFFD and the rest
    };
    struct Name { const char* what; const char* attribute; };
    const Name names[] = {
        { "no name", "" },
        { "a blank name", " name=\"  \"" },
        { "direction controls only", " name=\"&#x202e;&#x202d;&#x2066;&#x2069;&#x200f;\"" },
    };

    int uid = 100;
    for (const auto& name : names)
    {
        for (const auto& file : files)
        {
            SCOPED_TRACE (juce::String (name.what) + ", " + file.what);
            const auto bytes = juce::Base64::toBase64 (file.bytes.data(), file.bytes.size());
            const auto xml = "<KNOWNPLUGINS><PLUGIN" + juce::String (name.attribute) + " format=\"VST3\" category=\"Fx\""
                             " manufacturer=\"Acme\" uniqueId=\"" + juce::String::toHexString (uid) + "\""
                             " deprecatedUid=\"" + juce::String::toHexString (uid) + "\" file.bytes=\"" + bytes + "\"/></KNOWNPLUGINS>";
            ++uid;
            const auto known = PluginHost::getKnownPluginsFile();
            known.getParentDirectory().createDirectory();
            ASSERT_TRUE (known.replaceWithText (xml));

            PluginHost host;
            host.loadKnownPlugins();
            ASSERT_EQ (host.getKnownPlugins().getNumTypes(), 1);
            ASSERT_EQ (std::string (host.getKnownPlugins().getTypes()[0].fileOrIdentifier.toRawUTF8()), file.bytes);

            std::map<int, juce::PluginDescription> idMap;
            const auto menu = host.buildPluginMenu (idMap);
            const auto items = itemsOf (menu);
            ASSERT_EQ (items.size(), 18u);
            EXPECT_EQ (items[17].text, "Acme");
            ASSERT_NE (items[17].sub, nullptr);
            const auto labels = labelsOf (*items[17].sub);
            ASSERT_EQ (labels.size(), 1);
            const auto shown = file.shown != nullptr ? juce::String::fromUTF8 (file.shown)
                                                     : juce::String::fromUTF8 ("\xef\xbf\xbd") + juce::String::repeatedString ("A", 4000) + ".vst3";
            EXPECT_EQ (labels[0], shown);
            // the description keeps its bytes, by which the plug-in is found again
            EXPECT_EQ (std::string (idMap[1015].fileOrIdentifier.toRawUTF8()), file.bytes);
            known.deleteFile();
        }
    }
}

TEST (PluginMenu, BestKnownMatch)
{
    PluginHost host;
    auto& known = host.getKnownPlugins();
    auto comp = effect ("Comp", "Acme", 100);
    auto compMoved = effect ("Comp", "Acme", 100);
    compMoved.fileOrIdentifier = "/elsewhere/Comp.vst3";
    compMoved.deprecatedUid = 555;
    auto verbOtherFormat = effect ("Verb", "Acme", 200);
    verbOtherFormat.pluginFormatName = "AudioUnit";
    auto verb = effect ("Verb", "Acme", 201);
    // The list puts each new type first: it ends up as compMoved, comp, verbOtherFormat, verb.
    known.addType (verb);
    known.addType (verbOtherFormat);
    known.addType (comp);
    known.addType (compMoved);
    ASSERT_EQ (known.getTypes()[0].fileOrIdentifier, compMoved.fileOrIdentifier);

    // Same file and ids wins over an earlier entry with one id in common.
    EXPECT_EQ (findBestKnownMatch (host, comp).fileOrIdentifier, comp.fileOrIdentifier);

    // One id in the same format.
    auto byId = effect ("Renamed", "Someone", 100);
    byId.fileOrIdentifier = "/gone.vst3";
    byId.deprecatedUid = 0;
    EXPECT_EQ (findBestKnownMatch (host, byId).fileOrIdentifier, compMoved.fileOrIdentifier);

    // Ids both 0, file gone: by name and maker, preferring the same format.
    auto byName = effect ("VERB", "acme", 0);
    byName.fileOrIdentifier = "/gone.vst3";
    EXPECT_EQ (findBestKnownMatch (host, byName).uniqueId, 201);
    byName.pluginFormatName = "LV2";
    EXPECT_EQ (findBestKnownMatch (host, byName).uniqueId, 200);

    // Nothing matches: wanted unchanged.
    auto nothing = effect ("Nope", "Nobody", 0);
    nothing.fileOrIdentifier = "/gone.vst3";
    EXPECT_TRUE (findBestKnownMatch (host, nothing).isDuplicateOf (nothing));
    EXPECT_EQ (findBestKnownMatch (host, nothing).name, "Nope");

    PluginHost empty;
    EXPECT_EQ (findBestKnownMatch (empty, comp).fileOrIdentifier, comp.fileOrIdentifier);
}
