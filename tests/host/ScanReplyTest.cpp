#include "host/IdentifierBytes.h"
#include "host/OopScanner.h"
#include "host/PluginHost.h"
#include "host/XmlAttributeBytes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
    struct ScanReplies : ::testing::Test
    {
        void SetUp() override
        {
            PluginHost::OopScanner::setChildExecutable (juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/bin/scan_reply_worker"));
            ASSERT_TRUE (PluginHost::OopScanner::getChildExecutable().existsAsFile());
            appDataFolder().getChildFile ("scan.log").deleteFile();
        }

        void TearDown() override { PluginHost::OopScanner::setChildExecutable ({}); }

        // One file scanned by a child whose reply is the content of that file, from a thread of
        // its own as the scan pool does it, while this thread runs the message loop.
        std::vector<juce::String> scan (const juce::File& reply, bool& keep)
        {
            PluginHost host;
            PluginHost::OopScanner scanner (host);
            juce::OwnedArray<juce::PluginDescription> results;
            std::atomic<bool> done { false };
            std::thread job ([&]
            {
                keep = scanner.findPluginTypesFor (*host.getFormatManager().getFormat (0), results, reply.getFullPathName());
                done = true;
            });
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return done.load(); }, 60000));
            job.join();
            scanner.releaseAllChildren();

            std::vector<juce::String> names;
            for (auto* d : results)
                names.push_back (d->name);
            return names;
        }
    };
}

TEST_F (ScanReplies, RepliesJucesReaderCannotTakeGiveAnEmptyResultAndNeverHang)
{
    vzdtest::TempDir dir;
    const juce::File inputs (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted");

    juce::PluginDescription good;
    good.name = juce::String::fromUTF8 ("Caf\xc3\xa9 Delay");
    good.pluginFormatName = "VST3";
    good.fileOrIdentifier = "/plugins/good.vst3";
    juce::XmlElement list ("LIST");
    list.addChildElement (good.createXml().release());
    ASSERT_TRUE ((dir / "good.xml").replaceWithText (list.toString()));

    const auto deepText = juce::String::repeatedString ("<LIST>", 300000);
    const juce::MemoryBlock deep (deepText.toRawUTF8(), deepText.getNumBytesAsUTF8());
    ASSERT_TRUE ((dir / "deep.xml").replaceWithData (deep.getData(), deep.getSize()));

    bool keep = false;
    EXPECT_EQ (scan (dir / "good.xml", keep), std::vector<juce::String> { good.name });
    EXPECT_TRUE (keep);

    for (const auto& reply : { inputs.getChildFile ("pi-between-texts.xml"),         // hung the reader
                               inputs.getChildFile ("unterminated-char-ref.xml"),    // read past its end
                               inputs.getChildFile ("malformed-utf8.xml"),           // so did this
                               dir / "deep.xml" })                                   // overflowed its stack
    {
        SCOPED_TRACE (reply.getFileName());
        keep = false;
        EXPECT_TRUE (scan (reply, keep).empty());
        EXPECT_TRUE (keep);   // an answer without types: the file is not skipped
    }

    int answered = 0, empty = 0;
    for (const auto& line : juce::StringArray::fromLines (appDataFolder().getChildFile ("scan.log").loadFileAsString()))
    {
        answered += line.contains ("ok        1 type(s)") ? 1 : 0;
        empty += line.contains ("ok        0 type(s)") ? 1 : 0;
    }
    EXPECT_EQ (answered, 1);
    EXPECT_EQ (empty, 4);
}

TEST_F (ScanReplies, GreetingsThatAreNotUtf8AreIgnored)
{
    // The child's greeting is checked as bytes before any text is made of it. These once made
    // the parent read or write past the end of a buffer: a byte that decodes to nothing
    // followed by a long tail, and a sequence cut short at the very end.
    vzdtest::TempDir dir;
    juce::PluginDescription good;
    good.name = "Plain Delay";
    good.pluginFormatName = "VST3";
    good.fileOrIdentifier = "/plugins/plain.vst3";
    juce::XmlElement list ("LIST");
    list.addChildElement (good.createXml().release());
    ASSERT_TRUE ((dir / "good.xml").replaceWithText (list.toString()));

    const std::string tail (20000, '7');
    for (const auto& greeting : { std::string ("PID:\xe0") + tail,
                                  std::string ("PID:\xc0") + tail,
                                  std::string ("PID:12\xf0"),
                                  std::string ("PID:\xff\xfe") + tail,
                                  std::string ("PID:") + tail })   // a number too long for any process id
    {
        SCOPED_TRACE (greeting.substr (0, 8));
        ASSERT_TRUE ((dir / "greeting").replaceWithData (greeting.data(), greeting.size()));
        ASSERT_EQ (setenv ("SCAN_REPLY_GREETING", (dir / "greeting").getFullPathName().toRawUTF8(), 1), 0);
        bool keep = false;
        EXPECT_EQ (scan (dir / "good.xml", keep), std::vector<juce::String> { good.name });
        EXPECT_TRUE (keep);
        unsetenv ("SCAN_REPLY_GREETING");
    }
}

TEST_F (ScanReplies, RequestAndReplyCarryFileNamesAsTheirBytes)
{
    // The reply is the file the request names, so it arrives only when the request carried the
    // name whole; it names a plug-in file whose name is Latin-1, written by the scan child's
    // own writer, and the description gives back exactly those bytes.
    vzdtest::TempDir dir;
    const std::string folder (dir.dir.getFullPathName().toRawUTF8());
    const std::string replyPath = folder + "/r\xe9ponse \xe0 \xc0.xml";
    const std::string pluginPath = folder + "/Caf\xe0 \xc0 Delay.vst3";

    juce::PluginDescription d;
    d.name = "Delay";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = stringOfBytes (pluginPath);
    juce::XmlElement list ("LIST");
    list.addChildElement (d.createXml().release());
    xmlbytes::protectAttributes (list);
    {
        // written by the path's bytes: JUCE's file functions step through a path as characters
        const auto text = bytesOf (list.toString());
        auto* f = std::fopen (replyPath.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        ASSERT_EQ (std::fwrite (text.data(), 1, text.size(), f), text.size());
        std::fclose (f);
    }

    bool keep = false;
    PluginHost host;
    PluginHost::OopScanner scanner (host);
    juce::OwnedArray<juce::PluginDescription> results;
    std::atomic<bool> done { false };
    std::thread job ([&]
    {
        keep = scanner.findPluginTypesFor (*host.getFormatManager().getFormat (0), results, stringOfBytes (replyPath));
        done = true;
    });
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return done.load(); }, 60000));
    job.join();
    scanner.releaseAllChildren();

    EXPECT_TRUE (keep);
    ASSERT_EQ (results.size(), 1);
    EXPECT_EQ (results[0]->name, "Delay");
    EXPECT_EQ (bytesOf (results[0]->fileOrIdentifier), pluginPath);
}
