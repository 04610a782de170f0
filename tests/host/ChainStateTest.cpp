#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/IdentifierBytes.h"
#include "host/PluginChain.h"
#include "host/LoadingDepth.h"
#include "host/PluginHost.h"
#include "FakePlugin.h"
#include "KnownVst3.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
    struct ChainStateFixture : ::testing::Test
    {
        PluginHost host;
        juce::PluginDescription eq, comp, maxi;

        void SetUp() override
        {
            eq = vzdtest::addKnownVst3 (host, "ZamEQ2");
            comp = vzdtest::addKnownVst3 (host, "ZamComp");
            maxi = vzdtest::addKnownVst3 (host, "ZaMaximX2");
            ASSERT_TRUE (eq.name.isNotEmpty() && comp.name.isNotEmpty() && maxi.name.isNotEmpty());
        }

        std::vector<juce::String> names (const PluginChain& chain) const
        {
            std::vector<juce::String> out;
            for (auto& s : chain.slots) out.push_back (s->description.name);
            return out;
        }

        // One saved slot written by hand.
        static juce::String slotXml (const juce::PluginDescription& d, const juce::String& state,
                                     const char* slotTag = "slot", const char* stateTag = "state")
        {
            auto plugin = d.createXml();
            return juce::String ("<") + slotTag + " bypassed=\"0\">"
                 + plugin->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                 + "<" + stateTag + ">" + state + "</" + stateTag + "></" + slotTag + ">";
        }
    };
}

TEST_F (ChainStateFixture, ThreeRealPluginsSurviveTheRoundTrip)
{
    PluginChain source (&host);
    for (auto* d : { &eq, &comp, &maxi })
        ASSERT_EQ (source.load (*d), "");
    for (int i = 0; i < 3; ++i)
        vzdtest::moveParameters (*source.getInstance (i), 0.11f + 0.2f * (float) i);
    source.setBypassed (1, true);
    // VST3 parameter changes reach the processor (and its saved state) with the next block
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    source.setBypassed (1, false);
    source.process (block);
    source.setBypassed (1, true);

    auto xml = source.createXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "chain");
    EXPECT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("bypassed"), "1");

    PluginChain restored (&host);
    int changes = 0;
    restored.onChainChanged = [&] { ++changes; };
    restored.restoreFromXml (*xml);

    EXPECT_EQ (changes, 1);
    ASSERT_EQ (names (restored), names (source));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (restored.isBypassed (i), i == 1);
        const auto want = vzdtest::stateParameters (*source.getInstance (i));
        const auto got = vzdtest::stateParameters (*restored.getInstance (i));
        ASSERT_FALSE (want.empty());
        ASSERT_EQ (got.size(), want.size());
        for (size_t p = 0; p < want.size(); ++p)
            EXPECT_NEAR (got[p], want[p], 1e-4f) << source.getSlotName (i) << " parameter " << p;
    }
    EXPECT_EQ (restored.totalLatency.load(), 480);
}

TEST_F (ChainStateFixture, ReaderAcceptsOtherCasesAndSkipsWhatItCannotRead)
{
    // an unknown tag, a slot without PLUGIN, a broken PLUGIN, bad base64, a capitalised slot with
    // an empty state: the two readable slots load with their default state, in order
    const auto text = "<chain><junk/><slot><state>AAAA</state></slot><slot><PLUGIN/></slot>"
                    + slotXml (eq, "%%not base64%%") + slotXml (comp, "", "SLOT", "State") + "</chain>";
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);

    PluginChain chain (&host);
    ASSERT_EQ (chain.load (maxi), "");
    int changes = 0;
    chain.onChainChanged = [&] { ++changes; };
    chain.restoreFromXml (*xml);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { eq.name, comp.name }));

    // an empty chain element clears the chain, one callback
    chain.restoreFromXml (juce::XmlElement ("chain"));
    EXPECT_EQ (chain.getNumSlots(), 0);
    EXPECT_EQ (changes, 2);

    // nothing changes while another creation waits
    chain.restoreFromXml (*xml);
    ++loadingDepth;
    chain.restoreFromXml (juce::XmlElement ("chain"));
    --loadingDepth;
    EXPECT_EQ (chain.getNumSlots(), 2);
}

