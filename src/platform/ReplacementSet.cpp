#include "platform/ReplacementSet.h"

namespace platform
{
    ReplacementSet::ReplacementSet (const juce::File& folderToChange) : folder (folderToChange) {}

    ReplacementSet::~ReplacementSet() = default;

    FileReplacement& ReplacementSet::add (const juce::String& fileName, FileReplacement::TemporaryName naming)
    {
        replacements.push_back (std::make_unique<FileReplacement> (folder.getChildFile (fileName), naming));
        return *replacements.back();
    }

    void ReplacementSet::removeWhenReplaced (const juce::String& fileName)
    {
        toRemove.addIfNotAlreadyThere (fileName);
    }

    bool ReplacementSet::commit()
    {
        stopped = nullptr;
        for (const auto& r : replacements)
        {
            if (! r->canReplaceTarget())
            {
                stopped = r.get();
                return false;
            }
        }

        for (const auto& r : replacements)
        {
            if (! r->replaceTarget (FileReplacement::FolderSync::byCaller))
            {
                stopped = r.get();
                return false;
            }
        }

        for (const auto& name : toRemove)
            folder.getChildFile (name).deleteFile();

        // the folder's entries as the replacements opened it, or by its path when there are none
        return replacements.empty() ? FileReplacement::syncFolder (folder) : replacements.back()->syncFolder();
    }
}
