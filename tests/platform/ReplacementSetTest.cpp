// Files of one folder changed as one step: nothing takes its place until every new file is
// finished and every target can be replaced, and the change's journal stands synced; then all do,
// the files to go go, the folder is synced after that, and the journal goes. A change cut short
// once its journal stood is made whole at the folder's next use.
#include "platform/ReplacementSet.h"

#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using platform::FileReplacement;
using platform::ReplacementSet;

TEST (ReplacementSet, AllTakeTheirPlacesOrNoneDoes)
{
    struct Case
    {
        const char* what;
        bool finishSecond, folderAtThird, commits;
    };
    for (const auto& c : { Case { "all finished", true, false, true },
                           Case { "the second unfinished", false, false, false },
                           Case { "a folder at the third's name", true, true, false } })
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        for (auto name : { "a.wav", "b.wav", "gone.wav" })
            ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
        if (c.folderAtThird)
        {
            ASSERT_TRUE ((dir / "c.json/inside").create().wasOk());
        }
        const auto before = vzdtest::folderContents (dir.dir);

        juce::StringArray atFolderSyncs;
        bool committed = false;
        const FileReplacement* third = nullptr;
        {
            vzdtest::SyncHook hook ([&] (int, bool isFolder)
            {
                if (isFolder)
                {
                    auto now = vzdtest::folderContents (dir.dir);
                    for (auto i = now.begin(); i != now.end();)
                        i = i->first.contains ("_temp") ? now.erase (i) : std::next (i);
                    atFolderSyncs.add (vzdtest::contentDifferences (before, now));
                }
                return 0;
            });
            ReplacementSet set (dir.dir);
            ASSERT_TRUE (set.add ("a.wav").writeAndFinish ("new a", 5));
            auto& second = set.add ("b.wav");
            {
                auto stream = second.createStream();
                ASSERT_TRUE (stream != nullptr && stream->writeText ("new b", false, false, nullptr));
            }
            if (c.finishSecond)
            {
                ASSERT_TRUE (second.finish());
            }
            auto& last = set.add ("c.json", FileReplacement::TemporaryName::hidden);
            third = &last;
            ASSERT_TRUE (last.writeAndFinish ("new c", 5));
            set.removeWhenReplaced ("gone.wav");
            set.removeWhenReplaced ("never there.wav");

            committed = set.commit();
            EXPECT_EQ (set.getStopped(), c.commits ? nullptr : c.folderAtThird ? third : &second);
        }
        EXPECT_EQ (committed, c.commits);
        const auto after = vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir));
        if (c.commits)
        {
            EXPECT_EQ (after, "a.wav (changed), b.wav (changed), gone.wav (gone), c.json (new)");
            // the journal synced before the first rename, the folder after the last of it
            EXPECT_EQ (atFolderSyncs.joinIntoString (" | "),
                       ".changes_pending (new) | a.wav (changed), b.wav (changed), gone.wav (gone), .changes_pending (new), c.json (new)");
        }
        else
        {
            EXPECT_EQ (after, "");   // and no temporary file left, no journal
            EXPECT_EQ (atFolderSyncs.joinIntoString (" | "), "");
        }
    }
}

namespace
{
    // A change of a.wav, b.wav and c.json, with gone.wav to go, whose second rename finds a folder
    // come to stand at its target's name once the journal stood: the program's end at that
    // moment, as far as the folder shows it.
    juce::String commitCutShortAtTheSecondRename (const juce::File& dir)
    {
        ReplacementSet set (dir);
        set.add ("a.wav").writeAndFinish ("new a", 5);
        set.add ("b.wav").writeAndFinish ("new b", 5);
        set.add ("c.json", FileReplacement::TemporaryName::hidden).writeAndFinish ("new c", 5);
        set.removeWhenReplaced ("gone.wav");
        int folderSyncs = 0;
        vzdtest::SyncHook hook ([&] (int, bool isFolder)
        {
            if (isFolder && ++folderSyncs == 1)
            {
                dir.getChildFile ("b.wav").deleteFile();
                dir.getChildFile ("b.wav").createDirectory();
            }
            return 0;
        });
        return set.commit() ? "committed" : set.getStopped() != nullptr ? set.getStopped()->getTarget().getFileName() : "";
    }
}

