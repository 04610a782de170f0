// Plug-in names and makers from outside, byte for byte whatever they are, on their way to the
// VST BOX: through the known list's file, a scan child's reply and a chain saved in a project,
// into the add menu and the panel's rows, each painted with the deck's look (in software, no
// display needed). What is shown is plain text; the descriptions keep their bytes, by which
// the plug-ins are found again.
#include <gtest/gtest.h>

#include "app/services/Settings.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/BuiltinFxFormat.h"
#include "host/FakePlugin.h"
#include "host/IdentifierBytes.h"
#include "host/KnownVst3.h"
#include "host/OopScanner.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "host/XmlAttributeBytes.h"
#include "host/ui/VstBoxComponent.h"
#include "host/ui/VstBoxSlotRow.h"
#include "platform/Utf8.h"
#include "project/ProjectJson.h"
#include "project/TapeProject.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Names as they may come back from their exact bytes, and as the VST BOX shows them.
    struct Hostile
    {
        const char* what;
        std::string bytes;
        std::string shown;
    };

    const Hostile hostileNames[] {
        { "cut short at the end", "Comp \xe2", "Comp \xef\xbf\xbd" },
        { "Latin-1", "R\xe9sum\xe9 Verb", "R\xef\xbf\xbdsum\xef\xbf\xbd Verb" },
        { "a lone Latin-1 letter", "\xc9", "\xef\xbf\xbd" },
        { "U+001C", "Tape\x1c" "Echo", "TapeEcho" },
        { "control characters", "\x01Limit\xc2\x85\x1e", "Limit" },
        { "stray continuation bytes", "\x80\xbfVerb", "\xef\xbf\xbd\xef\xbf\xbdVerb" },
        // a right-to-left override made "exe.evil" show as "live.exe"; isolates and marks turn
        // the order of what follows them around as well
        { "a right-to-left override", "\xe2\x80\xae" "exe.evil", "exe.evil" },
        { "isolates and marks", "\xe2\x81\xa7" "Tape\xe2\x80\x8f" " 2\xe2\x81\xa9\xd8\x9c", "Tape 2" },
        // letters written right to left beside ones written left to right
        { "N'Ko before a Latin letter", "\xdf\x9d" "c", "\xdf\x9d" "c" },
        { "Hebrew and Latin", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Verb 2", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Verb 2" },
    };

    juce::String ofBytes (const std::string& bytes) { return stringOfBytes (bytes); }

    // Well-formed UTF-8 without control characters, and without the controls and marks of
    // bidirectional text.
    bool isPlain (const juce::String& text)
    {
        const auto bytes = bytesOf (text);
        const auto* s = reinterpret_cast<const juce::uint8*> (bytes.data());
        for (size_t i = 0; i < bytes.size();)
        {
            const auto length = platform::utf8SequenceLength (s + i, bytes.size() - i);
            if (length == 0 || (length == 1 && (s[i] < 0x20 || s[i] == 0x7f)) || (length == 2 && s[i] == 0xc2 && s[i + 1] <= 0x9f))
                return false;
            const auto c = *juce::CharPointer_UTF8 (reinterpret_cast<const char*> (s + i));
            if ((c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c)
                return false;
            i += length;
        }
        return true;
    }

    // A plug-in type named and made by the bytes of one hostile name.
    juce::PluginDescription hostileType (const Hostile& h, int uid)
    {
        juce::PluginDescription d;
        d.name = ofBytes (h.bytes);
        d.manufacturerName = ofBytes (h.bytes);
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.fileOrIdentifier = "/plugins/" + juce::String (uid) + ".vst3";
        d.uniqueId = d.deprecatedUid = uid;
        return d;
    }

    // A plug-in that names itself (and its maker) so.
    struct SelfNamed : vzdtest::FakePlugin
    {
        explicit SelfNamed (const std::string& n) : FakePlugin (2, 2), name (n) {}
        void fillInPluginDescription (juce::PluginDescription& d) const override
        {
            d.name = ofBytes (name);
            d.manufacturerName = ofBytes (name);
            d.pluginFormatName = "VST3";
        }
        const juce::String getName() const override { return ofBytes (name); }
        std::string name;
    };

    struct Painted
    {
        juce::String maker, label;
    };

    // Every item of the menu painted as the deck's look paints it, one under the other (a
    // maker's sub-menu indented under the maker); the items of the sub-menus are returned with
    // their maker beside their label.
    std::vector<Painted> paintMenu (juce::LookAndFeel& laf, const juce::PopupMenu& menu, juce::Graphics& g,
                                    int& y, const juce::String& maker = {})
    {
        std::vector<Painted> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            {
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin ({ maker.isEmpty() ? 0 : 40, y });
                const juce::Rectangle<int> area (320, 24);
                if (item.isSectionHeader)
                    laf.drawPopupMenuSectionHeader (g, area, item.text);
                else
                    laf.drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, false, false,
                                           item.subMenu != nullptr, item.text, item.shortcutKeyDescription, nullptr, nullptr);
                y += 24;
            }
            if (item.isSectionHeader)
                continue;
            if (item.subMenu != nullptr)
                for (auto& sub : paintMenu (laf, *item.subMenu, g, y, item.text))
                    items.push_back (sub);
            else if (! item.isSeparator)
                items.push_back ({ maker, item.text });
        }
        return items;
    }

    void savePicture (const juce::Image& image, const juce::String& name)
    {
        const auto file = vzdtest::artifactDir().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }


    struct VstBoxNames : ::testing::Test
    {
        OrvoLookAndFeel laf;
        Settings settings;
        PluginHost host;
        TapeEngine engine { &host };

        void SetUp() override
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&laf);
            PluginHost::getKnownPluginsFile().deleteFile();
            engine.setTrackCount (2);
        }

        void TearDown() override
        {
            for (auto& t : engine.tracks)
                t->chain->clear();
            engine.masterChain->clear();
            PluginHost::getKnownPluginsFile().deleteFile();
            PluginHost::OopScanner::setChildExecutable ({});
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        // The add menu of a panel on this host, painted: each plug-in shown under its maker.
        std::vector<Painted> addMenuPainted (std::map<int, juce::PluginDescription>& ids, const juce::String& picture)
        {
            VstBoxComponent panel (engine, host, settings);
            juce::Image image (juce::Image::ARGB, 360, 24 * 48, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.fillAll (laf.findColour (juce::PopupMenu::backgroundColourId));
            int y = 0;
            const auto items = paintMenu (laf, panel.buildAddMenu(), g, y);
            savePicture (image.getClippedImage ({ 0, 0, 360, y }), picture);
            ids = panel.menuItems;
            return items;
        }

        // The panel on a track, painted with its rows.
        juce::StringArray rowsPainted (int track, const juce::String& picture, const juce::String& lastRowPicture = {})
        {
            VstBoxComponent panel (engine, host, settings);
            panel.setTarget (track);
            panel.setBounds (0, 0, 1100, 440);
            savePicture (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), picture);
            if (lastRowPicture.isNotEmpty() && ! panel.rows.isEmpty())
            {
                auto* last = panel.rows.getLast();
                savePicture (last->createComponentSnapshot (last->getLocalBounds(), true, 1.0f), lastRowPicture);
            }
            juce::StringArray shown;
            for (auto* row : panel.rows)
            {
                shown.add (row->nameLabel.getText());
                shown.add (row->detailLabel.getText());
                shown.add (row->getTooltip());
            }
            return shown;
        }
    };
}

