#pragma once
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"

#include <functional>
#include <memory>
#include <vector>

// Files of one folder changed as one step (a tape's takes, its mix and its project.json; the four
// stems of a split). Each new file is written whole and synced beside its target first, by its
// own FileReplacement. Only once every one of them is finished is the change decided: its journal,
// naming each new file by its name and what identifies it (FileReplacement::Identity) with the
// target it takes the place of, and each file to go, is written in the folder and synced. Then
// the new files take their targets' places, in the order they were added, the files to go are
// removed, the folder is synced, and the journal goes.
// Until the journal stands the folder stays as it was, byte for byte: a write that fails, a
// replacement that cannot be made, a file to go that is write-protected, a set dropped before
// commit() leave nothing but the old files (the temporary ones go with the set). Once it stands
// the change is made whole: by commit(), or, when the program was ended on the way (killed, the
// power cut), by completeInterrupted() when the folder is next opened or saved into. A change of
// one file alone needs no journal: its rename is one step of its own.
//
// The journal is made with the permissions and group of the files beside it, so that whoever may
// change the folder may read it, and it is locked (flock) while its change is made: a journal
// locked by another process is a change under way there, never one to complete.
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

        // The folder's entry of that name goes once the new files are in place: a file or a link
        // (never what it points at), a folder only when it is empty; a removal that fails changes
        // nothing else. A write-protected file there stops the change before it starts.
        void removeWhenReplaced (const juce::String& fileName);

        // Decides the change and makes it: true when every replacement and removal is done and
        // the folder synced. False with nothing changed when a replacement is not finished, a
        // folder stands at a target's name, a file to go is write-protected, a journal stands in
        // the folder already (another change under way, or one not finished) or the journal cannot
        // be written; false after that only when a rename or the folder's sync fails (the journal
        // then stays, and so do the temporary files it names that have not taken their places,
        // for completeInterrupted()).
        bool commit();

        // What stopped commit().
        enum class Stop
        {
            none,
            replacement,             // getStopped(): not finished, a folder at its name, its rename failed
            writeProtectedRemoval,   // getStoppedName(): a file to go is write-protected
            journalStands,           // a journal stands in the folder: another change under way, or one not finished
            other                    // the folder or the journal could not be written or synced
        };
        Stop getStop() const noexcept { return stop; }

        // The replacement that stopped commit(); null when none did.
        const FileReplacement* getStopped() const noexcept { return stopped; }

        // The file to go that stopped commit().
        const juce::String& getStoppedName() const noexcept { return stoppedName; }

        // The journal's name in the folder while a change is being made.
        static const char* const journalName;

        // What completeInterrupted() found.
        struct Completion
        {
            enum class Outcome
            {
                nothingPending,   // no journal stands
                completed,        // the change it names is whole now, and the journal gone
                underWay,         // another process holds the journal: its change is being made
                refused           // the journal cannot be followed (why says what stands in the way)
            };
            Outcome outcome = Outcome::nothingPending;

            // For refused: what stands in the way, as words that follow a colon
            // (".changes_pending is a folder, not a file").
            juce::String why;

            // True when the folder holds no change left to make.
            bool isSettled() const noexcept { return outcome == Outcome::nothingPending || outcome == Outcome::completed; }
        };

        // The names a finished change's key file uses (read from that file, given here): false
        // when it cannot be read.
        using NamesInUse = std::function<bool (const juce::File& keyFile, juce::StringArray& names)>;

        // Completes a change whose journal stands in the folder, when the journal is one this
        // program wrote for this folder: whole (its checksum holds), naming only entries of
        // targetNames and their temporary files, and every step fitting the folder (each new file
        // is there and is the very file it names, or its target already is). With a keyName, the
        // change must put a new file in that name's place (a tape's project.json), and files are
        // removed only when that new file does not use them (namesInUse) and never the key itself;
        // without one, a journal that removes files is not followed. The renames come first, the
        // removals after them, then the folder is synced and the journal goes.
        // Anything else changes nothing, leaves the journal where it is and says why: a journal
        // of another folder, machine or program, cut short or edited, one that cannot be read, a
        // folder or link at its name, a file to go that is write-protected, a rename the folder
        // refuses (a read-only copy).
        static Completion completeInterrupted (const juce::File& folder, const juce::StringArray& targetNames,
                                               const juce::String& keyName = {}, const NamesInUse& namesInUse = {});

        // FileReplacement::removeLeftovers, only while no journal stands in the folder: the
        // temporary files a standing journal may name are never taken. The names removed.
        static juce::StringArray removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames);

    private:
        bool writeJournal (const FileHandle& folderHandle, const std::string& text);

        juce::File folder;
        std::vector<std::unique_ptr<FileReplacement>> replacements;
        juce::StringArray toRemove;
        Stop stop = Stop::none;
        const FileReplacement* stopped = nullptr;
        juce::String stoppedName;
        FileHandle journal;   // locked while the change is made; unlocked with the set

        JUCE_DECLARE_NON_COPYABLE (ReplacementSet)
    };
}
