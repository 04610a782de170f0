/*
 * Walks each folder of the search path by its raw bytes (stat, opendir, readdir), collecting the
 * full paths of entries whose names end in the extension and, when recursive, descending into
 * every other folder. One Search carries its state across all the folders: the (device, inode)
 * pairs already visited, so that a folder reached twice, through a link or by being listed twice,
 * is searched once; and the found paths, in the order they are met.
 */
#include "platform/FindEntries.h"

#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace platform
{
    namespace
    {
        bool endsWithIgnoringCase (const std::string& name, const char* extension)
        {
            const auto n = std::strlen (extension);
            // A name must be longer than the extension: one that is only the extension, such as
            // ".vst3" for ".vst3", is not taken.
            if (name.size() <= n)
                return false;
            for (size_t i = 0; i < n; ++i)
            {
                auto a = name[name.size() - n + i], b = extension[i];
                // Only ASCII letters are folded; bytes above 0x7f must match exactly.
                if (a >= 'A' && a <= 'Z') a = (char) (a - 'A' + 'a');
                if (b >= 'A' && b <= 'Z') b = (char) (b - 'A' + 'a');
                if (a != b)
                    return false;
            }
            return true;
        }

        juce::String fromBytes (const std::string& bytes)
        {
            // copies the bytes as they are (this constructor does not step through characters)
            return bytes.empty() ? juce::String()
                                 : juce::String (juce::CharPointer_UTF8 (bytes.data()),
                                                 juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
        }

        struct Search
        {
            const char* extension;
            bool recursive;
            std::set<std::pair<dev_t, ino_t>> seen;
            juce::StringArray found;

            void folder (const std::string& path)
            {
                struct stat info {};
                if (stat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode)
                    || ! seen.insert ({ info.st_dev, info.st_ino }).second)
                    return;

                // The names are gathered and the listing closed before any recursion, so only one
                // listing is open at a time however deep the search goes.
                std::vector<std::string> entries;
                if (auto* dir = opendir (path.c_str()))
                {
                    while (auto* entry = readdir (dir))
                        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                            entries.emplace_back (entry->d_name);
                    closedir (dir);
                }

                // For "/" the prefix stays "/"; for "/a" it becomes "/a/".
                const auto prefix = path.empty() || path.back() != '/' ? path + "/" : path;
                for (const auto& name : entries)
                {
                    const auto child = prefix + name;
                    struct stat childInfo {};
                    if (stat (child.c_str(), &childInfo) != 0)
                        continue;

                    // A match is taken whatever its type and is never descended into.
                    if (endsWithIgnoringCase (name, extension))
                        found.add (fromBytes (child));
                    else if (recursive && S_ISDIR (childInfo.st_mode))
                        folder (child);
                }
            }
        };
    }

    juce::StringArray findEntriesWithExtension (const juce::FileSearchPath& folders, const char* extension,
                                                bool recursive)
    {
        Search search { extension, recursive, {}, {} };
        for (int i = 0; i < folders.getNumPaths(); ++i)
            search.folder (folders[i].getFullPathName().toRawUTF8());
        return search.found;
    }
}
