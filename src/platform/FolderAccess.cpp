/*
 * Gives JUCE a path to a folder: its own path when it holds no escaped bytes; otherwise
 * "/proc/self/fd/N" of a descriptor opened here from its real bytes and held until destruction, so
 * that path stays valid while the object lives. toNamed maps paths under it back to the folder's
 * name.
 */
#include "platform/FolderAccess.h"

#include "platform/FolderListing.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform
{
    FolderAccess::FolderAccess (const juce::File& f) : folder (f)
    {
        if (! holdsEscapedBytes (folder.getFullPathName()))
        {
            reached = folder;
            reachable = folder.getFullPathName().isNotEmpty();
            return;
        }

        fd = ::open (nativePath (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        reached = juce::File ("/proc/self/fd/" + juce::String (fd));
        reachable = reached.isDirectory();
    }

    FolderAccess::~FolderAccess()
    {
        if (fd >= 0)
            ::close (fd);
    }

    juce::File FolderAccess::toNamed (const juce::File& reachedPath) const
    {
        if (! reachable || reached == folder)
            return reachedPath;
        if (reachedPath == reached)
            return folder;
        if (reachedPath.isAChildOf (reached))
            return folder.getChildFile (reachedPath.getRelativePathFrom (reached));
        return reachedPath;
    }
}
