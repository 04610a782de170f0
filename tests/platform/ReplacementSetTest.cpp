// Files of one folder changed as one step: nothing takes its place until every new file is
// finished and every target can be replaced, and the change's journal stands synced; then all do,
// the files to go go, the folder is synced after that, and the journal goes. A change cut short
// once its journal stood is made whole at the folder's next use, and only then: a journal that
// is not this folder's own, whole, with every step fitting the folder, changes nothing. Files are
// proved by their bytes: a copy of the folder completes as the folder would, and a file a person
// put at a name to go stays. A journal cut off before it was whole decided nothing: it is set aside.
#include "platform/ReplacementSet.h"

#include "platform/ContentDigest.h"
#include "platform/FileHandle.h"

#include "support/LaterRun.h"
#include "support/LockHolder.h"
#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using platform::ContentDigest;
using platform::FileHandle;
using platform::FileReplacement;
using platform::ReplacementSet;
using Outcome = ReplacementSet::Completion::Outcome;

namespace
{
    bool isTemporary (const juce::String& name)
    {
        return FileReplacement::isTemporaryName (name.toStdString());
    }

    // Bytes as the file's whole content, exactly (no line ends made of them; none at all leaves
    // an empty file, where juce::File::replaceWithData would delete it).
    bool writeBytes (const juce::File& file, const std::string& bytes)
    {
        if (bytes.empty())
            return file.deleteFile() && file.create().wasOk();
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString().toStdString();
    }

    // How the journal is made while it lives: unnamed and linked at its name (O_TMPFILE), or
    // under a temporary name and renamed to its own, by a rename that refuses to replace or, as
    // on exFAT and FAT, which have none, over an empty file that claims the name first.
    class JournalWay
    {
    public:
        JournalWay (bool unnamed, bool noReplace)
            : unnamedBefore (FileHandle::setUnnamedFilesMade (unnamed)), noReplaceBefore (FileHandle::setNoReplaceRenamesMade (noReplace))
        {
        }

        ~JournalWay()
        {
            FileHandle::setUnnamedFilesMade (unnamedBefore);
            FileHandle::setNoReplaceRenamesMade (noReplaceBefore);
        }

    private:
        const bool unnamedBefore, noReplaceBefore;
    };

    struct Way { const char* what; bool unnamed, noReplace; };
    const Way ways[] { { "unnamed", true, true }, { "named", false, true }, { "named, its name claimed first", false, false } };

    // The first bytes of the file open on the descriptor, whatever it was opened for.
    std::string startOf (int descriptor, size_t bytes)
    {
        const FileHandle file (::open (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), O_RDONLY | O_CLOEXEC));
        std::string text (bytes, '\0');
        const auto n = file.readAt (text.data(), bytes, 0);
        text.resize ((size_t) juce::jmax ((juce::int64) 0, n));
        return text;
    }

    // A copy of every file of the folder into another, each a new file (a new inode), as cp -r
    // or a backup restored makes one.
    bool copyFolder (const juce::File& from, const juce::File& to)
    {
        std::error_code error;
        std::filesystem::copy (from.getFullPathName().toStdString(), to.getFullPathName().toStdString(),
                               std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
        return ! error;
    }

    // A journal line that removes the file at name as it is now.
    std::string removalLine (const juce::File& dir, const std::string& name)
    {
        const auto bytes = bytesOf (dir.getChildFile (name));
        return "remove\t" + name + "\t" + std::to_string (bytes.size()) + "\t"
             + ContentDigest::ofBytes (bytes.data(), bytes.size()).toText() + "\n";
    }
}