TEST_F (ChainStateFixture, SavedStateLoadsOnlyKnownUnskippedPlugins)
{
    PluginChain source (&host);
    ASSERT_EQ (source.load (eq), "");
    ASSERT_EQ (source.load (comp), "");
    auto xml = source.createXml();

    // The slots of plug-ins that are not loaded, as the chain keeps them: where each stands,
    // its name and why it was not made.
    const auto unloaded = [] (const PluginChain& c)
    {
        std::vector<std::pair<int, juce::String>> all;
        for (const auto& u : c.getUnloadedSlots())
        {
            EXPECT_EQ (c.getInstance (u.index), nullptr);
            all.push_back ({ u.index, u.name + ": " + u.why });
        }
        return all;
    };

    // a saved chain naming a file the host never scanned loads nothing from it: the slot stays,
    // unloaded, in its place
    auto planted = eq;
    planted.fileOrIdentifier = "/tmp/elsewhere/Planted.vst3";
    planted.name = "Planted";
    planted.manufacturerName = "Nobody";
    planted.uniqueId = 12345;
    planted.deprecatedUid = 678;
    auto foreign = juce::parseXML ("<chain>" + slotXml (planted, "") + slotXml (comp, "") + "</chain>");
    PluginChain chain (&host);
    chain.restoreFromXml (*foreign);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { "Planted", comp.name }));
    EXPECT_EQ (unloaded (chain), (std::vector<std::pair<int, juce::String>> { { 0, "Planted: not among the scanned plug-ins" } }));
    EXPECT_NE (chain.getInstance (1), nullptr);

    // a skipped file is not loaded from saved state (its best match is itself)
    host.getKnownPlugins().addToBlacklist (eq.fileOrIdentifier);
    chain.restoreFromXml (*xml);
    EXPECT_EQ (names (chain), (std::vector<juce::String> { eq.name, comp.name }));
    EXPECT_EQ (unloaded (chain), (std::vector<std::pair<int, juce::String>> { { 0, eq.name + ": SCAN skipped its file" } }));
    host.getKnownPlugins().removeFromBlacklist (eq.fileOrIdentifier);

    // an older version of a known plug-in (other file, same name and maker) loads its match
    auto older = eq;
    older.fileOrIdentifier = "/gone/old/ZamEQ2.vst3";
    older.uniqueId = 1;
    older.deprecatedUid = 2;
    auto moved = juce::parseXML ("<chain>" + slotXml (older, "") + "</chain>");
    chain.restoreFromXml (*moved);
    ASSERT_EQ (chain.getNumSlots(), 1);
    EXPECT_EQ (chain.slots[0]->description.fileOrIdentifier, source.slots[0]->description.fileOrIdentifier);

    // with no host nothing external loads
    PluginChain orphan (nullptr);
    orphan.restoreFromXml (*xml);
    EXPECT_EQ (unloaded (orphan).size(), 2u);
    EXPECT_EQ (orphan.totalLatency.load(), 0);
    EXPECT_EQ (orphan.load (eq), "Could not load " + eq.name);
}

