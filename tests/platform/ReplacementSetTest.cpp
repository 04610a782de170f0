// Files of one folder changed as one step: nothing takes its place until every new file is
// finished and every target can be replaced, and the change's journal stands synced; then all do,
// the files to go go, the folder is synced after that, and the journal goes. A change cut short
// once its journal stood is made whole at the folder's next use, and only then: a journal that
// is not this folder's own, whole, with every step fitting the folder, changes nothing.
#include "platform/ReplacementSet.h"

#include "support/SyncHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sys/stat.h>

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
}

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
    for (const auto& c : { Case { "all finished", true, false, false, "", Stop::none },
                           Case { "the second unfinished", false, false, false, "", Stop::replacement },
                           Case { "a folder at the third's name", true, true, false, "", Stop::replacement },
                           Case { "a write-protected file to go", true, false, true, "", Stop::writeProtectedRemoval },
                           Case { "a journal standing", true, false, false, "file", Stop::journalStands },
                           Case { "a folder at the journal's name", true, false, false, "folder", Stop::journalStands } })
    {
        SCOPED_TRACE (c.what);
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
                        i = isTemporary (i->first) ? now.erase (i) : std::next (i);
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
            auto& last = set.add ("c.json");
            third = &last;
            ASSERT_TRUE (last.writeAndFinish ("new c", 5));
            set.removeWhenReplaced ("gone.wav");
            set.removeWhenReplaced ("never there.wav");

            committed = set.commit();
            EXPECT_EQ (set.getStop(), c.stop);
            EXPECT_EQ (set.getStopped(), c.stop != Stop::replacement ? nullptr : c.folderAtThird ? third : &second);
            EXPECT_EQ (set.getStoppedName(), c.protectedToGo ? "gone.wav" : "");
        }
        EXPECT_EQ (committed, c.stop == Stop::none);
        const auto after = vzdtest::contentDifferences (before, vzdtest::folderContents (dir.dir));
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
    // at that moment, as far as the folder shows it.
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
        return set.commit() ? "committed" : set.getStopped() != nullptr ? set.getStopped()->getTarget().getFileName() : "";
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
// The journal is made with the permissions and group of the files beside it: whoever may change
// the folder may read it.
TEST (ReplacementSet, AChangeCutShortOnceDecidedIsCompletedAtTheFolderNextUse)
{
    vzdtest::TempDir dir;
    for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav" })
        ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
    ASSERT_EQ (::chmod ((dir / "c.json").getFullPathName().toRawUTF8(), 0664), 0);
    ASSERT_EQ (commitCutShortAtTheSecondRename (dir.dir), "b.wav");
    EXPECT_EQ ((dir / "a.wav").loadFileAsString(), "new a");
    EXPECT_EQ ((dir / "c.json").loadFileAsString(), "old c.json");
    struct stat st {};
    ASSERT_EQ (::lstat ((dir / ReplacementSet::journalName).getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISREG (st.st_mode));
    EXPECT_EQ (st.st_mode & 07777, 0664u);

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

// A journal is followed only when it is whole (its checksum holds), names only the caller's
// files and their temporary files, puts a new key file in place, and each of its steps fits the
// folder. Anything else is not obeyed and not removed, and says why; the folder stays byte for byte.
TEST (ReplacementSet, AJournalIsFollowedOnlyWhenItIsWholeAndFitsTheFolder)
{
    vzdtest::TempDir dir;
    for (auto name : { "a.wav", "b.wav", "c.json", "gone.wav", "other.txt" })
        ASSERT_TRUE ((dir / name).replaceWithText (juce::String ("old ") + name));
    ASSERT_EQ (commitCutShortAtTheSecondRename (dir.dir), "b.wav");
    ASSERT_TRUE ((dir / "b.wav").deleteRecursively());
    const auto journalFile = dir / ReplacementSet::journalName;
    const auto journal = bytesOf (journalFile);
    const auto body = bodyOf (journal);
    const auto renameOfA = renameLine (journal, "a.wav"), renameOfB = renameLine (journal, "b.wav");
    ASSERT_FALSE (renameOfB.empty());
    const auto temporaryOfB = renameOfB.substr (7, renameOfB.find ('\t', 7) - 7);
    const auto notWhole = ".changes_pending is not a whole record written by this program";

    struct Case { const char* what; std::string text; std::string why; };
    const Case cases[] {
        { "the old form", "replacements 1\nrename\t" + temporaryOfB + "\tb.wav\nremove\tgone.wav\nend\n", notWhole },
        { "its last line cut short", journal.substr (0, journal.size() - 5), notWhole },
        { "no last line", body, notWhole },
        { "with CR LF line ends", juce::String (journal).replace ("\n", "\r\n").toStdString(), notWhole },
        { "a byte changed", replaced (journal, "\tb.wav\t5\t", "\tb.wav\t6\t"), notWhole },
        { "another size, its checksum made anew", replaced (body, "\tb.wav\t5\t", "\tb.wav\t6\t") + checksumLine (replaced (body, "\tb.wav\t5\t", "\tb.wav\t6\t")),
          "the new b.wav that .changes_pending names is not the file in the folder" },
        { "another file to go", body + "remove\tother.txt\n", notWhole },
        { "another file to go, its checksum made anew", body + "remove\tother.txt\n" + checksumLine (body + "remove\tother.txt\n"), notWhole },
        { "the key to go", body + "remove\tc.json\n" + checksumLine (body + "remove\tc.json\n"), notWhole },
        { "a name it does not know", replaced (body, "remove\tgone.wav", "remove\tnotes.wav") + checksumLine (replaced (body, "remove\tgone.wav", "remove\tnotes.wav")), notWhole },
        { "a path", replaced (body, "remove\tgone.wav", "remove\t../gone.wav") + checksumLine (replaced (body, "remove\tgone.wav", "remove\t../gone.wav")), notWhole },
        { "a temporary file put on another target", replaced (body, "\tb.wav\t", "\ta.wav\t") + checksumLine (replaced (body, "\tb.wav\t", "\ta.wav\t")), notWhole },
        { "no new key", replaced (body, renameLine (journal, "c.json"), "") + checksumLine (replaced (body, renameLine (journal, "c.json"), "")),
          ".changes_pending names no new c.json, so it is no save of this folder" },
        { "removals only", "vazidodu changes 2\nremove\tgone.wav\n" + checksumLine ("vazidodu changes 2\nremove\tgone.wav\n"),
          ".changes_pending names no new c.json, so it is no save of this folder" },
        { "empty", "", notWhole },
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
    ASSERT_EQ (commitCutShortAtTheSecondRename (fresh.dir), "b.wav");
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
