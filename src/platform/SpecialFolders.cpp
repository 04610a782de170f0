#include "platform/SpecialFolders.h"

#include "platform/FileHandle.h"
#include "platform/Utf8.h"

#include <cstring>
#include <string>

namespace platform
{
    namespace
    {
        // The folder "~/.config/user-dirs.dirs" names for the type ("XDG_MUSIC_DIR", ...), as
        // JUCE's special locations take it: the first line beginning (after blanks) with the type
        // whose value (after the first '=', "$HOME" standing for the home folder, trimmed and
        // unquoted) is a folder; else the fallback. Read here as bytes, since JUCE steps through
        // its lines as characters (and writes past the text it makes of a line that is not
        // UTF-8): such a line names nothing the program could reach, and is passed over.
        juce::File userDirsFolder (const char* type, const char* fallback)
        {
            const auto home = homeFolder();
            juce::MemoryBlock content;
            if (home != juce::File()
                && FileHandle::loadRegularFile (home.getChildFile (".config/user-dirs.dirs"), content, (size_t) 1 << 20))
            {
                const std::string text (static_cast<const char*> (content.getData()), content.getSize());
                for (size_t start = 0; start < text.size();)
                {
                    auto end = text.find ('\n', start);
                    if (end == std::string::npos)
                        end = text.size();
                    auto line = text.substr (start, end - start);
                    start = end + 1;

                    const auto first = line.find_first_not_of (" \t\r\f\v");
                    if (first == std::string::npos || line.compare (first, std::strlen (type), type) != 0
                        || ! isWellFormedUtf8 (line.data(), line.size()))
                        continue;

                    const auto value = juce::String::fromUTF8 (line.data() + first, (int) (line.size() - first))
                                           .replace ("$HOME", home.getFullPathName())
                                           .fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
                    if (juce::File::isAbsolutePath (value) && juce::File (value).isDirectory())
                        return juce::File (value);
                }
            }
            return home != juce::File() ? home.getChildFile (fallback) : juce::File();
        }
    }

    juce::File userAppDataFolder()
    {
        return userDirsFolder ("XDG_CONFIG_HOME", ".config");
    }

    juce::File appDataFolder()
    {
        return userAppDataFolder().getChildFile ("VAZI DODU");
    }

    juce::File musicFolder()
    {
        return userDirsFolder ("XDG_MUSIC_DIR", "Music");
    }

    juce::File homeFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
}