// The journal is synced before it is put at its name, however it is made: a journal at its name
// is always whole.
TEST (ReplacementSet, AllTakeTheirPlacesOrNoneDoes)
{
    struct Case
    {
        const char* what;
        bool finishSecond, folderAtThird, protectedToGo;
        const char* standing;   // what stands at the journal's name before: "", "file", "folder"
        ReplacementSet::Stop stop;
    };
    using Stop = ReplacementSet::Stop;
    for (const auto& way : ways)
    for (const auto& c : { Case { "all finished", true, false, false, "", Stop::none },
                           Case { "the second unfinished", false, false, false, "", Stop::replacement },
                           Case { "a folder at the third's name", true, true, false, "", Stop::replacement },
                           Case { "a write-protected file to go", true, false, true, "", Stop::writeProtectedRemoval },
                           Case { "a journal standing", true, false, false, "file", Stop::journalStands },
                           Case { "a folder at the journal's name", true, false, false, "folder", Stop::journalStands } })
    {
        SCOPED_TRACE (way.what);
        SCOPED_TRACE (c.what);
        const JournalWay journalWay (way.unnamed, way.noReplace);
        vzdtest::TempDir dir;
        for (auto name : { "a.wav", "b.wav", "gone.wav" })
            ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
        if (c.folderAtThird)
        {
            ASSERT_TRUE ((dir / "c.json/inside").create().wasOk());
        }
        if (c.protectedToGo)
        {
            ASSERT_EQ (::chmod ((dir / "gone.wav").getFullPathName().toRawUTF8(), 0444), 0);
        }
        if (juce::String (c.standing) == "file")
        {
            ASSERT_TRUE (writeBytes (dir / ReplacementSet::journalName, "another change's"));
        }
        if (juce::String (c.standing) == "folder")
        {
            ASSERT_TRUE ((dir / ReplacementSet::journalName).createDirectory());
        }
        const auto before = vzdtest::folderContents (dir.dir);

        juce::StringArray atFolderSyncs, atJournalSyncs;
        bool committed = false, decided = false;
        const FileReplacement* third = nullptr;
        {
            vzdtest::SyncHook hook ([&] (int descriptor, bool isFolder)
            {
                const bool journal = ! isFolder && startOf (descriptor, 17) == "vazidodu changes ";
                if (isFolder || journal)
                {
                    auto now = vzdtest::folderContents (dir.dir);
                    for (auto i = now.begin(); i != now.end();)
                        i = isTemporary (i->first) ? now.erase (i) : std::next (i);
                    (journal ? atJournalSyncs : atFolderSyncs).add (vzdtest::contentDifferences (before, now));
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
            auto& last = set.add ("c.json");
            third = &last;
            ASSERT_TRUE (last.writeAndFinish ("new c", 5));
            set.removeWhenReplaced ("gone.wav");
            set.removeWhenReplaced ("never there.wav");

            committed = set.commit();
            decided = set.wasDecided();
            EXPECT_EQ (set.getStop(), c.stop);
            EXPECT_EQ (set.getStopped(), c.stop != Stop::replacement ? nullptr : c.folderAtThird ? third : &second);
            EXPECT_EQ (set.getStoppedName(), c.protectedToGo ? "gone.wav" : "");
        }
        EXPECT_EQ (committed, c.stop == Stop::none);
        EXPECT_EQ (decided, committed);
        const auto after = vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir));
        // the journal is whole and synced before anything stands at its name
        EXPECT_EQ (atJournalSyncs.size(), c.stop == Stop::none || c.stop == Stop::journalStands ? 1 : 0);
        EXPECT_EQ (atJournalSyncs.joinIntoString (" | "), "") << "at the journal's sync";
        if (committed)
        {
            EXPECT_EQ (after, "a.wav (changed), b.wav (changed), gone.wav (gone), c.json (new)");
            // the journal synced before the first rename, the folder after the last of it
            EXPECT_EQ (atFolderSyncs.joinIntoString (" | "),
                       ".changes_pending (new) | a.wav (changed), b.wav (changed), gone.wav (gone), .changes_pending (new), c.json (new)");
        }
        else
        {
            EXPECT_EQ (after, "");   // and no temporary file left, no journal, the standing one as it was
            EXPECT_EQ (atFolderSyncs.joinIntoString (" | "), "");
        }
    }
}

namespace
{
    // A change of a.wav, b.wav and c.json (the key), with gone.wav to go, whose second rename
    // finds a folder come to stand at its target's name once the journal stood: the program's end
    // at that moment, as far as the folder shows it. The target whose rename failed, and whether
    // the set says the change was decided (half made).
    juce::String commitCutShortAtTheSecondRename (const juce::File& dir)
    {
        ReplacementSet set (dir);
        set.add ("a.wav").writeAndFinish ("new a", 5);
        set.add ("b.wav").writeAndFinish ("new b", 5);
        set.add ("c.json").writeAndFinish ("new c", 5);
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
        if (set.commit())
            return "committed";
        return (set.getStopped() != nullptr ? set.getStopped()->getTarget().getFileName() : juce::String())
             + (set.wasDecided() ? ", decided" : "");
    }

    const juce::StringArray names { "a.wav", "b.wav", "c.json", "gone.wav" };

    ReplacementSet::Completion complete (const juce::File& dir)
    {
        return ReplacementSet::completeInterrupted (dir, names, "c.json");
    }
}

// The program ended between the renames (killed, the power cut): the next use of the folder
// finds the journal and the new files that had not yet taken their places, and completes the
// change once every step fits. The folder is then wholly new, never part new beside part old.
// The journal is a new file of the user's (its mode what the umask leaves of 0666), whatever the
// files beside it allow.
TEST (ReplacementSet, AChangeCutShortOnceDecidedIsCompletedAtTheFolderNextUse)
{
    vzdtest::TempDir dir;
    for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav" })
        ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
    ASSERT_EQ (::chmod ((dir / "c.json").getFullPathName().toRawUTF8(), 0600), 0);
    const auto mask = ::umask (0);
    ::umask (mask);
    ASSERT_EQ (commitCutShortAtTheSecondRename (dir.dir), "b.wav, decided");
    EXPECT_EQ ((dir / "a.wav").loadFileAsString(), "new a");
    EXPECT_EQ ((dir / "c.json").loadFileAsString(), "old c.json");
    struct stat st {};
    ASSERT_EQ (::lstat ((dir / ReplacementSet::journalName).getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISREG (st.st_mode));
    EXPECT_EQ (st.st_mode & 07777, 0666u & ~mask);

    // until the folder stands aside nothing more can be done, and nothing is
    const auto cut = vzdtest::folderContents (dir.dir);
    const auto blocked = complete (dir.dir);
    EXPECT_EQ (blocked.outcome, Outcome::refused);
    EXPECT_EQ (blocked.why, "b.wav is a folder, not a file");
    EXPECT_EQ (vzdtest::contentDifferences (cut, vzdtest::folderContents (dir.dir)), "");

    ASSERT_TRUE ((dir / "b.wav").deleteRecursively());
    EXPECT_EQ (complete (dir.dir).outcome, Outcome::completed);

    std::map<juce::String, juce::MemoryBlock> whole;
    for (auto [name, text] : { std::pair ("a.wav", "new a"), std::pair ("b.wav", "new b"), std::pair ("c.json", "new c") })
        whole[name] = juce::MemoryBlock (text, std::strlen (text));
    EXPECT_EQ (vzdtest::contentDifferences (whole, vzdtest::folderContents (dir.dir)), "");
    EXPECT_EQ (complete (dir.dir).outcome, Outcome::nothingPending);
}

namespace
{
    std::string checksumLine (const std::string& body)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : body)
        {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        char text[32];
        std::snprintf (text, sizeof (text), "end\t%016llx\n", (unsigned long long) h);
        return text;
    }

    // The journal's lines without its last one, which is made for them anew.
    std::string bodyOf (const std::string& journal)
    {
        return journal.substr (0, journal.rfind ('\n', journal.size() - 2) + 1);
    }

    std::string replaced (std::string text, const std::string& from, const std::string& to)
    {
        const auto at = text.find (from);
        return at == std::string::npos ? "(not found: " + from + ")" : text.replace (at, from.size(), to);
    }

    // The journal line of the rename onto target.
    std::string renameLine (const std::string& journal, const std::string& target)
    {
        size_t from = 0;
        while (from < journal.size())
        {
            const auto end = journal.find ('\n', from);
            const auto line = journal.substr (from, end - from + 1);
            if (line.rfind ("rename\t", 0) == 0 && line.find ("\t" + target + "\t") != std::string::npos)
                return line;
            from = end + 1;
        }
        return {};
    }
}

// A journal is followed only when it is whole (its checksum holds) and of this version (which names
// files by their bytes), names only the caller's files and their temporary files, puts a new key
// file in place, and each of its steps fits the folder. Anything else is not obeyed and not removed, and says why; the folder stays byte for byte.
TEST (ReplacementSet, AJournalIsFollowedOnlyWhenItIsWholeAndFitsTheFolder)
{
    vzdtest::TempDir dir;
    for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav", "other.txt" })
        ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
    ASSERT_EQ (commitCutShortAtTheSecondRename (dir.dir), "b.wav, decided");
    ASSERT_TRUE ((dir / "b.wav").deleteRecursively());
    const auto journalFile = dir / ReplacementSet::journalName;
    const auto journal = bytesOf (journalFile);
    const auto body = bodyOf (journal);
    const auto renameOfA = renameLine (journal, "a.wav"), renameOfB = renameLine (journal, "b.wav");
    ASSERT_FALSE (renameOfB.empty());
    const auto temporaryOfB = renameOfB.substr (7, renameOfB.find ('\t', 7) - 7);
    const auto notWhole = ".changes_pending is not a whole record written by this program";

    const auto lastLine = journal.substr (body.size());
    const auto removalOfOther = removalLine (dir.dir, "other.txt"), removalOfKey = removalLine (dir.dir, "c.json");
    const auto removalOfGone = removalLine (dir.dir, "gone.wav");
    const auto madeAnew = [] (const std::string& lines) { return lines + checksumLine (lines); };
    struct Case { const char* what; std::string text; std::string why; };
    const Case cases[] {
        { "the old form", "replacements 1\nrename\t" + temporaryOfB + "\tb.wav\nremove\tgone.wav\nend\n", notWhole },
        { "the earlier version's, whole", madeAnew ("vazidodu changes 2\nrename\t" + temporaryOfB + "\tb.wav\t5\t12\t1.000000000\n"), notWhole },
        { "with CR LF line ends", juce::String (journal).replace ("\n", "\r\n").toStdString(), notWhole },
        { "a byte changed", replaced (journal, "\tb.wav\t5\t", "\tb.wav\t6\t"), notWhole },
        { "a line more before its last", body + removalOfOther + lastLine, notWhole },
        { "its last line twice", journal + lastLine, notWhole },
        { "another size, its checksum made anew", madeAnew (replaced (body, "\tb.wav\t5\t", "\tb.wav\t6\t")),
          "the new b.wav that .changes_pending names is not the file in the folder" },
        { "another digest, its checksum made anew",
          madeAnew (replaced (body, renameOfB.substr (renameOfB.size() - 33), std::string (32, '0') + "\n")),
          "the new b.wav that .changes_pending names is not the file in the folder" },
        { "another file to go, its checksum made anew", madeAnew (body + removalOfOther), notWhole },
        { "the key to go", madeAnew (body + removalOfKey), notWhole },
        { "a name it does not know", madeAnew (replaced (body, "remove\tgone.wav", "remove\tnotes.wav")), notWhole },
        { "a path", madeAnew (replaced (body, "remove\tgone.wav", "remove\t../gone.wav")), notWhole },
        { "a temporary file put on another target", madeAnew (replaced (body, "\tb.wav\t", "\ta.wav\t")), notWhole },
        { "no new key", madeAnew (replaced (body, renameLine (journal, "c.json"), "")),
          ".changes_pending names no new c.json, so it is no save of this folder" },
        { "removals only", madeAnew ("vazidodu changes 3\n" + removalOfGone),
          ".changes_pending names no new c.json, so it is no save of this folder" },
        { "a line of another form", body + "rename\tb.wav\n", notWhole },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeBytes (journalFile, c.text));
        const auto before = vzdtest::folderContents (dir.dir);
        const auto result = complete (dir.dir);
        EXPECT_EQ (result.outcome, Outcome::refused);
        EXPECT_EQ (result.why, juce::String (c.why));
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir)), "");
    }

    // Steps that do not fit the folder: a new file gone, a file to go that is write-protected, a
    // file to go that the new key file uses, a new file that is another file of its size.
    ASSERT_TRUE (writeBytes (journalFile, journal));
    const auto temporaryOfBFile = dir / juce::String (temporaryOfB);
    vzdtest::TempDir aside;
    struct Misfit { const char* what; std::function<void()> arrange, undo; std::string why; ReplacementSet::NamesInUse used; };
    const Misfit misfits[] {
        { "b.wav's new file gone", [&] { temporaryOfBFile.moveFileTo (aside / "b"); }, [&] { (aside / "b").moveFileTo (temporaryOfBFile); },
          "the new b.wav that .changes_pending names is not in the folder", {} },
        { "a write-protected file to go", [&] { ::chmod ((dir / "gone.wav").getFullPathName().toRawUTF8(), 0400); },
          [&] { ::chmod ((dir / "gone.wav").getFullPathName().toRawUTF8(), 0644); },
          "gone.wav, which the unfinished save removes, is write-protected", {} },
        { "a file to go that the new key file uses", [] {}, [] {}, ".changes_pending removes gone.wav, which the new c.json uses",
          [] (const juce::File& key, juce::StringArray& used) { used.add ("gone.wav"); return key.loadFileAsString() == "new c"; } },
        { "a new key file that cannot be read", [] {}, [] {}, "the new c.json that .changes_pending names can't be read",
          [] (const juce::File&, juce::StringArray&) { return false; } },
        { "b.wav's new file another one of its size", [&] { temporaryOfBFile.deleteFile(); writeBytes (temporaryOfBFile, "new B"); },
          [] {}, "the new b.wav that .changes_pending names is not the file in the folder", {} },
    };
    for (const auto& m : misfits)
    {
        SCOPED_TRACE (m.what);
        m.arrange();
        const auto before = vzdtest::folderContents (dir.dir);
        const auto result = ReplacementSet::completeInterrupted (dir.dir, names, "c.json", m.used);
        EXPECT_EQ (result.outcome, Outcome::refused);
        EXPECT_EQ (result.why, juce::String (m.why));
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir)), "");
        m.undo();
    }

    // The journal as the program wrote it, with its new files as they were: followed.
    vzdtest::TempDir fresh;
    for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav", "other.txt" })
        ASSERT_TRUE ((fresh / name).replaceWithText (juce::String ("old ") + name));
    ASSERT_EQ (commitCutShortAtTheSecondRename (fresh.dir), "b.wav, decided");
    ASSERT_TRUE ((fresh / "b.wav").deleteRecursively());
    const auto result = ReplacementSet::completeInterrupted (fresh.dir, names, "c.json",
        [] (const juce::File& key, juce::StringArray& used) { used.add ("c.json"); return key.loadFileAsString() == "new c"; });
    EXPECT_EQ (result.outcome, Outcome::completed) << result.why;
    std::map<juce::String, juce::MemoryBlock> whole;
    for (auto [name, text] : { std::pair ("a.wav", "new a"), std::pair ("b.wav", "new b"), std::pair ("c.json", "new c"),
                               std::pair ("other.txt", "old other.txt") })
        whole[name] = juce::MemoryBlock (text, std::strlen (text));
    EXPECT_EQ (vzdtest::contentDifferences (whole, vzdtest::folderContents (fresh.dir)), "");
}

