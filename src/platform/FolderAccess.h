#pragma once
#include <juce_core/juce_core.h>

// A way in for JUCE's file classes to a folder whose path holds escaped bytes (a name that is not
// UTF-8, see FolderListing.h). The folder is opened by its real bytes and reached, for as long as
// this object lives, through the path "/proc/self/fd/N" of that descriptor: its files (which
// carry names of the program's own making) are then read and written as anywhere else. A path
// without escapes needs no help and is reached as it is.
//
// The folder is looked up once, when the object is made; a folder moved meanwhile is still the
// one reached. The descriptor is not inherited by started programs.
namespace platform
{
    class FolderAccess
    {
    public:
        explicit FolderAccess (const juce::File& folder);
        ~FolderAccess();

        // False when the path holds escaped bytes and names no folder that can be opened.
        bool isReachable() const noexcept { return reachable; }

        // The folder as the program names it.
        const juce::File& getFolder() const noexcept { return folder; }

        // The folder as JUCE's file classes reach it: the folder itself, or "/proc/self/fd/N".
        // Empty when it is not reachable.
        juce::File get() const { return reached; }

        // A path under get() in the program's own naming (under getFolder()); any other path
        // unchanged.
        juce::File toNamed (const juce::File& reachedPath) const;

    private:
        juce::File folder, reached;
        int fd = -1;
        bool reachable = false;

        JUCE_DECLARE_NON_COPYABLE (FolderAccess)
    };
}