TEST_F (ChainStateFixture, ParameterChangesMadeWithoutAnyAudioAreSaved)
{
    // As an editor does it, on a chain that has processed nothing since (a track without
    // signal, the transport stopped): the saved state must hold the new values.
    PluginChain source (&host);
    ASSERT_EQ (source.load (comp), "");
    ASSERT_EQ (source.load (maxi), "");
    for (int i = 0; i < 2; ++i)
        vzdtest::moveParameters (*source.getInstance (i), 0.31f + 0.23f * (float) i);

    auto xml = source.createXml();
    ASSERT_NE (xml, nullptr);
    PluginChain restored (&host);
    restored.restoreFromXml (*xml);
    ASSERT_EQ (names (restored), names (source));

    for (int i = 0; i < 2; ++i)
    {
        const auto want = vzdtest::stateParameters (*source.getInstance (i));
        const auto got = vzdtest::stateParameters (*restored.getInstance (i));
        ASSERT_FALSE (want.empty());
        ASSERT_EQ (got.size(), want.size());
        for (size_t p = 0; p < want.size(); ++p)
            EXPECT_NEAR (got[p], want[p], 1e-4f) << source.getSlotName (i) << " parameter " << p;
    }

    // and the reloaded chain sounds like the one that was saved
    const auto render = [] (PluginChain& chain)
    {
        juce::AudioBuffer<float> take (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (ch, i, 0.9f * std::sin (0.031f * (float) i) * (i % 9600 < 4800 ? 1.0f : 0.1f));
        chain.renderOffline (take, 48000.0);
        return take;
    };
    const auto a = render (source);
    const auto b = render (restored);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_LT (worst, 1e-4f);
}


namespace
{
    // A chain as the project stores it: its XML as one line of text, read back by the strict
    // reader that reads the project.
    std::unique_ptr<juce::XmlElement> storedAndReadBack (const PluginChain& chain, juce::String& text)
    {
        text = chain.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        juce::String error;
        auto reread = untrusted::parseXml (text, &error);
        EXPECT_NE (reread, nullptr) << error;
        return reread;
    }

    juce::String ofBytes (const std::string& bytes) { return stringOfBytes (bytes); }
}

TEST_F (ChainStateFixture, RealPluginsInFoldersXmlCannotNameComeBackFromTheStoredText)
{
    // A real plug-in copied into a folder whose name XML cannot hold as it is: a control
    // character, the noncharacter U+FFFE, Latin-1 bytes (no UTF-8 at all; "\xab" and "\xbb" are
    // the guillemets). Beside it an ordinary plug-in from the system's folder. A path that is not
    // UTF-8 is never handed to the plug-in host, which reads it as characters: such a plug-in is
    // refused with the reason.
    struct Case { const char* label; std::string folder; bool loads; };
    for (const auto& c : { Case { "control character", "Tab\x01Stop", true },
                           Case { "noncharacter", "Plug-ins \xef\xbf\xbe" "Alt", true },
                           Case { "latin-1", "Plug-ins \xab" "Alt\xbb", false } })
    {
        SCOPED_TRACE (c.label);
        vzdtest::TempDir dir;
        const auto gate = vzdtest::addKnownVst3Copy (host, "ZamGate", dir.dir, c.folder);
        const auto bundle = bytesOf (dir.dir.getFullPathName()) + "/" + c.folder + "/ZamGate.vst3";
        ASSERT_EQ (bytesOf (gate.fileOrIdentifier), bundle);

        PluginChain source (&host);
        if (! c.loads)
        {
            EXPECT_EQ (source.load (gate), "The plug-in \"ZamGate\" cannot be loaded: its file, format or name is not UTF-8 text");
            EXPECT_EQ (source.getNumSlots(), 0);
            host.getKnownPlugins().removeType (gate);
            continue;
        }
        ASSERT_EQ (source.load (gate), "");
        ASSERT_EQ (source.load (eq), "");
        // the slot names the plug-in's library inside that bundle
        const auto& loaded = source.slots[0]->description;
        ASSERT_EQ (bytesOf (loaded.fileOrIdentifier).rfind (bundle + "/", 0), 0u) << bytesOf (loaded.fileOrIdentifier);
        for (int i = 0; i < 2; ++i)
            vzdtest::moveParameters (*source.getInstance (i), 0.23f + 0.3f * (float) i);
        source.setBypassed (0, true);

        juce::String text;
        const auto reread = storedAndReadBack (source, text);
        ASSERT_NE (reread, nullptr);
        ASSERT_EQ (reread->getNumChildElements(), 2);

        // what was written reads back byte for byte
        juce::PluginDescription stored;
        ASSERT_TRUE (PluginChain::readSlotDescription (*reread->getChildElement (0), stored));
        EXPECT_EQ (bytesOf (stored.fileOrIdentifier), bytesOf (loaded.fileOrIdentifier));
        EXPECT_TRUE (stored.isDuplicateOf (loaded));
        EXPECT_EQ (stored.createXml()->toString(), loaded.createXml()->toString());

        // the ordinary slot is written as the framework writes it
        const auto* ordinary = reread->getChildElement (1)->getChildByName ("PLUGIN");
        ASSERT_NE (ordinary, nullptr);
        EXPECT_EQ (ordinary->toString(), source.slots[1]->description.createXml()->toString());

        // and the chain comes back: that copy, its settings, the bypass flags
        PluginChain restored (&host);
        restored.restoreFromXml (*reread);
        ASSERT_EQ (restored.getNumSlots(), 2);
        EXPECT_EQ (bytesOf (restored.slots[0]->description.fileOrIdentifier), bytesOf (loaded.fileOrIdentifier));
        EXPECT_EQ (restored.slots[1]->description.fileOrIdentifier, source.slots[1]->description.fileOrIdentifier);
        EXPECT_TRUE (restored.isBypassed (0));
        EXPECT_FALSE (restored.isBypassed (1));
        for (int i = 0; i < 2; ++i)
        {
            const auto want = vzdtest::stateParameters (*source.getInstance (i));
            const auto got = vzdtest::stateParameters (*restored.getInstance (i));
            ASSERT_FALSE (want.empty());
            ASSERT_EQ (got.size(), want.size());
            for (size_t p = 0; p < want.size(); ++p)
                EXPECT_NEAR (got[p], want[p], 1e-4f) << source.getSlotName (i) << " parameter " << p;
        }
        host.getKnownPlugins().removeType (gate);
    }
}

TEST_F (ChainStateFixture, DescriptionsAreStoredAsTheirBytesAndOrdinaryOnesAsBefore)
{
    // Plug-in files and names of every kind, on a slot of its own. JUCE's VST3 host cannot load
    // a plug-in from a path holding a Latin-1 letter such as "\xe9" (it finds the library inside
    // the bundle by counting characters, which such bytes throw off), but a saved chain may
    // still name one. "escape" names the UTF-8 bytes of a surrogate, which XML cannot hold.
    struct Case { const char* label; std::string file, name; bool ordinary; };
    const Case cases[] {
        { "ascii",               "/usr/lib/vst3/Comp.vst3",                     "Comp",                   true },
        { "utf-8",               "/home/Caf\xc3\xa9/\xf0\x9d\x84\x9e Verb.vst3", "Verb \xe2\x80\x94 Hall", true },
        { "tab and line feed",   "/plug-ins/Tab\tLine\n.vst3",                  "Two\r\nLines",           true },
        { "latin-1",             "/home/Caf\xe9/Delay.vst3",                    "Delay",                  false },
        { "latin-1 lone bytes",  "/plug-ins/\xab" "Alt\xbb/Gate.vst3",           "Gate",                   false },
        { "control characters",  "/plug-ins/Tab\x01Stop/Comp.vst3",              "Odd\x1b[1mName\x7f\x02", false },
        { "escape",              "/plug-ins/Caf\xed\xb3\xa9.vst3",               "U+FFFE \xef\xbf\xbe",    false },
        // JUCE reads it as empty, and so took the empty descriptive name for the same
        { "latin-1 first",       "/plug-ins/Carte.vst3",                       "\xc0 la Carte",          false },
    };

    PluginChain chain (nullptr);
    for (const auto& c : cases)
    {
        chain.addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2), -1);
        auto& d = chain.slots.back()->description;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = ofBytes (c.file);
        d.name = ofBytes (c.name);
        d.manufacturerName = ofBytes ("Acme " + c.name);
        d.uniqueId = 1234;
    }

    juce::String text;
    const auto reread = storedAndReadBack (chain, text);
    ASSERT_NE (reread, nullptr);
    ASSERT_EQ (reread->getNumChildElements(), (int) std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.label);
        const auto& saved = chain.slots[i]->description;
        juce::PluginDescription stored;
        ASSERT_TRUE (PluginChain::readSlotDescription (*reread->getChildElement ((int) i), stored));
        EXPECT_EQ (bytesOf (stored.fileOrIdentifier), c.file);
        EXPECT_EQ (bytesOf (stored.name), c.name);
        EXPECT_EQ (bytesOf (stored.descriptiveName), bytesOf (saved.descriptiveName));
        EXPECT_EQ (bytesOf (stored.manufacturerName), "Acme " + c.name);
        EXPECT_EQ (stored.uniqueId, 1234);

        // an ordinary slot is written exactly as the framework writes the description
        const auto plugin = saved.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        EXPECT_EQ (text.contains (plugin), c.ordinary);
    }

    // a chain of ordinary slots only is written byte for byte as before
    PluginChain plain (nullptr);
    juce::String plainBefore = "<chain>";
    for (size_t i = 0; i < std::size (cases); ++i)
        if (cases[i].ordinary)
        {
            plain.addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2), -1);
            plain.slots.back()->description = chain.slots[i]->description;
            plainBefore += "<slot bypassed=\"0\">"
                         + chain.slots[i]->description.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                         + "<state></state></slot>";
        }
    plainBefore += "</chain>";
    EXPECT_EQ (plain.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), plainBefore);
}

