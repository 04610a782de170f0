#pragma once
#include "platform/FileReplacement.h"

#include <memory>
#include <vector>

// Files of one folder changed as one step (a tape's takes, its mix and its project.json; the four
// stems of a split). Each new file is written whole and synced beside its target first, by its
// own FileReplacement. Only once every one of them is finished is the change decided: its journal,
// naming each new file with the target it takes the place of and each file to go, is written in
// the folder and synced. Then the new files take their targets' places, in the order they were
// added, the files to go are removed, the folder is synced, and the journal goes.
// Until the journal stands the folder stays as it was, byte for byte: a write that fails, a
// replacement that cannot be made, a set dropped before commit() leave nothing but the old files
// (the temporary ones go with the set). Once it stands the change is made whole: by commit(), or,
// when the program was ended on the way (killed, the power cut), by completeInterrupted() when
// the folder is next opened or saved into. A change of one file alone needs no journal: its
// rename is one step of its own.
namespace platform
{
    class ReplacementSet
    {
    public:
        explicit ReplacementSet (const juce::File& folder);
        ~ReplacementSet();

        // A replacement of the folder's file of that name, kept by the set: the caller writes it
        // and finishes it (FileReplacement::finish).
        FileReplacement& add (const juce::String& fileName,
                              FileReplacement::TemporaryName naming = FileReplacement::TemporaryName::visible);

        // The folder's entry of that name goes once the new files are in place: a file or a link
        // (never what it points at), a folder only when it is empty; a removal that fails changes
        // nothing else.
        void removeWhenReplaced (const juce::String& fileName);

        // Decides the change and makes it: true when every replacement and removal is done and
        // the folder synced. False with nothing changed when a replacement is not finished, a
        // folder stands at a target's name, or the journal cannot be written; false after that
        // only when a rename or the folder's sync fails (the journal then stays, and so do the
        // temporary files it names that have not taken their places, for completeInterrupted()).
        bool commit();

        // The replacement that stopped commit() (not finished, a folder at its name, its rename
        // failed); null when none did.
        const FileReplacement* getStopped() const noexcept { return stopped; }

        // The journal's name in the folder while a change is being made.
        static const char* const journalName;

        // Completes a change whose journal stands in the folder: the new files it names that are
        // still there take their targets' places, the files it names to go are removed, the folder
        // is synced and the journal goes. Only the entries named in targetNames and their
        // temporary files are ever touched: a journal that names anything else, or that was cut
        // short while it was written (its change never started), is removed unread. True when no
        // change was pending or it is complete now.
        static bool completeInterrupted (const juce::File& folder, const juce::StringArray& targetNames);

    private:
        juce::File folder;
        std::vector<std::unique_ptr<FileReplacement>> replacements;
        juce::StringArray toRemove;
        const FileReplacement* stopped = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ReplacementSet)
    };
}
