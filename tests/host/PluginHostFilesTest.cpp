#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/CrashListEntry.h"
#include "host/IdentifierBytes.h"
#include "host/PluginHost.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::vector<juce::uint8> bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        auto* p = static_cast<const juce::uint8*> (mb.getData());
        return { p, p + mb.getSize() };
    }

    juce::PluginDescription fakeVst3 (const juce::String& name, const juce::String& maker, int uid)
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "VST3";
        d.category = "Fx";
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        d.uniqueId = uid;
        d.deprecatedUid = uid + 1;
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    struct HostFiles : ::testing::Test
    {
        void SetUp() override { clear(); }
        void TearDown() override { clear(); }
        static void clear()
        {
            for (auto name : { "plugins.xml", "plugins-crashed.txt", "scan.log" })
                appDataFolder().getChildFile (name).deleteFile();
            appDataFolder().createDirectory();
        }
    };
}

TEST_F (HostFiles, CrashListIsUtf16WithCrLfAndVanishesWhenEmpty)
{
    const auto file = PluginHost::getCrashedListFile();
    file.getParentDirectory().createDirectory();

    writeCrashList (file, { "a", "b" });
    const std::vector<juce::uint8> expected { 0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 'b', 0 };
    EXPECT_EQ (bytesOf (file), expected);
    EXPECT_EQ (readCrashList (file), juce::StringArray ({ "a", "b" }));

    // Any path survives, also characters beyond the basic plane.
    const auto odd = juce::String::fromUTF8 ("/home/\xc3\xa9t\xc3\xa9/\xf0\x9d\x84\x9e.vst3");
    writeCrashList (file, { odd });
    EXPECT_EQ (readCrashList (file), juce::StringArray (odd));

    file.replaceWithText ("x\r\n\r\ny\r\n", true, true, "\r\n");
    EXPECT_EQ (readCrashList (file), juce::StringArray ({ "x", "y" }));

    writeCrashList (file, {});
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (readCrashList (file).isEmpty());

    // a pipe in its place (another program's) reads as no list, without waiting for a writer
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (vzdtest::endsWithoutWaitingOnFifos ([&] { EXPECT_TRUE (readCrashList (file).isEmpty()); },
                                                     { file.getFullPathName() }));
    EXPECT_TRUE (file.deleteFile());
}

// The list goes when its last entry does, but never a write-protected one (it is not rewritten
// either) and never what else stands at its name.
TEST_F (HostFiles, AnEmptiedCrashListGoesOnlyWhenItIsAWritableFile)
{
    const auto file = PluginHost::getCrashedListFile();
    file.getParentDirectory().createDirectory();
    struct Case { const char* what; std::function<void()> arrange; };
    const Case cases[] = {
        { "a write-protected list", [&] { writeCrashList (file, { "/p/x.vst3" });
                                          ::chmod (file.getFullPathName().toRawUTF8(), 0444); } },
        { "an empty folder", [&] { file.createDirectory(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        struct stat before {};
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &before), 0);
        const auto bytes = bytesOf (file);
        {
            CrashListEntry entry (file, "/p/x.vst3");
        }
        EXPECT_FALSE (writeCrashList (file, {}));
        struct stat after {};
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (bytesOf (file), bytes);
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        ASSERT_TRUE (file.isDirectory() ? file.deleteRecursively() : file.deleteFile());
    }
}

TEST_F (HostFiles, CrashListEntriesMarkWhileAlive)
{
    const auto file = PluginHost::getCrashedListFile();
    file.getParentDirectory().createDirectory();
    {
        CrashListEntry other (file, "/p/other.vst3");
        {
            CrashListEntry outer (file, "/p/x.vst3");
            {
                CrashListEntry inner (file, "/p/x.vst3");
                EXPECT_EQ (readCrashList (file), juce::StringArray ({ "/p/other.vst3", "/p/x.vst3" }));
            }
            EXPECT_EQ (readCrashList (file), juce::StringArray ({ "/p/other.vst3" }));
        }
        EXPECT_EQ (readCrashList (file), juce::StringArray ({ "/p/other.vst3" }));
    }
    EXPECT_FALSE (file.exists());
}

TEST_F (HostFiles, ScanLogLinesAndTwoMebibyteRule)
{
    const auto log = appDataFolder().getChildFile ("scan.log");

    appendScanLog ("first\nsecond");
    appendScanLog ("kept\r\nas is");
    const auto text = log.loadFileAsString();
    const std::regex pattern (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  first\r\nsecond\r\n)"
                              R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  kept\r\nas is\r\n)");
    EXPECT_TRUE (std::regex_match (text.toStdString(), pattern)) << text;

    const juce::int64 limit = 2 * 1024 * 1024;
    for (auto [size, emptied] : { std::pair<juce::int64, bool> { limit, false }, { limit + 1, true } })
    {
        log.deleteFile();
        {
            juce::FileOutputStream out (log);
            juce::MemoryBlock filler ((size_t) size);
            filler.fillWith ('x');
            out.write (filler.getData(), filler.getSize());
        }
        appendScanLog ("after");
        if (emptied)
            EXPECT_LT (log.getSize(), 100) << "size " << size;
        else
            EXPECT_GT (log.getSize(), size) << "size " << size;
        EXPECT_TRUE (log.loadFileAsString().endsWith ("  after\r\n"));
    }
}