TEST_F (ChainStateFixture, ASavedPluginComesBackFromTheFileItWasSavedFrom)
{
    // ZamComp in the system's folder and a copy in the user's own VST3 folder (HOME is this
    // process's own folder): one plug-in, the same ids, two files. The list names each bundle;
    // a slot names the library inside the bundle its plug-in was loaded from.
    const juce::File home (juce::String (vzdtest::privateHome()));
    struct Removed { juce::File folder; ~Removed() { folder.deleteRecursively(); } } userFolder { home.getChildFile (".vst3") };
    const auto copy = vzdtest::addKnownVst3Copy (host, "ZamComp", home, ".vst3");
    ASSERT_EQ (copy.fileOrIdentifier, userFolder.folder.getChildFile ("ZamComp.vst3").getFullPathName());
    ASSERT_EQ (copy.uniqueId, comp.uniqueId);

    const juce::PluginDescription* const both[] { &comp, &copy };
    const auto bundleOf = [&] (const PluginChain& chain, int slot) -> juce::String
    {
        const auto& file = chain.slots[(size_t) slot]->description.fileOrIdentifier;
        for (const auto* bundle : both)
            if (file.startsWith (bundle->fileOrIdentifier + "/"))
                return bundle->fileOrIdentifier;
        return file;
    };

    // Saved from either file, with either one first in the list, a chain comes back from that
    // file, and a slot moved to another chain takes that file along.
    for (int order = 0; order < 2; ++order)
    {
        if (order == 1)
        {
            host.getKnownPlugins().removeType (comp);
            host.getKnownPlugins().addType (comp);   // each new type goes first
        }
        for (const auto* from : both)
        {
            SCOPED_TRACE ("order " + std::to_string (order) + ", saved from " + from->fileOrIdentifier.toStdString());
            PluginChain saved (&host);
            ASSERT_EQ (saved.load (*from), "");
            ASSERT_EQ (bundleOf (saved, 0), from->fileOrIdentifier);

            juce::String text;
            const auto reread = storedAndReadBack (saved, text);
            ASSERT_NE (reread, nullptr);
            PluginChain restored (&host);
            restored.restoreFromXml (*reread);
            ASSERT_EQ (restored.getNumSlots(), 1);
            EXPECT_EQ (bundleOf (restored, 0), from->fileOrIdentifier);

            PluginChain other (&host);
            ASSERT_TRUE (restored.moveSlotTo (0, other).moved);
            EXPECT_EQ (bundleOf (other, 0), from->fileOrIdentifier);
        }
    }

    // The copy deleted since (the list still names it until it is scanned again): a chain saved
    // from it comes back with the system's ZamComp.
    juce::String text;
    std::unique_ptr<juce::XmlElement> reread;
    {
        PluginChain saved (&host);
        ASSERT_EQ (saved.load (copy), "");
        reread = storedAndReadBack (saved, text);
        ASSERT_NE (reread, nullptr);
    }
    for (int order = 0; order < 2; ++order)
    {
        SCOPED_TRACE ("the copy gone, order " + std::to_string (order));
        ASSERT_TRUE (userFolder.folder.deleteRecursively());
        host.getKnownPlugins().removeType (order == 0 ? copy : comp);
        host.getKnownPlugins().addType (order == 0 ? copy : comp);
        PluginChain restored (&host);
        restored.restoreFromXml (*reread);
        ASSERT_EQ (restored.getNumSlots(), 1);
        EXPECT_EQ (bundleOf (restored, 0), comp.fileOrIdentifier);
    }
}

