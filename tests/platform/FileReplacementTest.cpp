// A file replaced whole: the new bytes go beside it, land where the stream puts them (seeking
// back to a header included), and reach the target only when the replacement is done; a
// replacement dropped on the way, or one whose target cannot be replaced, leaves the folder as it
// was. (KeptFilesTest has every kept file's writer meet a full disk and a file-size limit.)
#include "platform/FileReplacement.h"

#include "platform/FileHandle.h"
#include "platform/LockReach.h"
#include "support/LaterRun.h"
#include "support/LockHolder.h"
#include "support/MountedImage.h"
#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

namespace
{
    // Another open file of the path cannot take its lock: a process holds it.
    bool isLocked (const juce::File& file)
    {
        const platform::FileHandle handle (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        return handle.isOpen() && ::flock (handle.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }

    // Makes the file system stand for one without unnamed files while it lives.
    struct WithoutUnnamedFiles
    {
        WithoutUnnamedFiles() : before (platform::FileHandle::setUnnamedFilesMade (false)) {}
        ~WithoutUnnamedFiles() { platform::FileHandle::setUnnamedFilesMade (before); }
        const bool before;
    };

    // Makes every folder stand for one on a mount whose locks are not shared with the other
    // computers that reach it (NFS "nolock", sshfs) while it lives.
    struct LocksNotShared
    {
        LocksNotShared() : before (platform::setLockReachFunction ([] (int) { return false; })) {}
        ~LocksNotShared() { platform::setLockReachFunction (before); }
        const platform::LockReachFunction before;
    };
}

// A writer that goes back to its start (JUCE's WAV writer fills in its header at its end, twice)
// leaves the bytes it wrote last on every file system a tape may live on: fusefat put a second
// write at the start of a file after the first one, over the audio there, and dropped a write
// there again into a file smaller than one of its clusters.
TEST (FileReplacement, AStartWrittenAgainHoldsItsLastBytesOnEveryFileSystem)
{
    vzdtest::TempDir local;
    vzdtest::MountedImage fat (vzdtest::MountedImage::Kind::fat, 32), exfat (vzdtest::MountedImage::Kind::exfat, 32);
    ASSERT_EQ (fat.getProblem(), "");
    ASSERT_EQ (exfat.getProblem(), "");

    struct Shape { const char* what; int body, headerWrites; };
    const Shape shapes[] {
        { "a take whose header is written again twice", 96000, 2 },
        { "a file smaller than a cluster", 1000, 1 },
        { "a file past the first block of its digest", 3 * 1048576 + 3001, 2 },
    };
    const std::pair<const char*, juce::File> places[] {
        { "local", local.dir }, { "FAT", fat.getFolder() }, { "exFAT", exfat.getFolder() } };
    for (const auto& [where, folder] : places)
    {
        for (const auto& shape : shapes)
        {
            SCOPED_TRACE (juce::String (where) + ": " + shape.what);
            juce::Random random (shape.body);
            juce::MemoryBlock body ((size_t) shape.body);
            random.fillBitsRandomly (body.getData(), body.getSize());
            const juce::MemoryBlock blank (104, true);
            juce::MemoryBlock header (104);
            std::memset (header.getData(), 'H', header.getSize());

            const auto target = folder.getChildFile ("take.wav");
            FileReplacement replacement (target);
            {
                auto stream = replacement.createStream();
                ASSERT_NE (stream, nullptr);
                ASSERT_TRUE (stream->write (blank.getData(), blank.getSize()));
                ASSERT_TRUE (stream->write (body.getData(), body.getSize()));
                const auto end = stream->getPosition();
                for (int i = 0; i < shape.headerWrites; ++i)
                {
                    ASSERT_TRUE (stream->setPosition (0));
                    ASSERT_TRUE (stream->write (header.getData(), header.getSize()));
                }
                ASSERT_TRUE (stream->setPosition (end));
            }
            ASSERT_TRUE (replacement.commit());

            juce::MemoryBlock expected (header);
            expected.append (body.getData(), body.getSize());
            juce::MemoryBlock inFile;
            ASSERT_TRUE (target.loadFileAsData (inFile));
            EXPECT_EQ (inFile.getSize(), expected.getSize());
            EXPECT_TRUE (inFile == expected) << "the file holds other bytes than those written last";
            // and its digest, as a journal names it, is that of those bytes
            EXPECT_EQ (replacement.getIdentity().digest, platform::ContentDigest::ofBytes (expected.getData(), expected.getSize()));
        }
    }
}

// The new file has no name while it is written (where the file system allows; a named one
// otherwise), takes the temporary form once whole, is locked from its making, and reaches the
// target only when the replacement is done.
TEST (FileReplacement, TheTargetChangesOnlyWhenTheWholeNewFileIsInPlace)
{
    vzdtest::TempDir dir;
    const auto target = dir / "take.wav";
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    for (const bool unnamed : { true, false })
    {
        SCOPED_TRACE (unnamed ? "unnamed while written" : "a file system without unnamed files");
        std::unique_ptr<WithoutUnnamedFiles> without;
        if (! unnamed)
            without = std::make_unique<WithoutUnnamedFiles>();

        FileReplacement replacement (target);
        ASSERT_TRUE (replacement.isOpen());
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

            const auto names = namesIn (dir.dir);
            if (unnamed)
            {
                EXPECT_EQ (names, juce::StringArray ("take.wav"));
            }
            else
            {
                ASSERT_EQ (names.size(), 2);
                EXPECT_TRUE (FileReplacement::isTemporaryNameOf (names[0].toStdString(), "take.wav")) << names[0];
                EXPECT_TRUE (isLocked (dir / names[0]));
            }
        }
        ASSERT_TRUE (replacement.finish());
        EXPECT_EQ (target.loadFileAsString(), "earlier");
        const auto temporary = replacement.getTemporaryFile();
        const auto name = temporary.getFileName().toStdString();
        EXPECT_TRUE (FileReplacement::isTemporaryNameOf (name, "take.wav")) << name;
        EXPECT_EQ (name.size(), std::string (".take.wav.vazidodu-0123456789abcdef.tmp").size()) << name;
        EXPECT_TRUE (isLocked (temporary));
        juce::StringArray both;
        both.add (temporary.getFileName());
        both.add ("take.wav");
        EXPECT_EQ (namesIn (dir.dir), both);

        ASSERT_TRUE (replacement.replaceTarget());
        EXPECT_EQ (target.loadFileAsString(),
                   "HEAD" + juce::String::repeatedString ("body ", 30) + juce::String::repeatedString ("L", 200));
        EXPECT_FALSE (temporary.exists());
        EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("take.wav"));
        ASSERT_TRUE (target.replaceWithText ("earlier"));

        // Dropped before it was done, finished or not: the temporary file goes, the target stays.
        for (const bool finished : { false, true })
        {
            FileReplacement dropped (target);
            ASSERT_TRUE (finished ? dropped.writeAndFinish ("half", 4) : dropped.createStream()->writeText ("half", false, false, nullptr));
        }
        EXPECT_EQ (target.loadFileAsString(), "earlier");
        EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("take.wav"));
    }

    // No two temporary files are named alike.
    juce::StringArray names;
    std::vector<std::unique_ptr<FileReplacement>> many;
    for (int i = 0; i < 20; ++i)
    {
        many.push_back (std::make_unique<FileReplacement> (target));
        ASSERT_TRUE (many.back()->writeAndFinish ("x", 1));
        names.addIfNotAlreadyThere (many.back()->getTemporaryFile().getFileName());
    }
    EXPECT_EQ (names.size(), 20);
    many.clear();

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
        SCOPED_TRACE ("mode " + octal (c.mode) + std::string (c.otherGroup ? " in another group" : ""));
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        const gid_t group = c.otherGroup && other != (gid_t) -1 ? other : ::getegid();
        ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, group), 0);
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);

        ASSERT_TRUE (platform::replaceFileText (target, "new"));
        EXPECT_EQ (target.loadFileAsString(), "new");
        const auto now = modeOf (target);
        EXPECT_EQ (now.mode, c.mode) << octal (now.mode);
        EXPECT_EQ (now.group, group);
        EXPECT_EQ (namesIn (dir.dir), juce::StringArray ("kept.json"));
        ASSERT_TRUE (target.deleteFile());
    }

    for (mode_t mode : { 0400, 0444, 0500, 0000, 0040 })
    {
        SCOPED_TRACE ("write-protected, mode " + octal (mode));
        ASSERT_TRUE (target.replaceWithText ("earlier"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), mode), 0);

        EXPECT_FALSE (platform::replaceFileText (target, "new"));
        FileReplacement replacement (target);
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