// scan.log is written as every kept file is: a link at its name is replaced, never written
// through; its permissions stay; past 2 MiB its older lines go and its newer ones stay.
TEST_F (HostFiles, ScanLogIsReplacedWholeAndKeepsItsNewerLines)
{
    const auto log = appDataFolder().getChildFile ("scan.log");
    const auto elsewhere = appDataFolder().getChildFile ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("another file"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (log, true));
    EXPECT_TRUE (appendScanLog ("through a link"));
    EXPECT_FALSE (log.isSymbolicLink());
    EXPECT_TRUE (std::regex_match (log.loadFileAsString().toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  through a link\r\n)")))
        << log.loadFileAsString();
    EXPECT_EQ (elsewhere.loadFileAsString(), "another file");
    elsewhere.deleteFile();

    ASSERT_EQ (::chmod (log.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (appendScanLog ("private"));
    struct stat st {};
    ASSERT_EQ (::stat (log.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0600u);

    // numbered lines past 2 MiB: the newest ones stay, whole, in order, before the new line
    const juce::int64 limit = 2 * 1024 * 1024;
    juce::MemoryOutputStream lines;
    int count = 0;
    while ((juce::int64) lines.getDataSize() <= limit)
        lines << "2024-01-01 00:00:00  ok        line " << juce::String (++count).paddedLeft ('0', 6) << "\r\n";
    ASSERT_TRUE (log.replaceWithData (lines.getData(), lines.getDataSize()));
    EXPECT_TRUE (appendScanLog ("after"));

    const auto text = log.loadFileAsString();
    EXPECT_LE (log.getSize(), limit);
    EXPECT_GE (log.getSize(), limit / 4);
    const auto kept = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_GT (kept.size(), 2);
    EXPECT_TRUE (kept[kept.size() - 1].endsWith ("  after"));
    const int first = kept[0].getTrailingIntValue();
    EXPECT_TRUE (kept[0].startsWith ("2024-01-01 00:00:00  ok        line ")) << kept[0];
    for (int i = 0; i < kept.size() - 1; ++i)
        EXPECT_EQ (kept[i], "2024-01-01 00:00:00  ok        line " + juce::String (first + i).paddedLeft ('0', 6));
    EXPECT_EQ (first + kept.size() - 2, count);
}

// A line goes to the end of the log in place, the lines before it untouched: the same file, so
// that a reader following the log (tail -f) sees each line as the scan writes it. The first line
// past the limit replaces the file once, with its newer lines; the lines after it go to the end of
// the new file in place again.
TEST_F (HostFiles, ScanLogLinesAreAppendedToTheFileInPlace)
{
    const auto log = scanLogFile();
    const auto identity = [] (int fd)
    {
        struct stat st {};
        return ::fstat (fd, &st) == 0 ? std::pair<dev_t, ino_t> (st.st_dev, st.st_ino) : std::pair<dev_t, ino_t> {};
    };
    const auto readFrom = [] (int fd, off_t offset)
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::pread (fd, buffer, sizeof (buffer), offset)) > 0; offset += n)
            text.append (buffer, (size_t) n);
        return text;
    };
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )";

    ASSERT_TRUE (appendScanLog ("first"));
    const int reader = ::open (log.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (reader, 0);
    const auto earlier = readFrom (reader, 0);
    for (auto text : { "second", "third" })
        EXPECT_TRUE (appendScanLog (text));
    const int again = ::open (log.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (again, 0);
    EXPECT_EQ (identity (again), identity (reader)) << "the log was replaced, not appended to";
    EXPECT_EQ (readFrom (again, 0).substr (0, earlier.size()), earlier);
    EXPECT_TRUE (std::regex_match (readFrom (reader, (off_t) earlier.size()),
                                   std::regex (stamp + "second\r\n" + stamp + "third\r\n")))
        << readFrom (reader, 0);
    ::close (again);
    ::close (reader);

    // grown past the limit in place: the next line replaces it, the one after goes to its end
    {
        const juce::int64 limit = 2 * 1024 * 1024;
        juce::FileOutputStream out (log);   // appends
        while (out.getPosition() <= limit)
            out << "2024-01-01 00:00:00  ok        " << juce::String::repeatedString ("x", 90) << "\r\n";
    }
    ASSERT_TRUE (appendScanLog ("past the limit"));
    const int trimmed = ::open (log.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (trimmed, 0);
    const auto kept = readFrom (trimmed, 0);
    EXPECT_LE ((juce::int64) kept.size(), 2 * 1024 * 1024);
    ASSERT_TRUE (appendScanLog ("after it"));
    const int last = ::open (log.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (last, 0);
    EXPECT_EQ (identity (last), identity (trimmed)) << "the log was replaced, not appended to";
    EXPECT_TRUE (std::regex_match (readFrom (trimmed, (off_t) kept.size()), std::regex (stamp + "after it\r\n")));
    EXPECT_TRUE (juce::String (kept).endsWith ("  past the limit\r\n"));
    ::close (last);
    ::close (trimmed);
}

TEST (PluginHost, FormatsSearchPathsTimeoutsAndCommandLines)
{
    PluginHost host;
    auto& fm = host.getFormatManager();
    ASSERT_EQ (fm.getNumFormats(), 2);
    EXPECT_EQ (fm.getFormat (0)->getName(), "Internal");
    EXPECT_EQ (fm.getFormat (0), host.getBuiltinFormat());
    EXPECT_EQ (fm.getFormat (1)->getName(), "VST3");

    auto& vst3 = *fm.getFormat (1);
    ::unsetenv ("COMMONPROGRAMFILES");
    ::unsetenv ("CommonProgramW6432");
    ::setenv ("COMMONPROGRAMFILES(x86)", "", 1);
    auto paths = host.getSearchPaths (vst3);
    EXPECT_EQ (paths.getNumPaths(), 3) << paths.toString();
    EXPECT_TRUE (paths.toStringWithSeparator ("|").contains ("/usr/lib/vst3"));
    EXPECT_TRUE (paths.toStringWithSeparator ("|").contains ("/usr/local/lib/vst3"));
    EXPECT_TRUE (paths.toStringWithSeparator ("|").contains (".vst3"));

    ::setenv ("COMMONPROGRAMFILES", "/opt/common", 1);
    ::setenv ("CommonProgramW6432", "/usr", 1);   // /usr/VST3 is a new folder
    paths = host.getSearchPaths (vst3);
    EXPECT_EQ (paths.getNumPaths(), 5) << paths.toString();
    EXPECT_TRUE (paths.toStringWithSeparator ("|").contains ("/opt/common/VST3"));
    EXPECT_TRUE (paths.toStringWithSeparator ("|").contains ("/usr/VST3"));
    ::unsetenv ("COMMONPROGRAMFILES");
    ::unsetenv ("CommonProgramW6432");
    ::unsetenv ("COMMONPROGRAMFILES(x86)");

    EXPECT_EQ (host.getSearchPaths (*host.getBuiltinFormat()).getNumPaths(), 0);

    const std::pair<const char*, int> timeouts[] = {
        { "/usr/lib/vst3/ZamComp.vst3", 60000 },
        { "/x/WaveShell1-VST3 14.0.vst3", 900000 },
        { "/x/waveshell.vst3", 60000 },
        { "AudioUnit:Effects/aufx,ksWV,abcd", 900000 },
        { "AudioUnit:Effects/aufx,kswv,abcd", 60000 },
        { "Effects/aufx,ksWV", 60000 },
    };
    for (auto [id, ms] : timeouts)
        EXPECT_EQ (host.getScanTimeoutMs (id), ms) << id;

    EXPECT_TRUE (isScanChildCommandLine ("--pluginscan:abc123"));
    EXPECT_TRUE (isScanChildCommandLine ("vazidodu --pluginscan:"));
    EXPECT_FALSE (isScanChildCommandLine ("-pluginscan:abc"));
    EXPECT_FALSE (isScanChildCommandLine ("--pluginscan"));
}

TEST_F (HostFiles, KnownListRoundTripAndCrashListBlacklisting)
{
    {
        PluginHost host;
        host.getKnownPlugins().addType (fakeVst3 ("Comp", "Acme", 11));
        host.getKnownPlugins().addType (fakeVst3 ("Verb", "Acme", 22));
        host.getKnownPlugins().addToBlacklist ("/plugins/bad.vst3");
        host.saveKnownPlugins();
    }
    const auto xmlText = PluginHost::getKnownPluginsFile().loadFileAsString();
    EXPECT_TRUE (xmlText.startsWith ("<?xml"));
    EXPECT_TRUE (xmlText.contains ("\r\n"));
    EXPECT_TRUE (xmlText.contains ("<KNOWNPLUGINS"));

    writeCrashList (PluginHost::getCrashedListFile(), { "/plugins/crashed.vst3" });

    PluginHost host;
    host.loadKnownPlugins();
    const auto types = host.getKnownPlugins().getTypes();
    ASSERT_EQ (types.size(), 2);
    EXPECT_TRUE (types[0].isDuplicateOf (fakeVst3 ("Comp", "Acme", 11)));
    EXPECT_EQ (types[1].name, "Verb");
    EXPECT_EQ (types[1].deprecatedUid, 23);
    EXPECT_EQ (host.getNumSkipped(), 2);
    EXPECT_TRUE (host.isSkipped ("/plugins/bad.vst3"));
    EXPECT_TRUE (host.isSkipped ("/plugins/crashed.vst3"));
    EXPECT_FALSE (host.isSkipped ("/plugins/Comp.vst3"));
}

TEST_F (HostFiles, BrokenKnownListGivesAnEmptyList)
{
    const auto file = PluginHost::getKnownPluginsFile();
    file.getParentDirectory().createDirectory();

    for (auto garbage : { "this is not xml {{{", "<KNOWNPLUGINS><PLUGIN name=", "" })
    {
        file.replaceWithText (garbage);
        writeCrashList (PluginHost::getCrashedListFile(), { "/plugins/crashed.vst3" });
        PluginHost host;
        host.loadKnownPlugins();
        EXPECT_EQ (host.getKnownPlugins().getNumTypes(), 0) << garbage;
        EXPECT_EQ (host.getNumSkipped(), 1) << garbage;
    }

    // Missing entirely.
    file.deleteFile();
    PluginHost host;
    host.loadKnownPlugins();
    EXPECT_EQ (host.getKnownPlugins().getNumTypes(), 0);
}

TEST_F (HostFiles, OutsideKnownListsNeverHangCrashOrOverRead)
{
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");
    const auto file = PluginHost::getKnownPluginsFile();
    file.getParentDirectory().createDirectory();

    const auto deepText = juce::String::repeatedString ("<KNOWNPLUGINS>", 300000);
    const juce::MemoryBlock deep (deepText.toRawUTF8(), deepText.getNumBytesAsUTF8());

    struct Case { juce::MemoryBlock bytes; int skipped; };
    std::vector<Case> cases;
    for (auto name : { "pi-between-texts.xml", "unterminated-char-ref.xml", "malformed-utf8.xml" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (inputs.getChildFile (name).loadFileAsData (bytes));
        cases.push_back ({ bytes, 1 });
    }
    cases.push_back ({ deep, 1 });
    juce::MemoryBlock readable;
    ASSERT_TRUE (inputs.getChildFile ("plugins-pi-between-texts.xml").loadFileAsData (readable));
    cases.push_back ({ readable, 2 });   // its own skipped file stays skipped

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes.toString().substring (0, 40));
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        writeCrashList (PluginHost::getCrashedListFile(), { "/plugins/crashed.vst3" });
        PluginHost host;
        host.loadKnownPlugins();
        EXPECT_EQ (host.getKnownPlugins().getNumTypes(), 0);
        EXPECT_EQ (host.getNumSkipped(), c.skipped);
        EXPECT_TRUE (host.isSkipped ("/plugins/crashed.vst3"));
    }
}

// A known list of many types, as a plugins.xml from elsewhere or a hand edit may hold: each type
// read was checked against every type read before it and put in front of them all, so reading
// the list at start-up took time with the square of its length (40,000 types in 3.4 MB: 30 s;
// the 600,000 its 64 MB hold: hours, before the window showed). It is read in one pass now, to
// the same list as before: the types in the order they always came back in (the last one read
// first), a type listed again (the same file and ids) in the place of the first with the last
// one's description, and the blacklist. A few types read as adding them one by one leaves them;
// then 200,000 of them.
TEST_F (HostFiles, AKnownListOfManyTypesReadsInOnePassToTheSameList)
{
    const auto file = PluginHost::getKnownPluginsFile();
    const auto entry = [] (int i, const char* name)
    {
        return juce::String::formatted ("<PLUGIN name=\"%s%d\" format=\"VST3\" category=\"Fx\" file=\"/plugins/P%d.vst3\" uniqueId=\"%x\" uid=\"%x\"/>",
                                        name, i, i, i, i % 3);
    };
    const auto writeList = [&] (int count, int againEvery)
    {
        juce::MemoryOutputStream text;
        text << "<KNOWNPLUGINS>";
        for (int i = 0; i < count; ++i)
            text << entry (i, "P");
        for (int i = 0; i < count; i += againEvery)
            text << entry (i, "Again");
        text << "<BLACKLISTED id=\"/plugins/bad.vst3\"/></KNOWNPLUGINS>";
        ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));
    };

    // a few, against the list adding them one by one makes
    ASSERT_NO_FATAL_FAILURE (writeList (3000, 7));
    juce::KnownPluginList oneByOne;
    {
        auto xml = untrusted::readXmlFile (file);
        ASSERT_NE (xml, nullptr);
        for (auto* e : xml->getChildWithTagNameIterator ("PLUGIN"))
        {
            juce::PluginDescription d;
            ASSERT_TRUE (d.loadFromXml (*e));
            oneByOne.addType (d);
        }
    }
    {
        PluginHost host;
        host.loadKnownPlugins();
        const auto types = host.getKnownPlugins().getTypes();
        const auto expected = oneByOne.getTypes();
        ASSERT_EQ (types.size(), expected.size());
        for (int i = 0; i < types.size(); ++i)
        {
            EXPECT_TRUE (types[i].isDuplicateOf (expected[i])) << i;
            EXPECT_EQ (types[i].name, expected[i].name) << i;
            EXPECT_EQ (types[i].uniqueId, expected[i].uniqueId) << i;
        }
        EXPECT_TRUE (host.isSkipped ("/plugins/bad.vst3"));
    }

    // many
    constexpr int many = 200000;
    ASSERT_NO_FATAL_FAILURE (writeList (many, 1000));
    PluginHost host;
    host.loadKnownPlugins();
    const auto types = host.getKnownPlugins().getTypes();
    ASSERT_EQ (types.size(), many);
    EXPECT_EQ (types.getFirst().name, "P" + juce::String (many - 1));
    EXPECT_EQ (types.getLast().name, "Again0");
    EXPECT_EQ (types[types.size() - 2].name, "P1");
    EXPECT_TRUE (host.isSkipped ("/plugins/bad.vst3"));
}

// Saving a known list of many types (read from a plugins.xml from elsewhere, then a scan) added
// each entry at the end of the document, walking through all those before it: 40,000 types took
// 19 s, and the longest lists hours, after every scan. The document is built in one pass now, and
// reads back as the list it was made from.
TEST_F (HostFiles, AKnownListOfManyTypesIsSavedInOnePass)
{
    constexpr int many = 200000, skipped = 50000;
    {
        juce::MemoryOutputStream text;
        text << "<KNOWNPLUGINS>";
        for (int i = 0; i < many; ++i)
            text << juce::String::formatted ("<PLUGIN name=\"P%d\" format=\"VST3\" file=\"/plugins/P%d.vst3\" uniqueId=\"%x\" uid=\"0\"/>", i, i, i);
        for (int i = 0; i < skipped; ++i)
            text << "<BLACKLISTED id=\"/plugins/S" << i << ".vst3\"/>";
        text << "</KNOWNPLUGINS>";
        ASSERT_TRUE (PluginHost::getKnownPluginsFile().replaceWithData (text.getData(), text.getDataSize()));
    }

    PluginHost host;
    host.loadKnownPlugins();
    ASSERT_EQ (host.getKnownPlugins().getNumTypes(), many);
    ASSERT_TRUE (host.saveKnownPlugins());

    PluginHost again;
    again.loadKnownPlugins();
    const auto saved = host.getKnownPlugins().getTypes(), read = again.getKnownPlugins().getTypes();
    ASSERT_EQ (read.size(), many);
    // Saved in the list's order; reading puts each type read first, as it always has.
    for (int i = 0; i < many; i += 997)
        EXPECT_EQ (read[i].name, saved[many - 1 - i].name) << i;
    EXPECT_EQ (saved.getFirst().name, "P" + juce::String (many - 1));
    EXPECT_EQ (again.getKnownPlugins().getBlacklistedFiles(), host.getKnownPlugins().getBlacklistedFiles());
    EXPECT_EQ (again.getNumSkipped(), skipped);
}

TEST_F (HostFiles, CrashListKeepsEveryPathByteForByte)
{
    const auto file = PluginHost::getCrashedListFile();
    file.getParentDirectory().createDirectory();
    const auto bytesString = [] (const char* bytes, size_t size)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));
    };
    const auto rawBytes = [] (const juce::String& s) { return std::string (s.toRawUTF8()); };

    // A Latin-1 file name is no UTF-8; it came back changed, so the wrong file was skipped.
    const auto latin1 = bytesString ("/plugins/Caf\xe9 Delay.vst3", 24);
    // Two bytes that made the writer step past the end of its buffer.
    const auto broken = bytesString ("\xc2\xfd", 2);
    // Line ends inside a name, a lone continuation byte, an encoded surrogate, and good UTF-8.
    const auto oddities = bytesString ("/p/a\rb\nc\x80\xed\xa0\x80\xc3\xa9\xf0\x9d\x84\x9e.vst3", 23);

    writeCrashList (file, { broken });
    const std::vector<juce::uint8> expected { 0xFF, 0xFE, 0xC2, 0xDC, 0xFD, 0xDC };
    EXPECT_EQ (bytesOf (file), expected);

    writeCrashList (file, { latin1, broken, oddities, "plain" });
    const auto back = readCrashList (file);
    ASSERT_EQ (back.size(), 4);
    EXPECT_EQ (rawBytes (back[0]), rawBytes (latin1));
    EXPECT_EQ (rawBytes (back[1]), rawBytes (broken));
    EXPECT_EQ (rawBytes (back[2]), rawBytes (oddities));
    EXPECT_EQ (back[3], "plain");

    // the markers and the blacklist meet the very same bytes
    {
        CrashListEntry entry (file, latin1);
        const auto marked = readCrashList (file);
        ASSERT_EQ (marked.size(), 4);
        EXPECT_EQ (rawBytes (marked[3]), rawBytes (latin1));
    }
    const auto after = readCrashList (file);
    ASSERT_EQ (after.size(), 3);
    EXPECT_EQ (rawBytes (after[0]), rawBytes (broken));
    writeCrashList (file, { latin1 });
    PluginHost host;
    host.loadKnownPlugins();
    EXPECT_TRUE (host.isSkipped (latin1));
    EXPECT_FALSE (host.isSkipped (bytesString ("/plugins/Caf\xc3\xa9 Delay.vst3", 25)));

    // a damaged list never reads past its end: an odd byte, a lone high surrogate at the end
    const juce::uint8 damaged[] { 0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b' };
    ASSERT_TRUE (file.replaceWithData (damaged, sizeof (damaged)));
    const auto read = readCrashList (file);
    ASSERT_EQ (read.size(), 1);
    EXPECT_EQ (rawBytes (read[0]), "a\xef\xbf\xbd");
}

