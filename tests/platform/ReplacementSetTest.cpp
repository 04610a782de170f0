// Files of one folder changed as one step: nothing takes its place until every new file is
// finished and every target can be replaced; then all do, the files to go go, and the folder is
// synced once after that.
#include "platform/ReplacementSet.h"

#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

        int folderSyncs = 0;
        juce::String atFolderSync;
        bool committed = false;
        const FileReplacement* third = nullptr;
        {
            vzdtest::SyncHook hook ([&] (int, bool isFolder)
            {
                if (isFolder)
                {
                    ++folderSyncs;
                    atFolderSync = vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir));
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
            EXPECT_EQ (folderSyncs, 1);
            EXPECT_EQ (atFolderSync, after);   // synced after the last of it
        }
        else
        {
            EXPECT_EQ (after, "");   // and no temporary file left
            EXPECT_EQ (folderSyncs, 0);
        }
    }
}
