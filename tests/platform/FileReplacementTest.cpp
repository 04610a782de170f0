// A file replaced whole: the new bytes go beside it, land where the stream puts them (seeking
// back to a header included), and reach the target only when the replacement is done; a
// replacement dropped on the way, or one whose target cannot be replaced, leaves the folder as it
// was. (KeptFilesTest has every kept file's writer meet a full disk and a file-size limit.)
#include "platform/FileReplacement.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using platform::FileReplacement;

namespace
{
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }
}

TEST (FileReplacement, TheTargetChangesOnlyWhenTheWholeNewFileIsInPlace)
{
    vzdtest::TempDir dir;
    const auto target = dir / "take.wav";
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    for (auto naming : { FileReplacement::TemporaryName::visible, FileReplacement::TemporaryName::hidden })
    {
        FileReplacement replacement (target, naming);
        ASSERT_TRUE (replacement.isOpen());
        const auto temporary = replacement.getTemporaryFile();
        EXPECT_EQ (temporary.getFileName().startsWithChar ('.'), naming == FileReplacement::TemporaryName::hidden);
        EXPECT_TRUE (temporary.getFileName().contains ("take_temp"));
        EXPECT_TRUE (temporary.hasFileExtension ("wav"));
        {
            // a header left blank, the body in small writes and one larger than the buffer, the
            // header filled in last
            auto stream = replacement.createStream (64);
            ASSERT_NE (stream, nullptr);
            EXPECT_TRUE (stream->writeRepeatedByte ('?', 4));
            for (int i = 0; i < 30; ++i)
                EXPECT_TRUE (stream->writeText ("body ", false, false, nullptr));
            const juce::String large = juce::String::repeatedString ("L", 200);
            EXPECT_TRUE (stream->writeText (large, false, false, nullptr));
            const auto end = stream->getPosition();
            EXPECT_TRUE (stream->setPosition (0));
            EXPECT_TRUE (stream->writeText ("HEAD", false, false, nullptr));
            EXPECT_TRUE (stream->setPosition (end));
            EXPECT_FALSE (replacement.finish()) << "finished while its stream still writes";
            EXPECT_EQ (target.loadFileAsString(), "earlier");
        }
        ASSERT_TRUE (replacement.finish());
        EXPECT_EQ (target.loadFileAsString(), "earlier");
        ASSERT_TRUE (replacement.replaceTarget());
        EXPECT_EQ (target.loadFileAsString(),
                   "HEAD" + juce::String::repeatedString ("body ", 30) + juce::String::repeatedString ("L", 200));
        EXPECT_FALSE (temporary.exists());
        EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("take.wav"));
        ASSERT_TRUE (target.replaceWithText ("earlier"));
    }

    // Dropped before it was done: the temporary file goes, the target stays.
    {
        FileReplacement replacement (target);
        auto stream = replacement.createStream();
        ASSERT_NE (stream, nullptr);
        EXPECT_TRUE (stream->writeText ("half", false, false, nullptr));
    }
    EXPECT_EQ (target.loadFileAsString(), "earlier");
    EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("take.wav"));

    // A folder in the target's place stays, with what it holds; nothing is left beside it.
    const auto folder = dir / "project.json";
    ASSERT_TRUE (folder.getChildFile ("inside").createDirectory());
    EXPECT_FALSE (platform::replaceFileText (folder, "{}"));
    EXPECT_TRUE (folder.getChildFile ("inside").isDirectory());
    EXPECT_EQ (namesIn (dir.dir), juce::StringArray ({ "project.json", "take.wav" }));

    // A folder that is not there: nothing opens.
    FileReplacement nowhere (dir / "missing/take.wav");
    EXPECT_FALSE (nowhere.isOpen());
    EXPECT_EQ (nowhere.createStream(), nullptr);
    EXPECT_FALSE (nowhere.commit());
}