TEST_F (HostFiles, KnownListReadsBackWhatXmlCannotHold)
{
    const auto bytes = [] (const char* b) { return stringOfBytes (b, std::strlen (b)); };

    // A crash list holding a Latin-1 path, blocked files whose names hold control characters
    // and an encoded surrogate, a plug-in whose file and names hold what XML 1.0 cannot: each
    // once made the program's own reader refuse the whole list at the next start.
    appDataFolder().createDirectory();
    writeCrashList (PluginHost::getCrashedListFile(), { bytes ("/plugins/Caf\xe0 \xc0 Delay.vst3") });

    juce::Array<juce::PluginDescription> types;
    juce::StringArray skipped;
    {
        PluginHost host;
        host.loadKnownPlugins();
        auto odd = fakeVst3 ("Odd", "Acme", 33);
        odd.name = bytes ("Odd\x01 \x1b[1mName");
        odd.descriptiveName = bytes ("tab\there, bell\x07");
        odd.manufacturerName = bytes ("Ac\xe9me");
        odd.category = bytes ("Fx|\xef\xbf\xbf");
        odd.fileOrIdentifier = bytes ("/plugins/\xc0 Odd.vst3");
        host.getKnownPlugins().addType (odd);
        host.getKnownPlugins().addType (fakeVst3 (juce::String::fromUTF8 ("Caf\xc3\xa9 Verb"), "Acme", 44));
        host.getKnownPlugins().addToBlacklist (bytes ("/plugins/blocked\x02\x0b.vst3"));
        host.getKnownPlugins().addToBlacklist (bytes ("/plugins/\xed\xa0\x80 surrogate.vst3"));
        host.saveKnownPlugins();
        types = host.getKnownPlugins().getTypes();
        skipped = host.getKnownPlugins().getBlacklistedFiles();
    }
    ASSERT_EQ (types.size(), 2);
    ASSERT_EQ (skipped.size(), 3);

    // what it wrote is XML any reader takes; where the texts are plain it is JUCE's own form
    juce::String error;
    auto written = untrusted::readXmlFile (PluginHost::getKnownPluginsFile(), &error);
    ASSERT_NE (written, nullptr) << error;
    EXPECT_NE (juce::parseXML (PluginHost::getKnownPluginsFile()), nullptr);
    const auto* plain = written->getChildByAttribute ("uniqueId", juce::String::toHexString (44));
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (plain->getNumAttributes(), fakeVst3 ("Plain", "Acme", 44).createXml()->getNumAttributes());

    writeCrashList (PluginHost::getCrashedListFile(), {});
    PluginHost host;
    host.loadKnownPlugins();
    const auto back = host.getKnownPlugins().getTypes();
    ASSERT_EQ (back.size(), types.size());
    for (const auto& want : types)   // the list's order is JUCE's: compare by id
    {
        SCOPED_TRACE (want.uniqueId);
        const auto got = std::find_if (back.begin(), back.end(), [&] (auto& d) { return d.uniqueId == want.uniqueId; });
        ASSERT_NE (got, back.end());
        for (auto field : { &juce::PluginDescription::name, &juce::PluginDescription::descriptiveName,
                            &juce::PluginDescription::manufacturerName, &juce::PluginDescription::category,
                            &juce::PluginDescription::fileOrIdentifier, &juce::PluginDescription::pluginFormatName,
                            &juce::PluginDescription::version })
            EXPECT_EQ (bytesOf ((*got).*field), bytesOf (want.*field));
        EXPECT_EQ (got->deprecatedUid, want.deprecatedUid);
    }

    const auto skippedBack = host.getKnownPlugins().getBlacklistedFiles();
    ASSERT_EQ (skippedBack.size(), skipped.size());
    for (int i = 0; i < skipped.size(); ++i)
        EXPECT_EQ (bytesOf (skippedBack[i]), bytesOf (skipped[i])) << i;
}