namespace
{
    // What a move must keep or carry: each slot's plug-in, bypass flag and settings.
    struct SlotPicture
    {
        juce::String name;
        bool bypassed;
        std::vector<float> settings;
    };

    std::vector<SlotPicture> pictureOf (PluginChain& chain)
    {
        std::vector<SlotPicture> out;
        for (int i = 0; i < chain.getNumSlots(); ++i)
            out.push_back ({ chain.getSlotName (i), chain.isBypassed (i), vzdtest::stateParameters (*chain.getInstance (i)) });
        return out;
    }

    void expectSameSlot (const SlotPicture& got, const SlotPicture& want, const std::string& where)
    {
        EXPECT_EQ (got.name, want.name) << where;
        EXPECT_EQ (got.bypassed, want.bypassed) << where;
        ASSERT_EQ (got.settings.size(), want.settings.size()) << where;
        for (size_t p = 0; p < want.settings.size(); ++p)
            EXPECT_NEAR (got.settings[p], want.settings[p], 1e-4f) << where << " parameter " << p;
    }

    void expectSameChain (PluginChain& chain, const std::vector<SlotPicture>& want, const std::string& where)
    {
        const auto got = pictureOf (chain);
        ASSERT_EQ (got.size(), want.size()) << where;
        for (size_t i = 0; i < want.size(); ++i)
            expectSameSlot (got[i], want[i], where + " slot " + std::to_string (i));
    }
}

