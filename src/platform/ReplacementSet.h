#pragma once
#include "platform/FileReplacement.h"

#include <memory>
#include <vector>

// Files of one folder changed as one step (a tape's takes, its mix and its project.json). Each new
// file is written whole and synced beside its target first, by its own FileReplacement; only
// once every one of them is finished do they take their targets' places, in the order they were
// added, then the files to go are removed, and the folder is synced once, after the last of that.
// Until then the folder stays as it was, byte for byte: a write that fails, a replacement that
// cannot be made, a set dropped before commit() leave nothing but the old files (the temporary
// ones go with the set).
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

        // Puts every replacement in place, removes the files to go and syncs the folder: true when
        // all of that is done. False with nothing changed when a replacement is not finished or a
        // folder stands at a target's name; false after the first rename only when a rename or
        // the folder's sync fails.
        bool commit();

        // The replacement that stopped commit() (not finished, a folder at its name, its rename
        // failed); null when none did.
        const FileReplacement* getStopped() const noexcept { return stopped; }

    private:
        juce::File folder;
        std::vector<std::unique_ptr<FileReplacement>> replacements;
        juce::StringArray toRemove;
        const FileReplacement* stopped = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ReplacementSet)
    };
}