TEST_F (HostFiles, EveryDescriptionComesBackFromTheKnownListByteForByte)
{
    // Names a plug-in may give, paired with descriptive names: JUCE compares the two as
    // characters, and bytes it decodes to nothing (0xC0 or 0xE0 before a letter, a lone 0x80)
    // end a text there, so these pairs once compared equal and the descriptive name came back
    // as the name.
    const auto bytes = [] (const char* b) { return stringOfBytes (b, std::strlen (b)); };
    struct Names { const char* name; const char* descriptiveName; };
    const Names table[] {
        { "\xc0 la Carte", "" },
        { "\xc0 la Carte", "\xc0 la Mode" },
        { "\xe0 Delay", "" },
        { "\x80 Verb", "" },
        { "\xf0 Chorus", "\xf0 Flanger" },
        { "", "Unnamed, described" },
        { "Comp", "" },
        { "Comp", "Comp" },
        { "Caf\xe9", "Caf\xe9" },
        { "Caf\xc3\xa9 Verb", "Caf\xc3\xa9 Verb (stereo)" },
        { " Padded ", "Padded" },
        { "Tab\there", "Line\nbreak\r\n" },
        { "Bell\x07", "\x1b[1m" },
        { "Cut \xe2", "Cut \xe2\x80" },
    };

    juce::Array<juce::PluginDescription> saved;
    {
        PluginHost host;
        int uid = 100;
        for (const auto& row : table)
        {
            auto d = fakeVst3 ("Plain", "Acme", uid++);
            d.name = bytes (row.name);
            d.descriptiveName = bytes (row.descriptiveName);
            d.manufacturerName = bytes (row.name);
            d.version = bytes (row.descriptiveName);
            d.category = bytes (row.name);
            d.fileOrIdentifier = "/plugins/" + juce::String (uid) + ".vst3";
            host.getKnownPlugins().addType (d);
        }
        host.saveKnownPlugins();
        saved = host.getKnownPlugins().getTypes();
    }
    ASSERT_EQ (saved.size(), (int) std::size (table));

    PluginHost host;
    host.loadKnownPlugins();
    const auto back = host.getKnownPlugins().getTypes();
    ASSERT_EQ (back.size(), saved.size());
    for (const auto& want : saved)
    {
        SCOPED_TRACE (juce::String::toHexString (want.name.toRawUTF8(), (int) std::strlen (want.name.toRawUTF8())));
        const auto got = std::find_if (back.begin(), back.end(), [&] (auto& d) { return d.uniqueId == want.uniqueId; });
        ASSERT_NE (got, back.end());
        for (auto field : { &juce::PluginDescription::name, &juce::PluginDescription::descriptiveName,
                            &juce::PluginDescription::manufacturerName, &juce::PluginDescription::category,
                            &juce::PluginDescription::fileOrIdentifier, &juce::PluginDescription::pluginFormatName,
                            &juce::PluginDescription::version })
            EXPECT_EQ (bytesOf ((*got).*field), bytesOf (want.*field));
        EXPECT_EQ (got->deprecatedUid, want.deprecatedUid);
        EXPECT_EQ (got->numInputChannels, want.numInputChannels);
        EXPECT_EQ (got->isInstrument, want.isInstrument);
        EXPECT_EQ (got->lastFileModTime, want.lastFileModTime);
    }
}