TEST_F (ChainStateFixture, MovingASlotCarriesItsPluginSettingsAndBypassToTheEndOfAnotherChain)
{
    auto gate = host.getBuiltinFormat()->getDescriptions()[1];
    ASSERT_EQ (gate.pluginFormatName, "Internal");

    struct Case { const char* what; int from; bool bypass; };
    const Case cases[] = {
        { "a bypassed VST3 plug-in from the middle", 1, true },
        { "a built-in unit from the front", 0, false },
        { "a VST3 plug-in from the end", 2, false },
    };

    for (const auto& c : cases)
    {
        PluginChain source (&host), destination (&host);
        for (auto* d : { &gate, &comp, &eq })
            ASSERT_EQ (source.load (*d), "");
        for (int i = 0; i < 3; ++i)
            vzdtest::moveParameters (*source.getInstance (i), 0.13f + 0.21f * (float) i);
        source.setBypassed (c.from, c.bypass);
        ASSERT_EQ (destination.load (maxi), "");
        int sourceChanges = 0, destinationChanges = 0;
        source.onChainChanged = [&] { ++sourceChanges; };
        destination.onChainChanged = [&] { ++destinationChanges; };

        auto before = pictureOf (source);
        const auto moving = before[(size_t) c.from];
        ASSERT_FALSE (moving.settings.empty()) << c.what;
        const auto destinationBefore = pictureOf (destination);
        before.erase (before.begin() + c.from);

        const auto move = source.moveSlotTo (c.from, destination);

        EXPECT_TRUE (move.moved) << c.what;
        EXPECT_EQ (move.error, "") << c.what;
        EXPECT_EQ (move.name, moving.name) << c.what;
        expectSameChain (source, before, c.what);
        ASSERT_EQ (destination.getNumSlots(), 2) << c.what;
        expectSameSlot (pictureOf (destination)[0], destinationBefore[0], c.what);
        expectSameSlot (pictureOf (destination)[1], moving, c.what);
        EXPECT_EQ (sourceChanges, 1) << c.what;
        EXPECT_GE (destinationChanges, 1) << c.what;
        // the destination's latency follows what it now holds
        EXPECT_EQ (destination.totalLatency.load(), destination.updateLatency()) << c.what;
    }
}