// Something that is not a regular file at the journal's name is not the program's: it stays,
// and nothing is done. A journal another process holds locked is a change under way there.
TEST (ReplacementSet, WhatStandsAtTheJournalsNameIsLeftAndNamed)
{
    vzdtest::TempDir dir;
    ASSERT_TRUE ((dir / "a.wav").replaceWithText ("a"));
    ASSERT_TRUE ((dir / "elsewhere").replaceWithText ("vazidodu changes 2\n"));
    const auto journal = dir / ReplacementSet::journalName;

    struct Case { const char* what; std::function<void()> arrange; Outcome outcome; const char* why; };
    const Case cases[] {
        { "a link", [&] { (dir / "elsewhere").createSymbolicLink (journal, true); }, Outcome::refused, ".changes_pending is a link, not a file" },
        { "an empty folder", [&] { journal.createDirectory(); }, Outcome::refused, ".changes_pending is a folder, not a file" },
        { "a pipe", [&] { ::mkfifo (journal.getFullPathName().toRawUTF8(), 0644); }, Outcome::refused, ".changes_pending is not a file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        const auto before = vzdtest::folderContents (dir.dir);
        const auto result = ReplacementSet::completeInterrupted (dir.dir, { "a.wav" }, "a.wav");
        EXPECT_EQ (result.outcome, c.outcome);
        EXPECT_EQ (result.why, c.why);
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir)), "");
        EXPECT_TRUE (journal.exists() || journal.isSymbolicLink());
        EXPECT_EQ (ReplacementSet::removeLeftovers (dir.dir, { "a.wav" }).joinIntoString (", "), "");
        ::unlink (journal.getFullPathName().toRawUTF8());
        ::rmdir (journal.getFullPathName().toRawUTF8());
    }

    // No journal at all, and a folder that is not there: nothing pending.
    EXPECT_EQ (ReplacementSet::completeInterrupted (dir.dir, { "a.wav" }, "a.wav").outcome, Outcome::nothingPending);
    EXPECT_EQ (ReplacementSet::completeInterrupted (dir / "missing", { "a.wav" }).outcome, Outcome::nothingPending);
}

