#pragma once
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Files of one folder changed as one step (a tape's takes, its mix and its project.json; the four
// stems of a split). Each new file is written whole and synced beside its target first, by its
// own FileReplacement. Only once every one of them is finished, and each still stands at its
// temporary name, is the change decided: its journal, naming each new file by its name, its size
// and the digest of its bytes (FileReplacement::Identity) with the target it takes the place of,
// and each file to go by its size and digest, is written and synced, and only then, whole, put at
// its name in the folder. Then the new files take their targets' places, in the order they were
// added, the files to go are removed, the folder is synced, and the journal goes.
// Until the journal stands the folder stays as it was, byte for byte: a write that fails, a
// replacement that cannot be made, a file to go that is write-protected, a set dropped before
// commit() leave nothing but the old files (the temporary ones go with the set). Once it stands
// the change is made whole: by commit(), or, when the program was ended on the way (killed, the
// power cut), by completeInterrupted() when the folder is next opened or saved into, there or in
// a copy of the folder, on a stick mounted again, on another machine. A change of one file alone
// needs no journal: its rename is one step of its own.
//
// A file is proved by its bytes, never by its inode (which a copy, or a stick's file system
// mounted again, gives anew): a new file is followed only while it holds the bytes the journal
// names, and a file is removed only while it holds the bytes it held when the journal was made, so
// that a file a person put back at a removed name after the program was ended stays.
//
// The journal is made as a new file of the user's (the mode open (..., 0666) gives under the
// umask), and it is locked (flock) from its making until its change is made: a journal locked by
// another process is a change under way there, never one to complete.
namespace platform
{
    class ReplacementSet
    {
    public:
        explicit ReplacementSet (const juce::File& folder);
        ~ReplacementSet();

        // A replacement of the folder's file of that name, kept by the set: the caller writes it
        // and finishes it (FileReplacement::finish).
        FileReplacement& add (const juce::String& fileName);

        // The regular file of that name goes once the new files are in place, when it still holds
        // the bytes it held when the change was decided; a link, a folder, anything but a regular
        // file there stays, as does a file changed meanwhile. A write-protected file there stops
        // the change before it starts. With a stamp (the file as the caller proved it its own),
        // only while the file at the name still has that stamp when the change is decided: a file
        // another process or a person put there after the caller looked stays.
        void removeWhenReplaced (const juce::String& fileName, const FileReplacement::Stamp& provedAs = {});

        // Decides the change and makes it: true when every replacement and removal is done and
        // the folder synced. False with nothing changed when a replacement is not finished, its
        // temporary file was taken away from its name, a folder stands at a target's name, a file
        // to go is write-protected, a journal stands in the folder already (another change under
        // way, or one not finished) or the journal cannot be written; false after that only when a
        // rename or the folder's sync fails: the change is decided then (wasDecided()), its
        // journal stays, and so do the temporary files it names that have not taken their places,
        // for completeInterrupted(). A rename whose temporary file is gone while its target holds
        // the bytes written was made (by a completion elsewhere) and does not stop the change.
        bool commit();

        // What stopped commit().
        enum class Stop
        {
            none,
            replacement,             // getStopped(): not finished, a folder at its name, its rename failed
            temporaryGone,           // getStopped(): its temporary file was taken away (or another put there)
            writeProtectedRemoval,   // getStoppedName(): a file to go is write-protected
            journalStands,           // a journal stands in the folder: another change under way, or one not finished
            journalNotWritten,       // the journal could not be made, written, synced or put at its name
                                     // (a full disk, the file-size limit, a read-only folder)
            other                    // the folder could not be opened or synced, or a name cannot be journaled
        };
        Stop getStop() const noexcept { return stop; }

        // The replacement that stopped commit(); null when none did.
        const FileReplacement* getStopped() const noexcept { return stopped; }

        // The file to go that stopped commit().
        const juce::String& getStoppedName() const noexcept { return stoppedName; }

        // True when the last commit() decided the change: its journal stood whole in the folder.
        // After a commit() that failed, the folder is then part new: the next completeInterrupted()
        // there makes it whole (the renames' failure: getStopped() and its error number; the
        // folder's sync: Stop::other).
        bool wasDecided() const noexcept { return decided; }

        // The journal's name in the folder while a change is being made.
        static const char* const journalName;

        // What completeInterrupted() found.
        struct Completion
        {
            enum class Outcome
            {
                nothingPending,   // no journal stands
                completed,        // the change it names is whole now, and the journal gone
                setAside,         // a journal cut off before it was whole: its change was never
                                  // begun; kept under keptAs, the folder as it stands
                underWay,         // another process holds the journal: its change is being made
                refused,          // the journal cannot be followed (why says what stands in the way)
                folderUnreadable  // the folder may not be looked into (why says so), so whether a
                                  // journal stands there cannot be told
            };
            Outcome outcome = Outcome::nothingPending;

            // For refused: what stands in the way, as words that follow a colon
            // (".changes_pending is a folder, not a file"); for folderUnreadable, what keeps the
            // folder shut, as words that follow its name ("can't be read (Permission denied)").
            juce::String why;

            // For setAside: the name the journal was kept under (".changes_pending.damaged").
            juce::String keptAs;

            // True when the folder holds no change left to make.
            bool isSettled() const noexcept
            {
                return outcome == Outcome::nothingPending || outcome == Outcome::completed || outcome == Outcome::setAside;
            }
        };

        // The names a finished change's key file uses (read from that file, given here): false
        // when it cannot be read.
        using NamesInUse = std::function<bool (const juce::File& keyFile, juce::StringArray& names)>;

        // Completes a change whose journal stands in the folder, when the journal is one this
        // program wrote for this folder: whole (its checksum holds), naming only entries of
        // targetNames and their temporary files, and every step fitting the folder (each new file
        // is there with the size and the digest named, or its target already holds those bytes).
        // With a keyName, the change must put a new file in that name's place (a tape's
        // project.json), and files are removed only when that new file does not use them
        // (namesInUse) and never the key itself; without one, a journal that removes files is not
        // followed. The renames come first, then each file to go is removed while it holds the
        // bytes named (another file there stays), then the folder is synced and the journal goes.
        // A journal cut off before it was whole (empty, or the start of one in this program's
        // form without its last line) decided nothing, since no rename is made before the journal
        // stands whole: it is set aside as damaged (never deleted) and the folder stays as it is.
        // Anything else changes nothing, leaves the journal where it is and says why: a journal
        // of another folder, machine or program, an earlier version's, edited, one that cannot be
        // read, a folder or link at its name, a file to go that is write-protected, a rename the
        // folder refuses (a read-only copy).
        // With torn as TornJournal::leave, a journal cut off before it was whole stays where it
        // is too (refused): for a folder that may not be the program's at all (OPEN pointed at a
        // folder that holds no tape), whose files are never moved.
        enum class TornJournal { setAside, leave };
        static Completion completeInterrupted (const juce::File& folder, const juce::StringArray& targetNames,
                                               const juce::String& keyName = {}, const NamesInUse& namesInUse = {},
                                               TornJournal torn = TornJournal::setAside);

        // FileReplacement::removeLeftovers of the targets and of the journal (whose temporary
        // file is named in the same form), only while no journal stands in the folder: the
        // temporary files a standing journal may name are never taken. The names removed.
        static juce::StringArray removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames);

    private:
        bool writeJournal (const FileHandle& folderHandle, const std::string& text);
        bool putJournalAtItsName (const FileHandle& folderHandle, FileHandle& made, const std::string& temporary);

        juce::File folder;
        std::vector<std::unique_ptr<FileReplacement>> replacements;
        juce::StringArray toRemove;
        std::map<juce::String, FileReplacement::Stamp> provedStamps;
        Stop stop = Stop::none;
        const FileReplacement* stopped = nullptr;
        juce::String stoppedName;
        bool decided = false;
        FileHandle journal;   // locked while the change is made; unlocked with the set

        JUCE_DECLARE_NON_COPYABLE (ReplacementSet)
    };
}
