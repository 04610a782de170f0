#pragma once
// Stands in for the system's sync of files and folders (platform::FileReplacement) while it
// lives: a test sees each sync as it comes and gives its answer.
#include "platform/FileReplacement.h"

#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vzdtest
{
    class SyncHook
    {
    public:
        // Gives 0 or the error number for the file (isFolder false) or folder the descriptor is open on.
        using Answer = std::function<int (int descriptor, bool isFolder)>;

        explicit SyncHook (Answer answerWith)
        {
            answer() = std::move (answerWith);
            previous = platform::FileReplacement::setSyncFunction (&call);
        }

        ~SyncHook()
        {
            platform::FileReplacement::setSyncFunction (previous);
            answer() = nullptr;
        }

        // The path the descriptor is open on.
        static juce::File pathOf (int descriptor)
        {
            char path[4096] {};
            const auto link = "/proc/self/fd/" + std::to_string (descriptor);
            const auto n = ::readlink (link.c_str(), path, sizeof (path) - 1);
            return n > 0 ? juce::File (juce::String::fromUTF8 (path, (int) n)) : juce::File();
        }

    private:
        static Answer& answer()
        {
            static Answer a;
            return a;
        }

        static int call (int descriptor, bool isFolder) { return answer() (descriptor, isFolder); }

        platform::FileReplacement::SyncFunction previous = nullptr;

        JUCE_DECLARE_NON_COPYABLE (SyncHook)
    };

    // Every file under the folder (hidden ones too, and those in its folders) with its bytes, by
    // its path inside it; a pipe, a device or a socket without any (it is never opened), a link
    // with the bytes of what it points at.
    inline std::map<juce::String, juce::MemoryBlock> folderContents (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> all;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            struct stat st {};
            if (::stat (entry.getFile().getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode))
                entry.getFile().loadFileAsData (bytes);
            all[entry.getFile().getRelativePathFrom (folder)] = bytes;
        }
        return all;
    }

    // The names in which two such listings differ, each marked gone, changed or new; empty when
    // they are the same byte for byte.
    inline juce::String contentDifferences (const std::map<juce::String, juce::MemoryBlock>& before,
                                            const std::map<juce::String, juce::MemoryBlock>& after)
    {
        juce::StringArray changed;
        for (const auto& [name, bytes] : before)
            if (after.count (name) == 0 || after.at (name) != bytes)
                changed.add (name + (after.count (name) == 0 ? " (gone)" : " (changed)"));
        for (const auto& [name, bytes] : after)
            if (before.count (name) == 0)
                changed.add (name + " (new)");
        return changed.joinIntoString (", ");
    }
}