// The program ended between the renames (killed, the power cut): the next use of the folder
// finds the journal and the new files that had not yet taken their places, and completes the
// change. The folder is then wholly new, never part new beside part old.
TEST (ReplacementSet, AChangeCutShortOnceDecidedIsCompletedAtTheFolderNextUse)
{
    vzdtest::TempDir dir;
    for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav" })
        ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
    ASSERT_EQ (commitCutShortAtTheSecondRename (dir.dir), "b.wav");
    EXPECT_EQ ((dir / "a.wav").loadFileAsString(), "new a");
    EXPECT_EQ ((dir / "c.json").loadFileAsString(), "old c.json");
    EXPECT_TRUE ((dir / ReplacementSet::journalName).existsAsFile());

    // until the folder stands aside nothing more can be done
    const juce::StringArray names { "a.wav", "b.wav", "c.json", "gone.wav" };
    EXPECT_FALSE (ReplacementSet::completeInterrupted (dir.dir, names));
    ASSERT_TRUE ((dir / "b.wav").deleteRecursively());
    EXPECT_TRUE (ReplacementSet::completeInterrupted (dir.dir, names));

    std::map<juce::String, juce::MemoryBlock> whole;
    for (auto [name, text] : { std::pair ("a.wav", "new a"), std::pair ("b.wav", "new b"), std::pair ("c.json", "new c") })
        whole[name] = juce::MemoryBlock (text, std::strlen (text));
    EXPECT_EQ (vzdtest::contentDifferences (whole, vzdtest::folderContents (dir.dir)), "");
    EXPECT_TRUE (ReplacementSet::completeInterrupted (dir.dir, names));   // nothing pending now
}

// A folder from elsewhere (another machine, a hand edit) may hold a journal of any text: only
// one that is whole and names nothing but the caller's files and their temporary files is
// followed; any other is removed, and nothing else of the folder is touched.
TEST (ReplacementSet, AJournalNamingAnythingElseIsRemovedUnfollowed)
{
    const juce::StringArray names { "a.wav", "b.wav" };
    struct Case { const char* what; const char* text; };
    const Case cases[] {
        { "cut short as it was written", "replacements 1\nrename\ta_temp1.wav\ta.wav\nremove\tb.wav\n" },
        { "its last line cut short", "replacements 1\nrename\ta_temp1.wav\ta.wav\nen" },
        { "another file to go", "replacements 1\nremove\tother.txt\nend\n" },
        { "another file renamed", "replacements 1\nrename\ta_temp1.wav\tother.txt\nend\n" },
        { "a file renamed that is no temporary file", "replacements 1\nrename\tother.txt\ta.wav\nend\n" },
        { "another's temporary file", "replacements 1\nrename\tb_temp1.wav\ta.wav\nend\n" },
        { "a path", "replacements 1\nremove\t../a.wav\nend\n" },
        { "a path to a temporary file", "replacements 1\nrename\tsub/a_temp1.wav\ta.wav\nend\n" },
        { "an unknown step", "replacements 1\ncopy\ta_temp1.wav\ta.wav\nend\n" },
        { "another first line", "replacements 2\nrename\ta_temp1.wav\ta.wav\nend\n" },
        { "empty", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        for (auto name : { "a.wav", "b.wav", "a_temp1.wav", "b_temp1.wav", "other.txt", "sub/a_temp1.wav" })
            ASSERT_TRUE ((dir / name).create().wasOk() && (dir / name).replaceWithText (name));
        ASSERT_TRUE ((dir / ReplacementSet::journalName).replaceWithText (c.text));
        auto expected = vzdtest::folderContents (dir.dir);
        expected.erase (ReplacementSet::journalName);

        EXPECT_TRUE (ReplacementSet::completeInterrupted (dir.dir, names));
        EXPECT_EQ (vzdtest::contentDifferences (expected, vzdtest::folderContents (dir.dir)), "");
    }

    // Something that is not a regular file at the journal's name is not the program's: it stays.
    vzdtest::TempDir dir;
    ASSERT_TRUE ((dir / "a.wav").replaceWithText ("a"));
    ASSERT_TRUE ((dir / "a_temp1.wav").replaceWithText ("new a"));
    ASSERT_TRUE ((dir / "elsewhere").replaceWithText ("replacements 1\nrename\ta_temp1.wav\ta.wav\nend\n"));
    ASSERT_TRUE ((dir / "elsewhere").createSymbolicLink (dir / ReplacementSet::journalName, true));
    EXPECT_TRUE (ReplacementSet::completeInterrupted (dir.dir, names));
    EXPECT_EQ ((dir / "a.wav").loadFileAsString(), "a");
    EXPECT_TRUE ((dir / ReplacementSet::journalName).isSymbolicLink());
}
