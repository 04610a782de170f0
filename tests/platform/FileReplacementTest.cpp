// A file replaced whole: the new bytes go beside it, land where the stream puts them (seeking
// back to a header included), and reach the target only when the replacement is done; a
// replacement dropped on the way, or one whose target cannot be replaced, leaves the folder as it
// was. (KeptFilesTest has every kept file's writer meet a full disk and a file-size limit.)
#include "platform/FileReplacement.h"

#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

namespace
{
    struct FileMode
    {
        mode_t mode = 0;
        gid_t group = 0;
        bool isLink = false;
    };

    std::string octal (mode_t mode)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%04o", (unsigned) mode);
        return text;
    }

    FileMode modeOf (const juce::File& file)
    {
        struct stat st {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return {};
        return { st.st_mode & 07777, st.st_gid, S_ISLNK (st.st_mode) };
    }

    // A group of this process's other than its own, which it may give a file it owns; none (-1)
    // when it has no other.
    gid_t anotherGroup()
    {
        if (::geteuid() == 0)
            return ::getegid() + 4242;
        gid_t groups[256];
        const int n = ::getgroups (256, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != ::getegid())
                return groups[i];
        return (gid_t) -1;
    }
}

// The new file takes the permissions and the group of the file it replaces, so that a file the
// user keeps private stays private. A file whose permissions refuse its owner a write is not
// replaced, and the replacement says why.
TEST (FileReplacement, TheNewFileKeepsTheOldOnesPermissionsAndAWriteProtectedOneStays)
{
    vzdtest::TempDir dir;
    const auto target = dir / "kept.json";
    const auto other = anotherGroup();

    struct Kept { mode_t mode; bool otherGroup; };
    for (const auto& c : { Kept { 0600, false }, Kept { 0640, true }, Kept { 0660, true }, Kept { 0644, false },
                           Kept { 0604, false }, Kept { 0755, false } })
    {
        for (auto naming : { FileReplacement::TemporaryName::visible, FileReplacement::TemporaryName::hidden })
        {
            SCOPED_TRACE ("mode " + octal (c.mode) + std::string (c.otherGroup ? " in another group" : ""));
            ASSERT_TRUE (target.replaceWithText ("earlier"));
            const gid_t group = c.otherGroup && other != (gid_t) -1 ? other : ::getegid();
            ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, group), 0);
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);

            ASSERT_TRUE (platform::replaceFileText (target, "new", naming));
            EXPECT_EQ (target.loadFileAsString(), "new");
            const auto now = modeOf (target);
            EXPECT_EQ (now.mode, c.mode) << octal (now.mode);
            EXPECT_EQ (now.group, group);
            EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("kept.json"));
            ASSERT_TRUE (target.deleteFile());
        }
    }

    for (mode_t mode : { 0400, 0444, 0500, 0000, 0040 })
    {
        SCOPED_TRACE ("write-protected, mode " + octal (mode));
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), mode), 0);

        EXPECT_FALSE (platform::replaceFileText (target, "new"));
        FileReplacement replacement (target, FileReplacement::TemporaryName::hidden);
        EXPECT_FALSE (replacement.commit());
        EXPECT_EQ (replacement.getFailure(), FileReplacement::Failure::writeProtected);

        EXPECT_EQ (target.loadFileAsString(), "earlier");
        EXPECT_EQ (modeOf (target).mode, mode);
        EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("kept.json"));
        ::chmod (target.getFullPathName().toRawUTF8(), 0600);
        ASSERT_TRUE (target.deleteFile());
    }

    // A link at the target's name is replaced by the new file; what it points at, write-protected
    // or not, is never written through it.
    for (mode_t mode : { 0644, 0400 })
    {
        const auto elsewhere = dir / "elsewhere.txt";
        ASSERT_TRUE (elsewhere.replaceWithText ("not ours"));
        ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), mode), 0);
        ASSERT_TRUE (elsewhere.createSymbolicLink (target, true));

        ASSERT_TRUE (platform::replaceFileText (target, "new"));
        EXPECT_FALSE (modeOf (target).isLink);
        EXPECT_EQ (target.loadFileAsString(), "new");
        EXPECT_EQ (elsewhere.loadFileAsString(), "not ours");
        EXPECT_EQ (modeOf (elsewhere).mode, mode);
        ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0600);
        ASSERT_TRUE (target.deleteFile() && elsewhere.deleteFile());
    }
}