TEST_F (ChainStateFixture, ASlotThatCannotMoveLeavesBothChainsAsTheyWere)
{
    auto gate = host.getBuiltinFormat()->getDescriptions()[1];

    PluginChain source (&host), destination (&host);
    ASSERT_EQ (source.load (eq), "");
    ASSERT_EQ (source.load (gate), "");
    // a slot whose plug-in file is gone: it cannot be created anywhere else
    source.addInstance (std::make_unique<vzdtest::FakePlugin> (2, 2), -1);
    source.slots[2]->description.pluginFormatName = "VST3";
    source.slots[2]->description.fileOrIdentifier = "/nonexistent/Fake.vst3";
    vzdtest::moveParameters (*source.getInstance (0), 0.37f);
    vzdtest::moveParameters (*source.getInstance (1), 0.59f);
    source.setBypassed (1, true);
    ASSERT_EQ (destination.load (comp), "");

    const auto sourceBefore = pictureOf (source);
    const auto destinationBefore = pictureOf (destination);

    struct Case { const char* what; int from; int loading; bool failed; };
    const Case cases[] = {
        { "a plug-in that cannot be created there", 2, 0, true },
        { "while another plug-in loads", 0, 1, true },
        { "a slot that does not exist", 3, 0, false },
        { "a negative index", -1, 0, false },
    };

    for (const auto& c : cases)
    {
        loadingDepth += c.loading;
        const auto move = source.moveSlotTo (c.from, destination);
        loadingDepth -= c.loading;

        EXPECT_FALSE (move.moved) << c.what;
        EXPECT_EQ (move.error.isNotEmpty(), c.failed) << c.what << ": " << move.error;
        expectSameChain (source, sourceBefore, std::string ("source, ") + c.what);
        expectSameChain (destination, destinationBefore, std::string ("destination, ") + c.what);
    }

    // A caller that stops the move once the plug-in is created keeps the slot where it was; the
    // plug-in created by then stays in the destination with its default settings.
    int asked = 0;
    const auto stopped = source.moveSlotTo (0, destination, [&] { ++asked; return false; });
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (stopped.moved);
    EXPECT_EQ (stopped.error, "");
    expectSameChain (source, sourceBefore, "source, stopped");
    ASSERT_EQ (destination.getNumSlots(), 2);
    EXPECT_EQ (destination.getSlotName (1), eq.name);
    EXPECT_FALSE (destination.isBypassed (1));
}