namespace
{
    // A description's fields as their bytes, to compare lists by.
    std::string fieldsOf (const juce::PluginDescription& d)
    {
        std::string all;
        for (auto field : { &juce::PluginDescription::name, &juce::PluginDescription::descriptiveName,
                            &juce::PluginDescription::manufacturerName, &juce::PluginDescription::category,
                            &juce::PluginDescription::fileOrIdentifier, &juce::PluginDescription::pluginFormatName,
                            &juce::PluginDescription::version })
            all += ::bytesOf (d.*field) + '|';
        return all + std::to_string (d.uniqueId) + '|' + std::to_string (d.deprecatedUid);
    }

    // The known list's entry of a description as the host writes it, one line.
    std::string entryText (const juce::PluginDescription& d)
    {
        auto xml = createDescriptionXml (d);
        return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    }

    std::string replaced (std::string text, const std::string& mark, const std::string& bytes)
    {
        const auto at = text.find (mark);
        return at == std::string::npos ? text : text.replace (at, mark.size(), bytes);
    }

    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    juce::StringArray leftOutLines()
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (scanLogFile().loadFileAsString()))
            if (line.contains ("left out  plugins.xml"))
                lines.add (line);
        return lines;
    }
}

// plugins.xml edited by hand or by another tool: one entry holds a byte that is not text in a
// value, between two entries the program wrote. Every entry stays known, and the odd value holds
// the bytes the program's own list brings back when it writes such a value itself; nothing is
// said. A skipped file named so stays skipped.
TEST_F (HostFiles, AByteThatIsNotTextInAKnownListValueCostsNoEntry)
{
    struct Case { const char* what; const char* mark; std::string raw; std::string bytes; };
    const Case cases[] = {
        { "a Latin-1 byte in the name", "@NAME@", "Caf\xe9 Comp", "Caf\xe9 Comp" },
        { "a Latin-1 byte in the maker", "@MAKER@", "M\xfcller", "M\xfcller" },
        { "a Latin-1 byte in the file", "@FILE@", "/usr/lib/vst3/Caf\xe9.vst3", "/usr/lib/vst3/Caf\xe9.vst3" },
        { "a lone continuation byte", "@NAME@", "Comp \x80 2", "Comp \x80 2" },
        { "0xF0 before ASCII", "@NAME@", "\xf0" "ABC", "\xf0" "ABC" },
        { "0xE0 at the end", "@MAKER@", "Acme\xe0", "Acme\xe0" },
        { "a zero", "@NAME@", std::string ("Ca\0fe", 5), std::string ("Ca\0fe", 5) },
        { "U+FFFE", "@NAME@", "Odd \xef\xbf\xbe", "Odd \xef\xbf\xbe" },
        { "a U+FFFD of its own beside a stray byte", "@NAME@", "\xef\xbf\xbd \xe9", "\xef\xbf\xbd \xe9" },
        { "a reference before a stray byte", "@NAME@", "R&amp;B \xe9", "R&B \xe9" },
    };

    const auto good1 = fakeVst3 ("Comp", "Acme", 11), good2 = fakeVst3 ("Verb", "Acme", 22);
    auto odd = fakeVst3 ("@NAME@", "@MAKER@", 33);
    odd.fileOrIdentifier = "@FILE@";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clear();

        // what the program's own list brings back for such a description
        auto exact = odd;
        auto* field = std::string (c.mark) == "@NAME@" ? &exact.name
                    : std::string (c.mark) == "@MAKER@" ? &exact.manufacturerName : &exact.fileOrIdentifier;
        *field = stringOfBytes (c.bytes);
        std::string wanted;
        {
            PluginHost writer;
            writer.getKnownPlugins().addType (exact);
            ASSERT_TRUE (writer.saveKnownPlugins());
            PluginHost reader;
            reader.loadKnownPlugins();
            ASSERT_EQ (reader.getKnownPlugins().getNumTypes(), 1);
            wanted = fieldsOf (reader.getKnownPlugins().getTypes()[0]);
        }

        writeBytes (PluginHost::getKnownPluginsFile(),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KNOWNPLUGINS>\r\n  " + entryText (good1) + "\r\n  "
                    + replaced (entryText (odd), c.mark, c.raw) + "\r\n  " + entryText (good2)
                    + "\r\n  <BLACKLISTED id=\"/usr/lib/vst3/Br\xfb" "l\xe9.vst3\"/>\r\n</KNOWNPLUGINS>\r\n");
        PluginHost host;
        host.loadKnownPlugins();
        std::multiset<std::string> got;
        for (const auto& type : host.getKnownPlugins().getTypes())
            got.insert (fieldsOf (type));
        EXPECT_EQ (got, (std::multiset<std::string> { fieldsOf (good1), wanted, fieldsOf (good2) }));
        EXPECT_TRUE (host.isSkipped (stringOfBytes ("/usr/lib/vst3/Br\xfb" "l\xe9.vst3")));
        EXPECT_EQ (host.getNumSkipped(), 1);
        EXPECT_TRUE (leftOutLines().isEmpty()) << leftOutLines().joinIntoString ("\n");
    }
}