// A replacement is done once its file's data and then its folder are synced: the new name stands
// after a power cut only then. The folder sync comes after the rename; a file system that cannot
// sync (EINVAL, ENOTSUP) is no failure of the write, a sync that fails is.
TEST (FileReplacement, TheFolderIsSyncedAfterTheRenameAndASyncTheFileSystemCannotDoIsNoFailure)
{
    vzdtest::TempDir dir;
    const auto target = dir / "state.json";

    struct Sync { bool isFolder; juce::String targetHolds; };
    using Write = std::function<bool()>;
    struct Way { const char* name; Write write; };
    const Way ways[] {
        { "replaceFileText", [&] { return platform::replaceFileText (target, "new"); } },
        { "hidden", [&] { return platform::replaceFileText (target, "new", FileReplacement::TemporaryName::hidden); } },
        { "commit",
          [&]
          {
              FileReplacement replacement (target);
              {
                  auto stream = replacement.createStream();
                  if (stream == nullptr || ! stream->writeText ("new", false, false, nullptr))
                      return false;
              }
              return replacement.commit();
          } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        std::vector<Sync> syncs;
        {
            vzdtest::SyncHook hook ([&] (int, bool isFolder)
            {
                syncs.push_back ({ isFolder, target.loadFileAsString() });
                return 0;
            });
            ASSERT_TRUE (way.write());
        }
        ASSERT_EQ (syncs.size(), 2u);
        EXPECT_FALSE (syncs[0].isFolder);
        EXPECT_EQ (syncs[0].targetHolds, "earlier");
        EXPECT_TRUE (syncs[1].isFolder);
        EXPECT_EQ (syncs[1].targetHolds, "new");
    }

    struct Answer { bool folder; int error; bool written; const char* holds; };
    for (const auto& c : { Answer { false, EINVAL, true, "new" }, Answer { false, ENOTSUP, true, "new" },
                           Answer { true, EINVAL, true, "new" }, Answer { true, ENOTSUP, true, "new" },
                           Answer { false, EIO, false, "earlier" }, Answer { false, ENOSPC, false, "earlier" },
                           Answer { false, EDQUOT, false, "earlier" },
                           // renamed, but not known to stay so
                           Answer { true, EIO, false, "new" } })
    {
        SCOPED_TRACE (std::string (c.folder ? "folder " : "file ") + std::strerror (c.error));
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        vzdtest::SyncHook hook ([&] (int, bool isFolder) { return isFolder == c.folder ? c.error : 0; });
        EXPECT_EQ (platform::replaceFileText (target, "new"), c.written);
        EXPECT_EQ (target.loadFileAsString(), c.holds);
        EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("state.json"));
    }
}

// What a replacement killed part way leaves (its temporary file) is found by the target's name
// and removed; nothing else is, not even something of a like name the program never makes.
TEST (FileReplacement, LeftoversOfKilledReplacementsAreRemovedAndNothingElse)
{
    vzdtest::TempDir dir, other;
    const juce::StringArray targets { "track4_raw.wav", "project.json", "mix.wav", "track5_raw.wav", "track6_raw.wav" };

    // the names replacements of these targets really use
    juce::StringArray leftovers;
    for (const auto& name : targets)
        for (auto naming : { FileReplacement::TemporaryName::visible, FileReplacement::TemporaryName::hidden })
        {
            FileReplacement replacement (other / name, naming);
            ASSERT_TRUE (replacement.isOpen());
            leftovers.addIfNotAlreadyThere (replacement.getTemporaryFile().getFileName());
        }
    leftovers.addArray ({ "track4_raw_temp97b8bec8.wav", ".project_temp1a2b.json", "mix_temp0.wav", "mix_tempffffffff.wav" });
    for (const auto& name : leftovers)
        ASSERT_TRUE ((dir / name).replaceWithText ("half a take")) << name;

    const juce::StringArray strangers { "track4_raw.wav", "track4_raw_temp97b8bec8.wav.part", "track4_raw_temp.wav",
                                        "track4_raw_tempxyz.wav", "track4_raw_temp123456789.wav", "track4_raw_temp97B8BEC8.wav",
                                        "track4_raw_temp1.json", "notes_temp12345678.wav", "track7_raw_temp1234.wav",
                                        "project_temp12.wav", "..project_temp12.json", ".mix_temp1.wav.swp" };
    for (const auto& name : strangers)
        ASSERT_TRUE ((dir / name).replaceWithText ("someone else's")) << name;
    ASSERT_TRUE ((dir / "track5_raw_temp1.wav").createDirectory());                 // a folder of that name
    ASSERT_TRUE ((dir / "strangers.txt").createSymbolicLink (dir / "track6_raw_temp2.wav", true));   // a link
    ASSERT_TRUE ((dir / "strangers.txt").replaceWithText ("kept"));

    EXPECT_EQ (FileReplacement::removeLeftovers (dir.dir, targets), leftovers.size());

    auto expected = strangers;
    expected.addArray ({ "track5_raw_temp1.wav", "track6_raw_temp2.wav", "strangers.txt" });
    expected.sort (false);
    EXPECT_EQ (namesIn (dir.dir), expected);
    EXPECT_EQ ((dir / "strangers.txt").loadFileAsString(), "kept");
    EXPECT_EQ (FileReplacement::removeLeftovers (dir / "missing", targets), 0);
}