// A saved chain whose plug-ins are not all among those the host knows (its list is a cache, and
// may have lost them): each such slot stays as it was saved, in its place, and is written back
// byte for byte; it makes no sound and adds no latency; it may be bypassed, moved to another chain
// or removed as any slot; and a host that knows the plug-in again makes it from what was written,
// with its settings.
TEST_F (ChainStateFixture, ASlotWhosePluginCannotBeMadeIsKeptAsItWasSaved)
{
    const auto text = [] (const juce::XmlElement& e)
    {
        return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    };

    PluginChain source (&host);
    for (auto* d : { &eq, &comp, &maxi })
        ASSERT_EQ (source.load (*d), "");
    vzdtest::moveParameters (*source.getInstance (1), 0.37f);
    source.setBypassed (2, true);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    source.process (silence);   // the settings reach the processor's state
    const auto saved = source.createXml();
    const auto compSettings = vzdtest::stateParameters (*source.getInstance (1));

    PluginHost onlyEq;
    ASSERT_TRUE (vzdtest::addKnownVst3 (onlyEq, "ZamEQ2").name.isNotEmpty());
    PluginChain chain (&onlyEq), eqAlone (&onlyEq);
    for (auto* c : { &chain, &eqAlone })
        c->prepare (48000, 512);
    chain.restoreFromXml (*saved);
    eqAlone.restoreFromXml (*juce::parseXML ("<chain>" + text (*saved->getChildElement (0)) + "</chain>"));

    ASSERT_EQ (chain.getNumSlots(), 3);
    EXPECT_NE (chain.getInstance (0), nullptr);
    std::vector<int> unloaded;
    for (const auto& u : chain.getUnloadedSlots())
        unloaded.push_back (u.index);
    EXPECT_EQ (unloaded, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (names (chain), names (source));
    EXPECT_TRUE (chain.isBypassed (2));
    EXPECT_EQ (chain.totalLatency.load(), 0);   // not ZaMaximX2's 480 samples

    const auto written = chain.createXml();
    ASSERT_EQ (written->getNumChildElements(), 3);
    for (int i : { 1, 2 })
        EXPECT_EQ (text (*written->getChildElement (i)), text (*saved->getChildElement (i))) << i;

    // what sounds is ZamEQ2 alone
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    for (int round = 0; round < 4; ++round)
    {
        for (int k = 0; k < 512; ++k)
            for (int ch = 0; ch < 2; ++ch)
                a.setSample (ch, k, 0.3f * std::sin ((float) (round * 512 + k) * 0.07f));
        b.makeCopyOf (a);
        chain.process (a);
        eqAlone.process (b);
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (a.getSample (0, k), b.getSample (0, k)) << k;
    }

    // bypassing one is written, and nothing else of it changes
    chain.setBypassed (1, true);
    juce::XmlElement bypassed (*saved->getChildElement (1));
    bypassed.setAttribute ("bypassed", "1");
    EXPECT_EQ (text (*chain.createXml()->getChildElement (1)), text (bypassed));
    chain.setBypassed (1, false);

    // moved, it goes as it is; removed, it is gone
    PluginChain master (&onlyEq);
    const auto move = chain.moveSlotTo (1, master);
    EXPECT_TRUE (move.moved);
    EXPECT_EQ (move.name, comp.name);
    ASSERT_EQ (master.getUnloadedSlots().size(), 1u);
    EXPECT_EQ (text (*master.createXml()->getChildElement (0)), text (*saved->getChildElement (1)));
    ASSERT_EQ (chain.getNumSlots(), 2);
    chain.removeSlot (1);
    EXPECT_TRUE (chain.getUnloadedSlots().empty());

    // the host that knows them makes them from what was written, ZamComp with its settings
    PluginChain back (&host);
    back.restoreFromXml (*written);
    EXPECT_TRUE (back.getUnloadedSlots().empty());
    ASSERT_EQ (names (back), names (source));
    EXPECT_TRUE (back.isBypassed (2));
    const auto compBack = vzdtest::stateParameters (*back.getInstance (1));
    ASSERT_EQ (compBack.size(), compSettings.size());
    for (size_t p = 0; p < compBack.size(); ++p)
        EXPECT_NEAR (compBack[p], compSettings[p], 1e-4f) << p;
}