namespace
{
    // A folder cut short at the second rename of its change, the folder at b.wav taken away.
    void cutShort (const juce::File& dir)
    {
        for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav" })
            ASSERT_TRUE (dir.getChildFile (name).replaceWithText (juce::String ("old ") + name));
        ASSERT_EQ (commitCutShortAtTheSecondRename (dir), "b.wav, decided");
        ASSERT_TRUE (dir.getChildFile ("b.wav").deleteRecursively());
    }

    // The folder as a completed change leaves it: every file new, gone.wav gone.
    std::map<juce::String, juce::MemoryBlock> completedFolder()
    {
        std::map<juce::String, juce::MemoryBlock> whole;
        for (auto [name, text] : { std::pair ("a.wav", "new a"), std::pair ("b.wav", "new b"), std::pair ("c.json", "new c") })
            whole[name] = juce::MemoryBlock (text, std::strlen (text));
        return whole;
    }
}

// A journal cut off before it was whole (the program ended as it wrote it, where an earlier
// version wrote it at its name) decided nothing: no rename comes before the journal stands whole.
// It is kept aside under a name that replaces nothing, and the folder is used as it stands. A
// journal another process holds is its change under way, cut off or not.
TEST (ReplacementSet, AJournalCutOffBeforeItWasWholeIsSetAsideAndTheFolderStaysAsItIs)
{
    vzdtest::TempDir dir;
    cutShort (dir.dir);
    const auto journalFile = dir / ReplacementSet::journalName;
    const auto journal = bytesOf (journalFile);
    const auto body = bodyOf (journal);
    const auto renameOfB = renameLine (journal, "b.wav");
    const auto inRenameOfB = body.substr (0, body.find (renameOfB) + renameOfB.size() / 2);
    const auto temporaryOfB = renameOfB.substr (7, renameOfB.find ('\t', 7) - 7);

    const std::pair<const char*, std::string> cases[] {
        { "empty", "" },
        { "cut in its first line", "vazidodu chan" },
        { "its first line alone", "vazidodu changes 3\n" },
        { "cut in a rename", inRenameOfB },
        { "cut after a whole line", body },
        { "cut in its last line", journal.substr (0, journal.size() - 5) },
        { "its last line feed missing", journal.substr (0, journal.size() - 1) },
        { "the earlier version's, its first line alone", "vazidodu changes 2\n" },
        { "the earlier version's, cut in a rename", "vazidodu changes 2\nrename\t" + temporaryOfB + "\tb.wav\t5\t12" },
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        for (const bool damagedStands : { false, true })
        {
            SCOPED_TRACE (damagedStands ? "a file at .changes_pending.damaged already" : "nothing at .changes_pending.damaged");
            ASSERT_TRUE (writeBytes (journalFile, text));
            if (damagedStands)
            {
                ASSERT_TRUE (writeBytes (dir / ".changes_pending.damaged", "a user's"));
            }
            auto expected = vzdtest::folderContents (dir.dir);
            const auto keptAs = juce::String (damagedStands ? ".changes_pending.damaged-2" : ".changes_pending.damaged");
            expected[keptAs] = expected[ReplacementSet::journalName];
            expected.erase (ReplacementSet::journalName);

            const auto result = complete (dir.dir);
            EXPECT_EQ (result.outcome, Outcome::setAside) << result.why;
            EXPECT_EQ (result.keptAs, keptAs);
            EXPECT_TRUE (result.isSettled());
            EXPECT_EQ (vzdtest::contentDifferences (expected, vzdtest::folderContents (dir.dir)), "");
            EXPECT_EQ (complete (dir.dir).outcome, Outcome::nothingPending);
            (dir / ".changes_pending.damaged").deleteFile();
            (dir / ".changes_pending.damaged-2").deleteFile();
        }
    }

    // held by another process: its change under way
    ASSERT_TRUE (writeBytes (journalFile, inRenameOfB));
    vzdtest::LockHolder holder (journalFile);
    ASSERT_TRUE (holder.waitUntilHeld (60000));
    const auto before = vzdtest::folderContents (dir.dir);
    EXPECT_EQ (complete (dir.dir).outcome, Outcome::underWay);
    EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir)), "");
}