// An entry that cannot be read, between or after entries that can: it alone is left out, and the
// scan log names it by its line.
TEST_F (HostFiles, AKnownListEntryThatCannotBeReadCostsNoOtherEntry)
{
    struct Case { const char* what; std::string entry; bool last; };
    const Case cases[] = {
        { "an attribute without a value", "<PLUGIN name=\"Broken\" file=/>", false },
        { "an element that is not closed", "<PLUGIN name=\"Open\" format=\"VST3\">", false },
        { "a quote that is not closed", "<PLUGIN name=\"Open format=\"VST3\"/>", false },
        { "a stray byte in an attribute's name", "<PLUGIN na\xe9me=\"Odd\"/>", false },
        { "a stray byte between attributes", "<PLUGIN name=\"Odd\" \xe9 file=\"x\"/>", false },
        { "an ampersand that starts no reference", "<PLUGIN name=\"Drum & Bass\"/>", false },
        { "an end tag of another name", "<PLUGIN name=\"Odd\"></BLACKLISTED>", false },
        { "a list cut short inside an entry", "<PLUGIN name=\"Cut\" manufact", true },
    };

    const auto good1 = fakeVst3 ("Comp", "Acme", 11), good2 = fakeVst3 ("Verb", "Acme", 22);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clear();
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KNOWNPLUGINS>\r\n  " + entryText (good1) + "\r\n  ";
        writeBytes (PluginHost::getKnownPluginsFile(),
                    c.last ? head + entryText (good2) + "\r\n  " + c.entry
                           : head + c.entry + "\r\n  " + entryText (good2) + "\r\n</KNOWNPLUGINS>\r\n");
        PluginHost host;
        host.loadKnownPlugins();
        std::multiset<std::string> got;
        for (const auto& type : host.getKnownPlugins().getTypes())
            got.insert (fieldsOf (type));
        EXPECT_EQ (got, (std::multiset<std::string> { fieldsOf (good1), fieldsOf (good2) }));
        const auto lines = leftOutLines();
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].contains ("the entry at line " + juce::String (c.last ? 5 : 4) + " cannot be read")) << lines[0];
    }
}
