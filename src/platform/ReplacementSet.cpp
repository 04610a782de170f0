#include "platform/ReplacementSet.h"

#include "platform/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    const char* const ReplacementSet::journalName = ".changes_pending";

    namespace
    {
        // The journal's text: its first line, one line per step ("rename", the temporary file's
        // name, the target's; or "remove", the name), and its last line. A journal without its
        // last line was cut short as it was written.
        constexpr const char* journalHeader = "replacements 1";
        constexpr const char* journalEnd = "end";
        constexpr size_t maxJournalBytes = 1 << 20;

        // A name the journal can hold: one entry of the folder, without the journal's separators.
        bool isJournalName (const std::string& name)
        {
            return ! name.empty() && name != "." && name != ".."
                && name.find_first_of (std::string ("/\t\n\r\0", 5)) == std::string::npos;
        }

        std::string bytesOf (const juce::String& name)
        {
            return std::string (name.toRawUTF8(), name.getNumBytesAsUTF8());
        }

        FileHandle openFolderAt (const juce::File& folder)
        {
            const auto path = folder.getFullPathName();
            if (! path.startsWithChar ('/'))
                return {};
            return FileHandle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }

        // Takes away a file or a link at the name, or an empty folder; anything else stays.
        void removeName (const FileHandle& folder, const std::string& name)
        {
            if (::unlinkat (folder.get(), name.c_str(), 0) != 0 && errno == EISDIR)
                ::unlinkat (folder.get(), name.c_str(), AT_REMOVEDIR);
        }

        bool holdsFolder (const FileHandle& folder, const std::string& name)
        {
            struct stat st {};
            return ::fstatat (folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (st.st_mode);
        }

        bool holdsRegularFile (const FileHandle& folder, const std::string& name)
        {
            struct stat st {};
            return ::fstatat (folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (st.st_mode);
        }

        struct Step
        {
            std::string temporary, target;   // a rename; a removal when temporary is empty
        };

        std::vector<std::string> linesOf (const std::string& text)
        {
            std::vector<std::string> lines;
            size_t from = 0;
            while (from < text.size())
            {
                const auto end = text.find ('\n', from);
                if (end == std::string::npos)
                {
                    lines.push_back (text.substr (from));
                    lines.push_back ({});   // no line end: cut short
                    break;
                }
                lines.push_back (text.substr (from, end - from));
                from = end + 1;
            }
            return lines;
        }

        // The steps of a whole journal whose every name is one of targetNames (or a temporary
        // file of one); false for anything else.
        bool readJournal (const std::string& text, const juce::StringArray& targetNames, std::vector<Step>& steps)
        {
            // the target of that name, or -1
            const auto targetIndex = [&] (const std::string& name)
            {
                for (int i = 0; i < targetNames.size(); ++i)
                    if (bytesOf (targetNames[i]) == name)
                        return i;
                return -1;
            };

            const auto lines = linesOf (text);
            if (lines.size() < 2 || lines.front() != journalHeader || lines.back() != journalEnd)
                return false;
            for (size_t i = 1; i + 1 < lines.size(); ++i)
            {
                const auto& line = lines[i];
                const auto tab = line.find ('\t');
                const auto kind = line.substr (0, tab);
                const auto rest = tab == std::string::npos ? std::string() : line.substr (tab + 1);
                if (kind == "remove" && isJournalName (rest) && targetIndex (rest) >= 0)
                {
                    steps.push_back ({ {}, rest });
                    continue;
                }
                const auto second = rest.find ('\t');
                if (kind != "rename" || second == std::string::npos)
                    return false;
                const auto temporary = rest.substr (0, second), target = rest.substr (second + 1);
                const int index = targetIndex (target);
                if (! isJournalName (temporary) || index < 0
                    || ! FileReplacement::isTemporaryNameOf (temporary, targetNames[index]))
                    return false;
                steps.push_back ({ temporary, target });
            }
            return true;
        }
    }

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

        const auto handle = openFolderAt (folder);
        if (! handle.isOpen())
            return false;

        // The change is decided once its journal stands, whole and synced, with its name synced in
        // the folder: every new file it names is finished and synced by then.
        const bool journaled = replacements.size() + (size_t) toRemove.size() > 1;
        if (journaled)
        {
            std::string text = std::string (journalHeader) + "\n";
            for (const auto& r : replacements)
            {
                const auto temporary = bytesOf (r->getTemporaryFile().getFileName());
                const auto target = bytesOf (r->getTarget().getFileName());
                if (! isJournalName (temporary) || ! isJournalName (target))
                    return false;
                text += "rename\t" + temporary + "\t" + target + "\n";
            }
            for (const auto& name : toRemove)
            {
                if (! isJournalName (bytesOf (name)))
                    return false;
                text += "remove\t" + bytesOf (name) + "\n";
            }
            text += std::string (journalEnd) + "\n";

            ::unlinkat (handle.get(), journalName, 0);   // one left by a change completed before
            const auto journal = FileHandle::createNew (handle, journalName);
            if (! journal.isOpen() || ! journal.writeAll (text.data(), text.size())
                || ! FileReplacement::syncDescriptor (journal.get(), false)
                || ! FileReplacement::syncDescriptor (handle.get(), true))
            {
                ::unlinkat (handle.get(), journalName, 0);
                return false;
            }
        }

        for (size_t i = 0; i < replacements.size(); ++i)
        {
            if (! replacements[i]->replaceTarget (FileReplacement::FolderSync::byCaller))
            {
                stopped = replacements[i].get();
                // the journal completes the change later, with the new files that are left
                if (journaled)
                    for (size_t j = i; j < replacements.size(); ++j)
                        replacements[j]->keepTemporaryFile();
                return false;
            }
        }

        for (const auto& name : toRemove)
            removeName (handle, bytesOf (name));

        if (! FileReplacement::syncDescriptor (handle.get(), true))
            return false;
        if (journaled)
            ::unlinkat (handle.get(), journalName, 0);
        return true;
    }

    bool ReplacementSet::completeInterrupted (const juce::File& folder, const juce::StringArray& targetNames)
    {
        const auto handle = openFolderAt (folder);
        if (! handle.isOpen())
            return false;

        int error = 0;
        const auto journal = FileHandle::openRegularFile (handle, journalName, &error);
        if (! journal.isOpen())
            return error == ENOENT || ! holdsRegularFile (handle, journalName);   // (what else stands there is not ours)

        std::string text;
        {
            auto in = journal.createInputStream();
            const auto size = journal.getSize();
            if (in == nullptr || size < 0)
                return false;
            if ((size_t) size <= maxJournalBytes)
            {
                text.resize ((size_t) size);
                if (in->read (text.data(), (int) text.size()) != (int) text.size())
                    return false;
            }
        }

        std::vector<Step> steps;
        if (text.empty() || ! readJournal (text, targetNames, steps))
        {
            // cut short as it was written (no file had taken its place yet), or not one of ours
            return ::unlinkat (handle.get(), journalName, 0) == 0 || errno == ENOENT;
        }

        bool complete = true;
        for (const auto& step : steps)
        {
            if (step.temporary.empty())
            {
                removeName (handle, step.target);
                continue;
            }
            // a temporary file that is gone has taken its place already
            if (! holdsRegularFile (handle, step.temporary))
                continue;
            if (holdsFolder (handle, step.target)
                || ::renameat (handle.get(), step.temporary.c_str(), handle.get(), step.target.c_str()) != 0)
                complete = false;
        }
        if (! complete || ! FileReplacement::syncDescriptor (handle.get(), true))
            return false;
        return ::unlinkat (handle.get(), journalName, 0) == 0 || errno == ENOENT;
    }
}