TEST_F (VstBoxNames, NamesFromTheKnownListFileAndAScanReplyAreShownAsPlainText)
{
    std::vector<juce::PluginDescription> types;
    for (const auto& h : hostileNames)
        types.push_back (hostileType (h, 100 + (int) types.size()));

    enum Way { knownListFile, scanReply };
    for (auto way : { knownListFile, scanReply })
    {
        SCOPED_TRACE (way == knownListFile ? "plugins.xml" : "scan reply");
        host.getKnownPlugins().clear();

        if (way == knownListFile)
        {
            // written by a host as it writes its list, read at the next start
            PluginHost before;
            for (const auto& d : types)
                before.getKnownPlugins().addType (d);
            before.saveKnownPlugins();
            host.loadKnownPlugins();
        }
        else
        {
            // a scan child answers with these types, written by the child's own writer
            vzdtest::TempDir dir;
            juce::XmlElement list ("LIST");
            for (const auto& d : types)
                list.addChildElement (d.createXml().release());
            xmlbytes::protectAttributes (list);
            ASSERT_TRUE ((dir / "reply.xml").replaceWithText (list.toString()));

            PluginHost::OopScanner::setChildExecutable (juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/bin/scan_reply_worker"));
            juce::OwnedArray<juce::PluginDescription> found;
            std::atomic<bool> done { false };
            std::thread job ([&]
            {
                host.getKnownPlugins().scanAndAddFile ((dir / "reply.xml").getFullPathName(), false, found,
                                                      *host.getFormatManager().getFormat (0));
                done = true;
            });
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return done.load(); }, 60000));
            job.join();
            host.getScanner().releaseAllChildren();
        }
        ASSERT_EQ (host.getKnownPlugins().getNumTypes(), (int) types.size());

        std::map<int, juce::PluginDescription> ids;
        const auto painted = addMenuPainted (ids, way == knownListFile ? "vstbox-names-menu.png" : "vstbox-names-menu-scanned.png");
        for (size_t i = 0; i < std::size (hostileNames); ++i)
        {
            const auto& h = hostileNames[i];
            SCOPED_TRACE (h.what);
            const auto shown = juce::String::fromUTF8 (h.shown.data(), (int) h.shown.size());
            const auto item = std::find_if (painted.begin(), painted.end(), [&] (const Painted& p) { return p.label == shown; });
            ASSERT_NE (item, painted.end());
            EXPECT_EQ (item->maker, shown.trim());

            // the item stands for the type as it was, byte for byte
            const auto& d = types[i];
            const auto picked = std::find_if (ids.begin(), ids.end(), [&] (const auto& e) { return e.second.uniqueId == d.uniqueId; });
            ASSERT_NE (picked, ids.end());
            EXPECT_EQ (bytesOf (picked->second.name), h.bytes);
            EXPECT_EQ (bytesOf (picked->second.manufacturerName), h.bytes);
            EXPECT_EQ (picked->second.fileOrIdentifier, d.fileOrIdentifier);
        }
        for (const auto& p : painted)
            EXPECT_TRUE (isPlain (p.label) && isPlain (p.maker)) << bytesOf (p.maker) << " / " << bytesOf (p.label);
    }
}