// The folder copied after the program was ended (cp -r, a backup restored, a move to another disk:
// every file a new inode), or its stick mounted again: its change completes as the folder's own.
TEST (ReplacementSet, ACopyOfTheFolderCompletesItsChangeAsTheFolderWould)
{
    vzdtest::TempDir dir, elsewhere;
    cutShort (dir.dir);
    const auto copy = elsewhere / "copy";
    ASSERT_TRUE (copyFolder (dir.dir, copy));
    for (const auto& folder : { copy, dir.dir })
    {
        SCOPED_TRACE (folder.getFullPathName());
        const auto result = complete (folder);
        EXPECT_EQ (result.outcome, Outcome::completed) << result.why;
        EXPECT_EQ (vzdtest::contentDifferences (completedFolder(), vzdtest::folderContents (folder)), "");
    }
}

// After the program was ended a person put a file back at a name the change removes (or a link, a
// folder): it is not the file the change named, so it stays, and the rest of the change completes.
TEST (ReplacementSet, AFileAPersonPutAtANameToGoStaysAndTheRestCompletes)
{
    struct Case { const char* what; std::function<void (const juce::File&)> put; };
    const Case cases[] {
        { "a file of other bytes", [] (const juce::File& f) { writeBytes (f, "a user's take"); } },
        { "a file of its size", [] (const juce::File& f) { writeBytes (f, "old gone.wax"); } },
        { "a link", [] (const juce::File& f) { f.getSiblingFile ("kept.wav").replaceWithText ("kept");
                                               f.getSiblingFile ("kept.wav").createSymbolicLink (f, true); } },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        cutShort (dir.dir);
        ASSERT_TRUE ((dir / "gone.wav").deleteFile());
        c.put (dir / "gone.wav");
        auto expected = completedFolder();
        for (const auto& [name, bytes] : vzdtest::folderContents (dir.dir))
            if (name == "gone.wav" || name == "kept.wav")
                expected[name] = bytes;
        const bool folderThere = (dir / "gone.wav").isDirectory();

        const auto result = complete (dir.dir);
        EXPECT_EQ (result.outcome, Outcome::completed) << result.why;
        EXPECT_EQ (vzdtest::contentDifferences (expected, vzdtest::folderContents (dir.dir)), "");
        EXPECT_EQ ((dir / "gone.wav").isDirectory(), folderThere);
        EXPECT_EQ ((dir / "gone.wav").isSymbolicLink(), juce::String (c.what) == "a link");
    }
}