// A file made new gets what the user's umask allows, as other programs' new files do (a 0644 file
// in a folder a group shares is one the others may not save over), made unnamed first or named
// from the start; a file replaced keeps its own permissions whatever the umask.
TEST (FileReplacement, ANewFileTakesWhatTheUmaskAllowsAndAReplacedOneKeepsItsOwn)
{
    vzdtest::TempDir dir;
    const auto answer = vzdtest::inChildProcess ([&]
    {
        juce::StringArray problems;
        for (const mode_t mask : { 022, 002, 077 })
            for (const bool unnamed : { true, false })
            {
                ::umask (mask);
                std::unique_ptr<WithoutUnnamedFiles> without;
                if (! unnamed)
                    without = std::make_unique<WithoutUnnamedFiles>();
                const auto target = dir / ("made" + juce::String (octal (mask)) + (unnamed ? "u" : "n") + ".wav");
                if (! platform::replaceFileText (target, "new"))
                    return juce::String ("not written");
                const auto made = modeOf (target).mode;
                if (made != (0666 & ~mask))
                    problems.add ("umask " + octal (mask) + (unnamed ? "" : " named") + ": made " + octal (made));

                ::umask (mask == 077 ? 0 : 077);
                if (! platform::replaceFileText (target, "newer"))
                    return juce::String ("not replaced");
                if (modeOf (target).mode != made)
                    problems.add ("umask " + octal (mask) + (unnamed ? "" : " named") + ": replaced " + octal (modeOf (target).mode));
            }
        return problems.joinIntoString ("; ");
    });
    EXPECT_EQ (answer, "");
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

// What a replacement cut short after its file was named leaves (its temporary file, unlocked once
// its process is gone) is removed by the clean-up of a later run, once it has been left alone for
// the age the clean-up waits for, and named. Nothing else is, however alike its name: a user's
// file, the old form of the program's names, a link, a folder or a pipe of the very form, a file
// changed since this run began or within that age, a file some process holds locked, any file on
// a mount whose locks another computer's writer may not show here.
TEST (FileReplacement, TheCleanUpTakesOnlyUnlockedTemporaryFilesOfEarlierRuns)
{
    vzdtest::TempDir dir;
    const juce::StringArray targets { "track4_raw.wav", "project.json", "mix.wav", "track5_raw.wav", "track6_raw.wav" };

    // Leftovers as replacements really leave them, named unnamed-first and named from the start.
    juce::StringArray leftovers;
    for (const bool unnamed : { true, false })
        for (const auto& name : targets)
        {
            std::unique_ptr<WithoutUnnamedFiles> without;
            if (! unnamed)
                without = std::make_unique<WithoutUnnamedFiles>();
            FileReplacement replacement (dir / name);
            ASSERT_TRUE (replacement.writeAndFinish ("half a take", 11));
            replacement.keepTemporaryFile();
            leftovers.add (replacement.getTemporaryFile().getFileName());
        }

    // A user's names, each a regular file, and entries of the very form that are no regular file.
    const juce::StringArray strangers {
        "mix_temp1.wav", "mix_tempfade.wav", "project_temp1.json", "track4_raw_temp2024.wav", "track5_raw_tempbad.wav",
        ".mix_temp1.wav", ".project_tempcafe.json", "track4_raw_temp97b8bec8.wav", ".project_temp1a2b3c4d.json",
        "mix.wav.vazidodu-0123456789abcdef.tmp", ".mix.wav.vazidodu-0123456789abcde.tmp",
        ".mix.wav.vazidodu-0123456789abcdef0.tmp", ".mix.wav.vazidodu-0123456789ABCDEF.tmp",
        ".mix.wav.vazidodu-0123456789abcdeg.tmp", ".mix.wav.vazidodu-0123456789abcdef.tmp.part",
        ".mix.wav.vazidodu-0123456789abcdef.TMP", "..mix.wav.vazidodu-0123456789abcdef.tmp",
        ".notes.wav.vazidodu-0123456789abcdef.tmp", ".mix.vazidodu-0123456789abcdef.tmp" };
    for (const auto& name : strangers)
        ASSERT_TRUE ((dir / name).replaceWithText ("someone else's")) << name;
    ASSERT_TRUE ((dir / "strangers.txt").replaceWithText ("kept"));
    ASSERT_TRUE ((dir / ".track5_raw.wav.vazidodu-0000000000000001.tmp").createDirectory());
    ASSERT_TRUE ((dir / "strangers.txt").createSymbolicLink (dir / ".track6_raw.wav.vazidodu-0000000000000002.tmp", true));
    ASSERT_EQ (::mkfifo ((dir / ".mix.wav.vazidodu-0000000000000003.tmp").getFullPathName().toRawUTF8(), 0644), 0);

    // Held by a live replacement of this process, and by another process's lock.
    FileReplacement live (dir / "mix.wav");
    ASSERT_TRUE (live.writeAndFinish ("being saved", 11));
    const auto heldElsewhere = dir / ".project.json.vazidodu-00000000000000aa.tmp";
    ASSERT_TRUE (heldElsewhere.replaceWithText ("another process's"));
    vzdtest::LockHolder holder (heldElsewhere);
    ASSERT_TRUE (holder.waitUntilHeld (60000));

    const auto before = vzdtest::folderContents (dir.dir);
    const auto without = [&] (const juce::StringArray& gone)
    {
        auto expected = before;
        for (const auto& name : gone)
            expected.erase (name);
        return expected;
    };

    // Nothing goes while they are younger than this run; nor in a later one that comes before
    // they have been left alone for the age the clean-up waits for (a save elsewhere may still be
    // writing them); nor on a file system whose locks another computer's writer may not show here
    // (a network mount), however old they are.
    const auto nothingGoes = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_EQ (FileReplacement::removeLeftovers (dir.dir, targets).joinIntoString (", "), "");
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir)), "");
    };
    nothingGoes ("in this run");
    {
        vzdtest::LaterRun soon (vzdtest::LaterRun::Comes::atOnce);
        nothingGoes ("in a later run within the age");
    }
    {
        vzdtest::LaterRun later;
        LocksNotShared network;
        nothingGoes ("on a mount whose locks are not shared");
    }

    // A later run takes the leftovers alone, not even those of another list of targets, and
    // names them.
    vzdtest::LaterRun later;
    EXPECT_EQ (FileReplacement::removeLeftovers (dir.dir, { "track9_raw.wav" }).joinIntoString (", "), "");
    auto removed = FileReplacement::removeLeftovers (dir.dir, targets);
    removed.sort (false);
    leftovers.sort (false);
    EXPECT_EQ (removed.joinIntoString (", "), leftovers.joinIntoString (", "));
    EXPECT_EQ (vzdtest::contentDifferences (without (leftovers), vzdtest::folderContents (dir.dir)), "");
    EXPECT_TRUE ((dir / ".track5_raw.wav.vazidodu-0000000000000001.tmp").isDirectory());
    EXPECT_TRUE ((dir / ".track6_raw.wav.vazidodu-0000000000000002.tmp").isSymbolicLink());
    EXPECT_TRUE (live.getTemporaryFile().existsAsFile());

    // Its lock gone, the other process's file is a leftover too; a file changed since is not.
    holder.release();
    ASSERT_TRUE ((dir / ".track4_raw.wav.vazidodu-00000000000000bb.tmp").replaceWithText ("changed in this run"));
    EXPECT_EQ (FileReplacement::removeLeftovers (dir.dir, targets).joinIntoString (", "), heldElsewhere.getFileName());
    EXPECT_FALSE (heldElsewhere.exists());
    EXPECT_TRUE ((dir / ".track4_raw.wav.vazidodu-00000000000000bb.tmp").existsAsFile());
    EXPECT_EQ (FileReplacement::removeLeftovers (dir / "missing", targets).joinIntoString (", "), "");
}