TEST_F (VstBoxNames, ARealPluginListedUnderAnyMakerLoadsAndItsRowIsShownAsPlainText)
{
    // The real ZamComp in the known list's file under a maker of any bytes: the menu shows the
    // maker as plain text, and picking the plug-in loads it, found by its name and file.
    {
        PluginHost before;
        auto comp = vzdtest::addKnownVst3 (before, "ZamComp");
        ASSERT_TRUE (comp.name.isNotEmpty()) << "zam-plugins are not installed";
        before.getKnownPlugins().clear();
        comp.manufacturerName = ofBytes (hostileNames[0].bytes);
        before.getKnownPlugins().addType (comp);
        before.saveKnownPlugins();
    }
    host.loadKnownPlugins();

    std::map<int, juce::PluginDescription> ids;
    const auto painted = addMenuPainted (ids, "vstbox-names-menu-zamcomp.png");
    const auto item = std::find_if (painted.begin(), painted.end(), [] (const Painted& p) { return p.label == "ZamComp"; });
    ASSERT_NE (item, painted.end());
    EXPECT_EQ (bytesOf (item->maker), hostileNames[0].shown);

    VstBoxComponent panel (engine, host, settings);
    panel.buildAddMenu();
    for (const auto& [id, d] : panel.menuItems)
        if (d.name == "ZamComp")
            panel.loadPluginWithMessage (id);
    ASSERT_EQ (engine.tracks[0]->chain->getNumSlots(), 1);
    EXPECT_EQ (engine.tracks[0]->chain->getSlotName (0), "ZamComp");

    // Beside it, plug-ins that name themselves by those bytes: their rows show plain text.
    for (const auto& h : hostileNames)
        engine.tracks[0]->chain->addInstance (std::make_unique<SelfNamed> (h.bytes), -1);
    const auto shown = rowsPainted (0, "vstbox-names-rows.png");
    ASSERT_EQ (shown.size(), 3 * (1 + (int) std::size (hostileNames)));
    for (size_t i = 0; i < std::size (hostileNames); ++i)
    {
        const auto& h = hostileNames[i];
        SCOPED_TRACE (h.what);
        const auto plain = juce::String::fromUTF8 (h.shown.data(), (int) h.shown.size());
        const auto row = 3 * (int) (i + 1);
        EXPECT_EQ (shown[row], plain.toUpperCase());
        EXPECT_EQ (shown[row + 1], plain.toUpperCase() + juce::String::fromUTF8 ("  \xc2\xb7  VST3"));
        EXPECT_TRUE (shown[row + 2].startsWith (plain + juce::String::fromUTF8 ("  \xc2\xb7  latency")));
    }
    for (const auto& text : shown)
        EXPECT_TRUE (isPlain (text.replace ("\n", " "))) << bytesOf (text);
}

