#pragma once
#include <juce_core/juce_core.h>

namespace platform
{
    // The entries in the folders whose names end in the extension (compared ignoring ASCII case),
    // found the way a plug-in format searches its folders: such an entry is taken, file or folder,
    // and not looked into; with recursive, every other folder is searched in turn, each folder
    // once however symbolic links lead back to it. Entries that do not exist (a dangling link) are
    // left out.
    //
    // Paths keep their bytes exactly. A name need not be UTF-8, and JUCE's own directory listing
    // steps through names as characters: for one holding a byte such as a Latin-1 "à" it writes
    // past the end of the text it makes.
    juce::StringArray findEntriesWithExtension (const juce::FileSearchPath& folders, const char* extension,
                                                bool recursive);
}