// commit() removes a file to go only while it is the file it named by its bytes: a link or a
// folder at such a name stays, and so does a file changed after the journal stood.
TEST (ReplacementSet, CommitRemovesOnlyTheRegularFileItNamedAndOnlyWhileItIsThatFile)
{
    struct Case { const char* what; std::function<void (const juce::File&)> arrange, atJournal; juce::String after; };
    const Case cases[] {
        { "the file as it was", {}, {}, "a.wav (changed), gone.wav (gone), c.json (new)" },
        { "a link", [] (const juce::File& f) { f.deleteFile(); f.getSiblingFile ("kept.wav").replaceWithText ("kept");
                                               f.getSiblingFile ("kept.wav").createSymbolicLink (f, true); }, {},
          "a.wav (changed), c.json (new)" },
        { "an empty folder", [] (const juce::File& f) { f.deleteFile(); f.createDirectory(); }, {}, "a.wav (changed), c.json (new)" },
        { "the file changed once the journal stood", {}, [] (const juce::File& f) { writeBytes (f, "a user's new take"); },
          "a.wav (changed), gone.wav (changed), c.json (new)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        for (auto name : { "a.wav", "gone.wav" })
            ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
        if (c.arrange)
            c.arrange (dir / "gone.wav");
        const auto before = vzdtest::folderContents (dir.dir);
        const bool folderThere = (dir / "gone.wav").isDirectory(), linkThere = (dir / "gone.wav").isSymbolicLink();
        {
            ReplacementSet set (dir.dir);
            ASSERT_TRUE (set.add ("a.wav").writeAndFinish ("new a", 5));
            ASSERT_TRUE (set.add ("c.json").writeAndFinish ("new c", 5));
            set.removeWhenReplaced ("gone.wav");
            bool changed = false;
            vzdtest::SyncHook hook ([&] (int, bool isFolder)
            {
                if (isFolder && ! changed && c.atJournal)
                {
                    changed = true;
                    c.atJournal (dir / "gone.wav");
                }
                return 0;
            });
            EXPECT_TRUE (set.commit());
        }
        EXPECT_EQ (vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir)), c.after);
        EXPECT_EQ ((dir / "gone.wav").isDirectory(), folderThere);
        EXPECT_EQ ((dir / "gone.wav").isSymbolicLink(), linkThere);
    }
}