TEST_F (VstBoxNames, AChainInAProjectNamingPluginsByAnyBytesOpensAndIsShownAsPlainText)
{
    // A project whose track chain names its plug-ins by those bytes: built-in units named by
    // their identifiers (which decide), and one whose identifier names no unit and whose name
    // reads, by its characters, as "Gate" and a tab (Latin-1 "\xc9" at the end).
    auto gate = host.getBuiltinFormat()->getDescriptions()[1];
    juce::XmlElement chain ("chain");
    const auto addSlot = [&chain] (const juce::PluginDescription& d)
    {
        auto* slot = chain.createNewChildElement ("slot");
        slot->setAttribute ("bypassed", "0");
        slot->addChildElement (d.createXml().release());
        slot->createNewChildElement ("state");
    };
    for (const auto& h : hostileNames)
    {
        auto d = gate;
        d.name = d.manufacturerName = d.descriptiveName = d.category = ofBytes (h.bytes);
        addSlot (d);
    }
    auto notAUnit = gate;
    notAUnit.fileOrIdentifier = "orvotech://no-such-unit";
    notAUnit.name = ofBytes ("Gate\xc9");
    addSlot (notAUnit);
    xmlbytes::protectAttributes (chain);

    TapeProject project (engine, settings);
    auto document = toProjectJson (project);
    document["tracks"][1].getDynamicObject()->setProperty (
        "chain", chain.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    vzdtest::TempDir dir;
    ASSERT_TRUE (writeProjectJson (dir.dir, document));
    ASSERT_EQ (project.open (dir / "project.json"), "");

    // each built-in unit is back, known by its identifier; the one that is no unit is kept
    // unloaded, in its place
    auto& opened = *engine.tracks[1]->chain;
    ASSERT_EQ (opened.getNumSlots(), (int) std::size (hostileNames) + 1);
    for (int i = 0; i < opened.getNumSlots() - 1; ++i)
        EXPECT_EQ (opened.slots[(size_t) i]->description.fileOrIdentifier, gate.fileOrIdentifier);
    EXPECT_EQ (opened.getInstance (opened.getNumSlots() - 1), nullptr);
    EXPECT_EQ (opened.getUnloadedSlots().size(), 1u);

    const auto shown = rowsPainted (1, "vstbox-names-project.png", "vstbox-names-project-unloaded-row.png");
    ASSERT_EQ (shown.size(), 3 * opened.getNumSlots());
    for (const auto& text : shown)
        EXPECT_TRUE (isPlain (text.replace ("\n", " "))) << bytesOf (text);
    EXPECT_EQ (shown[0], "GATE");

    // the one that is no unit shows as saved, and as not loaded
    const int last = 3 * (opened.getNumSlots() - 1);
    EXPECT_EQ (shown[last], juce::String::fromUTF8 ("GATE\xef\xbf\xbd"));
    EXPECT_EQ (shown[last + 1], "NOT LOADED" + juce::String::fromUTF8 ("  \xc2\xb7  ") + shown[1]);
    EXPECT_TRUE (shown[last + 2].startsWith (juce::String::fromUTF8 ("Gate\xef\xbf\xbd  \xc2\xb7  not loaded ("))) << shown[last + 2];
}

TEST_F (VstBoxNames, AFileBeingScannedIsNamedAsPlainText)
{
    // The scan names the file it examines; a file's name is bytes (a bundle named in Latin-1,
    // one with a control character).
    VstBoxComponent panel (engine, host, settings);
    panel.setBounds (0, 0, 1100, 440);
    struct Case { std::string file; const char* shown; };
    const Case cases[] {
        { "/home/u/.vst3/Caf\xe9.vst3", "SCANNING 50%  \xc2\xb7  CAF\xef\xbf\xbd" },
        { "/home/u/.vst3/Tab\x1cStop \xe2.vst3", "SCANNING 50%  \xc2\xb7  TABSTOP \xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        panel.onScanProgress (0.5f, ofBytes (c.file));
        EXPECT_EQ (bytesOf (panel.statusLabel.getText()), c.shown);
        panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    }
}
