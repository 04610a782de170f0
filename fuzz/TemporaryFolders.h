#pragma once
// The folders a fuzz target writes into: each a fresh "vzd-fuzz-<kind>-XXXXXX" in the temporary
// folder ($TMPDIR when it names one, else /tmp), made in one step (mkdtemp), and removed with all
// the target wrote into it when the process ends: after a run's time, or once the files it was
// given have been replayed. A crash or a time-out ends the process without that, which leaves the
// folders of a finding for a look.
#include "platform/FolderListing.h"

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace fuzzfolders
{
    namespace detail
    {
        // Fixed blocks, not strings: they must outlive every destructor that runs at exit.
        constexpr int maxFolders = 4;
        inline char paths[maxFolders][4096] = {};
        inline int count = 0;

        // Deepest first, through the bytes of each name (a target may name files in any bytes),
        // without following a link and without JUCE, whose own statics may be gone by then.
        inline void removeAll()
        {
            for (int i = 0; i < count; ++i)
                ::nftw (paths[i],
                        [] (const char* entry, const struct stat*, int type, struct FTW*) -> int
                        {
                            if (type == FTW_DP)
                                ::rmdir (entry);
                            else
                                ::unlink (entry);
                            return 0;
                        },
                        64, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
        }
    }

    // Makes the folder and has it removed at exit; its path as bytes. Ends the process when it
    // cannot be made.
    inline const char* makeFolderBytes (const char* kind)
    {
        using namespace detail;
        const char* tmp = std::getenv ("TMPDIR");
        const std::string pattern = std::string (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vzd-fuzz-" + kind + "-XXXXXX";
        if (count >= maxFolders || pattern.size() >= sizeof (paths[0]) || (count == 0 && std::atexit (removeAll) != 0))
            std::abort();
        auto* path = paths[count];
        std::memcpy (path, pattern.c_str(), pattern.size() + 1);
        if (::mkdtemp (path) == nullptr)
            std::abort();
        ++count;
        return path;
    }

    // The folder, in the program's text form of names.
    inline juce::File makeFolder (const char* kind)
    {
        const auto* path = makeFolderBytes (kind);
        return juce::File (platform::nameFromBytes (path, std::strlen (path)));
    }

    // A folder made so that stands for HOME, with XDG_CONFIG_HOME inside it, set before JUCE
    // looks for either.
    inline juce::File makePrivateHome (const char* kind)
    {
        const auto* path = makeFolderBytes (kind);
        const std::string config = std::string (path) + "/.config";
        ::setenv ("HOME", path, 1);
        ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        return juce::File (platform::nameFromBytes (path, std::strlen (path)));
    }
}