namespace
{
    // Reads through the platform layer, counted; a file of the test's (growing) grows by a block
    // at each read of it, a few hundred times at most. Past 64 MiB every read fails: a commit
    // that would read on and on ends then.
    struct CountedReads
    {
        static inline std::atomic<juce::int64> bytes { 0 };
        static inline std::atomic<int> growing { -1 };   // a descriptor open for writing on that file
        static inline std::atomic<int> growths { 0 };

        static ssize_t read (int fd, void* data, size_t numBytes, off_t offset)
        {
            if (bytes.load() > (64 << 20))
            {
                errno = EIO;
                return -1;
            }
            struct stat read {}, grown {};
            if (const int g = growing.load(); g >= 0 && growths.load() < 300 && ::fstat (fd, &read) == 0
                && ::fstat (g, &grown) == 0 && read.st_ino == grown.st_ino && read.st_dev == grown.st_dev)
            {
                const std::string more (ContentDigest::blockBytes, 'g');
                if (::pwrite (g, more.data(), more.size(), grown.st_size) == (ssize_t) more.size())
                    ++growths;
            }
            const auto n = ::pread (fd, data, numBytes, offset);
            if (n > 0)
                bytes += n;
            return n;
        }
    };
}

// A file to go is read for its digest no further than its size and its data: a sparse file of
// 100 GB there was read whole, a zero at a time (minutes of a save), and a file that grew all
// the while it was read was read for as long as it grew.
TEST (ReplacementSet, AFileToGoIsReadNoFurtherThanItsSizeAndItsData)
{
    struct Case { const char* what; bool sparse; bool gone; };
    const Case cases[] { { "a sparse file of 100 GB", true, true }, { "a file that grows while it is read", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vzdtest::TempDir dir;
        ASSERT_TRUE ((dir / "a.wav").replaceWithText ("old a"));
        const auto gone = dir / "gone.wav";
        const std::string start (3 * ContentDigest::blockBytes + 5, 's');
        ASSERT_TRUE (writeBytes (gone, start));
        if (c.sparse)
        {
            ASSERT_EQ (::truncate (gone.getFullPathName().toRawUTF8(), (off_t) 100 << 30), 0);
        }
        const FileHandle grower (c.sparse ? -1 : ::open (gone.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC));
        struct stat before {};
        ASSERT_EQ (::stat (gone.getFullPathName().toRawUTF8(), &before), 0);

        CountedReads::bytes = 0;
        CountedReads::growths = 0;
        CountedReads::growing = grower.get();
        const auto earlier = FileHandle::setReadFunction (CountedReads::read);
        bool committed = false;
        {
            ReplacementSet set (dir.dir);
            EXPECT_TRUE (set.add ("a.wav").writeAndFinish ("new a", 5));
            EXPECT_TRUE (set.add ("c.json").writeAndFinish ("new c", 5));
            set.removeWhenReplaced ("gone.wav");
            committed = set.commit();
        }
        FileHandle::setReadFunction (earlier);
        CountedReads::growing = -1;

        EXPECT_TRUE (committed);
        EXPECT_EQ (bytesOf (dir / "a.wav"), "new a");
        EXPECT_EQ (gone.existsAsFile(), ! c.gone);
        // its data (the growing file: its size, a byte past it, and a block it grew by at most)
        EXPECT_LE (CountedReads::bytes.load(), (juce::int64) start.size() + 2 * (juce::int64) ContentDigest::blockBytes);
    }
}

// A new file's temporary file taken away between its finish and the commit (another machine's
// clean-up on a mount whose locks this one does not see, a person), or another file put at its
// name: the commit stops before its journal, naming that file, and nothing changes.
TEST (ReplacementSet, ATemporaryFileTakenAwayStopsTheCommitBeforeItsJournal)
{
    for (const bool putBack : { false, true })
    {
        SCOPED_TRACE (putBack ? "a copy put at its name" : "taken away");
        vzdtest::TempDir dir;
        for (auto name : { "a.wav", "b.wav", "c.json" })
            ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
        const auto withoutTemporaries = [&]
        {
            auto files = vzdtest::folderContents (dir.dir);
            for (auto i = files.begin(); i != files.end();)
                i = isTemporary (i->first) ? files.erase (i) : std::next (i);
            return files;
        };
        const auto before = withoutTemporaries();
        {
            ReplacementSet set (dir.dir);
            ASSERT_TRUE (set.add ("a.wav").writeAndFinish ("new a", 5));
            auto& second = set.add ("b.wav");
            ASSERT_TRUE (second.writeAndFinish ("new b", 5));
            ASSERT_TRUE (set.add ("c.json").writeAndFinish ("new c", 5));
            const auto temporary = second.getTemporaryFile();
            ASSERT_TRUE (temporary.deleteFile());
            if (putBack)
            {
                ASSERT_TRUE (writeBytes (temporary, "new b"));
            }

            EXPECT_FALSE (set.commit());
            EXPECT_EQ (set.getStop(), ReplacementSet::Stop::temporaryGone);
            EXPECT_EQ (set.getStopped(), &second);
            EXPECT_FALSE (set.wasDecided());
        }
        EXPECT_EQ (vzdtest::contentDifferences (before, withoutTemporaries()), "");
        for (const auto& [name, bytes] : vzdtest::folderContents (dir.dir))
            EXPECT_FALSE (name.contains ("changes_pending")) << name;
    }
}

// On a mount whose locks one machine alone sees, another machine that opens the folder while the
// journal stands completes the change itself: the new files it puts in place are steps made, and
// the change is whole, not half made.
TEST (ReplacementSet, StepsAnotherMachineMadeFromTheJournalMeanwhileCountAsMade)
{
    struct Case { const char* what; int renames; bool removesAndEnds; };
    const Case cases[] = {
        { "all of it, the journal gone", 3, true },
        { "its first step only (cut off there)", 1, false },
    };
    for (const auto& c : cases)
        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (c.what) + ", journal " + way.what);
            const JournalWay journalWay (way.unnamed, way.noReplace);
            vzdtest::TempDir dir;
            for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav" })
                ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));

            // The other machine: as soon as the journal stands, its renames, then its removals and
            // the journal's end, as far as the case goes.
            bool tookOver = false;
            vzdtest::SyncHook hook ([&] (int descriptor, bool isFolder)
            {
                const auto journal = dir / ReplacementSet::journalName;
                if (isFolder && ! tookOver && journal.existsAsFile())
                {
                    tookOver = true;
                    int renamed = 0;
                    juce::StringArray lines;
                    lines.addLines (journal.loadFileAsString());
                    for (const auto& line : lines)
                    {
                        juce::StringArray fields;
                        fields.addTokens (line, "\t", "");
                        if (fields[0] == "rename" && renamed < c.renames)
                        {
                            EXPECT_TRUE ((dir / fields[1]).moveFileTo (dir / fields[2])) << line;
                            ++renamed;
                        }
                        else if (fields[0] == "remove" && c.removesAndEnds)
                        {
                            EXPECT_TRUE ((dir / fields[1]).deleteFile()) << line;
                        }
                    }
                    if (c.removesAndEnds)
                    {
                        EXPECT_TRUE (journal.deleteFile());
                    }
                }
                return ::fsync (descriptor) == 0 ? 0 : errno;
            });
            bool committed = false;
            {
                ReplacementSet set (dir.dir);
                for (auto name : { "a.wav", "b.wav", "c.json" })
                    ASSERT_TRUE (set.add (name).writeAndFinish ((std::string ("new ") + name).data(), std::strlen (name) + 4));
                set.removeWhenReplaced ("gone.wav");
                committed = set.commit();
                EXPECT_TRUE (set.wasDecided());
                EXPECT_EQ (set.getStop(), ReplacementSet::Stop::none);
            }
            EXPECT_TRUE (tookOver);
            EXPECT_TRUE (committed);
            juce::StringArray left;
            for (const auto& [name, bytes] : vzdtest::folderContents (dir.dir))
                left.add (name + "=" + bytes.toString());
            left.sort (false);
            EXPECT_EQ (left.joinIntoString (" "), "a.wav=new a.wav b.wav=new b.wav c.json=new c.json");
        }
}

// A journal written under a temporary name and never put at its own (the program ended first) is
// a leftover of the program's own: the clean-up takes it, but never while a journal stands.
TEST (ReplacementSet, AJournalLeftUnderATemporaryNameIsCleanedUpWhileNoJournalStands)
{
    vzdtest::TempDir dir;
    const auto leftover = dir / "..changes_pending.vazidodu-0123456789abcdef.tmp";
    ASSERT_TRUE (writeBytes (leftover, "vazidodu changes 3\n"));
    ASSERT_TRUE (writeBytes (dir / ReplacementSet::journalName, "vazidodu changes 3\n"));
    {
        vzdtest::LaterRun later;
        EXPECT_EQ (ReplacementSet::removeLeftovers (dir.dir, { "a.wav" }), juce::StringArray());
        EXPECT_TRUE (leftover.existsAsFile());
        ASSERT_TRUE ((dir / ReplacementSet::journalName).deleteFile());
        EXPECT_EQ (ReplacementSet::removeLeftovers (dir.dir, { "a.wav" }), juce::StringArray (leftover.getFileName()));
        EXPECT_FALSE (leftover.exists());
    }
}
