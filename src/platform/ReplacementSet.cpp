#include "platform/ReplacementSet.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    const char* const ReplacementSet::journalName = ".changes_pending";

    namespace
    {
        // The journal's text, each line ending in a line feed:
        //   vazidodu changes 2
        //   rename <TAB> temporary file <TAB> target <TAB> size <TAB> inode <TAB> seconds.nanoseconds
        //   remove <TAB> name
        //   end <TAB> checksum
        // the renames first, in the order they are made, the removals after them; the checksum
        // (64-bit FNV-1a, 16 lowercase hex digits) is of every byte before the last line, so that
        // a journal cut short or changed is told from a whole one.
        constexpr std::string_view journalHeader = "vazidodu changes 2";
        constexpr size_t maxJournalBytes = 1 << 20;
        constexpr int openingAttempts = 8;

        std::uint64_t checksumOf (std::string_view bytes)
        {
            std::uint64_t h = 0xcbf29ce484222325ull;
            for (unsigned char c : bytes)
            {
                h ^= c;
                h *= 0x100000001b3ull;
            }
            return h;
        }

        std::string hex16 (std::uint64_t value)
        {
            static const char digits[] = "0123456789abcdef";
            std::string text (16, '0');
            for (int i = 15; i >= 0; --i, value >>= 4)
                text[(size_t) i] = digits[value & 15];
            return text;
        }

        // A name the journal can hold: one entry of the folder, without the journal's separators.
        bool isJournalName (std::string_view name)
        {
            return ! name.empty() && name != "." && name != ".."
                && name.find_first_of (std::string_view ("/\t\n\r\0", 5)) == std::string_view::npos;
        }

        std::string bytesOf (const juce::String& name)
        {
            return std::string (name.toRawUTF8(), name.getNumBytesAsUTF8());
        }

        // Text for a message from one of the caller's names (UTF-8 text by their making).
        juce::String textOf (const std::string& name)
        {
            return juce::String::fromUTF8 (name.data(), (int) name.size());
        }

        FileHandle openFolderAt (const juce::File& folder, int* error = nullptr)
        {
            const auto path = folder.getFullPathName();
            FileHandle handle;
            if (path.startsWithChar ('/'))
                handle = FileHandle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (error != nullptr)
                *error = handle.isOpen() ? 0 : path.startsWithChar ('/') ? errno : EINVAL;
            return handle;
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

        bool standsAt (const FileHandle& folder, const std::string& name)
        {
            struct stat st {};
            return ::fstatat (folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        }

        std::string identityText (const FileReplacement::Identity& id)
        {
            auto nanos = std::to_string (id.modifiedNs % 1000000000);
            nanos.insert (0, 9 - nanos.size(), '0');
            return std::to_string (id.size) + "\t" + std::to_string (id.inode) + "\t"
                 + std::to_string (id.modifiedNs / 1000000000) + "." + nanos;
        }

        // Decimal digits only, at most maxDigits of them.
        bool parseNumber (std::string_view text, std::uint64_t& value, size_t maxDigits = 19)
        {
            if (text.empty() || text.size() > maxDigits)
                return false;
            value = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9')
                    return false;
                value = value * 10 + (std::uint64_t) (c - '0');
            }
            return true;
        }

        bool parseIdentity (std::string_view size, std::string_view inode, std::string_view time,
                            FileReplacement::Identity& id)
        {
            std::uint64_t s = 0, i = 0, seconds = 0, nanos = 0;
            const auto dot = time.find ('.');
            if (dot == std::string_view::npos || time.size() - dot - 1 != 9
                || ! parseNumber (size, s, 18) || ! parseNumber (inode, i, 20) || (inode.size() == 20 && inode > "18446744073709551615")
                || ! parseNumber (time.substr (0, dot), seconds, 11) || ! parseNumber (time.substr (dot + 1), nanos, 9))
                return false;
            id = { (juce::int64) s, i, (juce::int64) (seconds * 1000000000 + nanos) };
            return true;
        }

        std::vector<std::string_view> fieldsOf (std::string_view line)
        {
            std::vector<std::string_view> fields;
            for (size_t from = 0;;)
            {
                const auto tab = line.find ('\t', from);
                fields.push_back (line.substr (from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
                if (tab == std::string_view::npos)
                    return fields;
                from = tab + 1;
            }
        }

        struct Rename
        {
            std::string temporary, target;
            FileReplacement::Identity identity;
        };

        struct Journal
        {
            std::vector<Rename> renames;
            std::vector<std::string> removals;
        };

        // The steps of a whole journal in the form above; false for anything else.
        bool readJournal (std::string_view text, Journal& journal)
        {
            if (text.empty() || text.back() != '\n')
                return false;
            const auto lastStart = text.rfind ('\n', text.size() - 2);
            if (lastStart == std::string_view::npos)
                return false;
            const auto body = text.substr (0, lastStart + 1);
            const auto last = text.substr (lastStart + 1, text.size() - lastStart - 2);
            if (last != "end\t" + hex16 (checksumOf (body)))
                return false;

            size_t from = 0;
            bool first = true;
            while (from < body.size())
            {
                const auto end = body.find ('\n', from);
                const auto line = body.substr (from, end - from);
                from = end + 1;
                if (first)
                {
                    if (line != journalHeader)
                        return false;
                    first = false;
                    continue;
                }
                const auto fields = fieldsOf (line);
                if (fields.size() == 6 && fields[0] == "rename" && journal.removals.empty())
                {
                    Rename rename { std::string (fields[1]), std::string (fields[2]), {} };
                    if (! isJournalName (fields[1]) || ! isJournalName (fields[2])
                        || ! parseIdentity (fields[3], fields[4], fields[5], rename.identity))
                        return false;
                    journal.renames.push_back (std::move (rename));
                }
                else if (fields.size() == 2 && fields[0] == "remove" && isJournalName (fields[1]))
                {
                    journal.removals.emplace_back (fields[1]);
                }
                else
                {
                    return false;
                }
            }
            return ! first;
        }

        juce::String errorText (int error)
        {
            return juce::String::fromUTF8 (std::strerror (error));
        }

        // Reads the whole open file, at most maxBytes of it; false when it is larger or cannot be read.
        bool readWhole (const FileHandle& file, std::string& text, size_t maxBytes)
        {
            struct stat st {};
            if (::fstat (file.get(), &st) != 0 || st.st_size < 0 || (size_t) st.st_size > maxBytes)
                return false;
            text.resize ((size_t) st.st_size + 1);   // one more: a file grown meanwhile shows
            size_t done = 0;
            while (done < text.size())
            {
                const auto n = ::pread (file.get(), text.data() + done, text.size() - done, (off_t) done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                done += (size_t) n;
            }
            if (done > (size_t) st.st_size)
                return false;
            text.resize (done);
            return true;
        }
    }

    ReplacementSet::ReplacementSet (const juce::File& folderToChange) : folder (folderToChange) {}

    ReplacementSet::~ReplacementSet() = default;

    FileReplacement& ReplacementSet::add (const juce::String& fileName)
    {
        replacements.push_back (std::make_unique<FileReplacement> (folder.getChildFile (fileName)));
        return *replacements.back();
    }

    void ReplacementSet::removeWhenReplaced (const juce::String& fileName)
    {
        toRemove.addIfNotAlreadyThere (fileName);
    }

    bool ReplacementSet::writeJournal (const FileHandle& handle, const std::string& text)
    {
        // The permissions and group of the files beside it (the last target added is the one a
        // change turns on, a tape's project.json), or those a new file gets.
        struct stat beside {};
        bool keepsMode = false;
        for (auto r = replacements.rbegin(); r != replacements.rend() && ! keepsMode; ++r)
            keepsMode = ::fstatat (handle.get(), (*r)->getTarget().getFileName().toRawUTF8(), &beside, AT_SYMLINK_NOFOLLOW) == 0
                        && S_ISREG (beside.st_mode);
        const int mode = keepsMode ? 0600 : 0644;

        // Written unnamed where the file system allows it, and named once whole: a journal that
        // stands is always whole. Locked from the start either way.
        auto made = FileHandle::createUnnamed (handle, mode);
        const bool named = ! made.isOpen();
        if (named)
        {
            made = FileHandle (::openat (handle.get(), journalName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
            if (! made.isOpen())
            {
                stop = errno == EEXIST ? Stop::journalStands : Stop::other;
                return false;
            }
        }
        const auto drop = [&]
        {
            if (named && made.isAt (handle, journalName))
                ::unlinkat (handle.get(), journalName, 0);
            if (stop == Stop::none)
                stop = Stop::other;
            return false;
        };
        (void) ::flock (made.get(), LOCK_EX);   // (a file system that keeps no locks: without)
        if (keepsMode)
        {
            if (beside.st_gid != ::getegid())
                (void) ::fchown (made.get(), (uid_t) -1, beside.st_gid);
            (void) ::fchmod (made.get(), beside.st_mode & 0666);
        }
        if (! made.writeAll (text.data(), text.size()) || ! FileReplacement::syncDescriptor (made.get(), false))
            return drop();
        if (! named)
        {
            int error = 0;
            if (! made.linkAs (handle, journalName, &error))
            {
                stop = error == EEXIST ? Stop::journalStands : Stop::other;
                return false;
            }
        }
        journal = std::move (made);
        if (! FileReplacement::syncDescriptor (handle.get(), true))
        {
            if (journal.isAt (handle, journalName))
                ::unlinkat (handle.get(), journalName, 0);
            journal.close();
            stop = Stop::other;
            return false;
        }
        return true;
    }

    bool ReplacementSet::commit()
    {
        stop = Stop::none;
        stopped = nullptr;
        stoppedName = {};
        for (const auto& r : replacements)
        {
            if (! r->canReplaceTarget())
            {
                stop = Stop::replacement;
                stopped = r.get();
                return false;
            }
        }

        const auto handle = openFolderAt (folder);
        if (! handle.isOpen())
        {
            stop = Stop::other;
            return false;
        }

        // A file that may not be written is not taken away either.
        for (const auto& name : toRemove)
        {
            if (FileReplacement::isWriteProtectedAt (handle.get(), bytesOf (name)))
            {
                stop = Stop::writeProtectedRemoval;
                stoppedName = name;
                return false;
            }
        }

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
                const auto identity = r->getIdentity();
                if (! isJournalName (temporary) || ! isJournalName (target) || ! identity.isFile() || identity.modifiedNs < 0)
                {
                    stop = Stop::other;
                    return false;
                }
                text += "rename\t" + temporary + "\t" + target + "\t" + identityText (identity) + "\n";
            }
            for (const auto& name : toRemove)
            {
                if (! isJournalName (bytesOf (name)))
                {
                    stop = Stop::other;
                    return false;
                }
                text += "remove\t" + bytesOf (name) + "\n";
            }
            text += "end\t" + hex16 (checksumOf (text)) + "\n";

            // A journal that stands already is never taken away here: it is another change
            // under way in this folder, or one not finished.
            if (! writeJournal (handle, text))
                return false;
        }

        for (size_t i = 0; i < replacements.size(); ++i)
        {
            if (! replacements[i]->replaceTarget (FileReplacement::FolderSync::byCaller))
            {
                stop = Stop::replacement;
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
        {
            stop = Stop::other;
            return false;
        }
        if (journaled)
        {
            if (journal.isAt (handle, journalName))
                ::unlinkat (handle.get(), journalName, 0);
            journal.close();
        }
        return true;
    }

    ReplacementSet::Completion ReplacementSet::completeInterrupted (const juce::File& folder, const juce::StringArray& targetNames,
                                                                    const juce::String& keyName, const NamesInUse& namesInUse)
    {
        using Outcome = Completion::Outcome;
        const auto refused = [] (const juce::String& why) { return Completion { Outcome::refused, why }; };
        const juce::String journalText (journalName);
        const auto notWhole = [&] { return refused (journalText + " is not a whole record written by this program"); };

        int folderError = 0;
        const auto handle = openFolderAt (folder, &folderError);
        if (! handle.isOpen())
        {
            // nothing pending in a folder that is not there; one that cannot be read may hold a journal
            struct stat st {};
            const auto path = folder.getChildFile (journalName).getFullPathName();
            if (folderError == ENOENT || folderError == ENOTDIR
                || (path.startsWithChar ('/') && ::lstat (path.toRawUTF8(), &st) != 0 && errno == ENOENT))
                return {};
            return refused ("the folder can't be read (" + errorText (folderError) + ")");
        }

        // The journal, locked by this process for as long as its change is made here. A name that
        // no longer holds the file opened (its change finished and another begun meanwhile) is
        // looked up again.
        FileHandle file;
        for (int attempt = 0; attempt < openingAttempts && ! file.isOpen(); ++attempt)
        {
            FileHandle opened (::openat (handle.get(), journalName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            if (! opened.isOpen())
            {
                const int error = errno;
                if (error == ENOENT)
                    return {};
                if (error == ELOOP)
                    return refused (journalText + " is a link, not a file");
                if (error == EACCES || error == EPERM)
                    return refused (journalText + " may not be read (no permission)");
                return refused (journalText + " can't be read (" + errorText (error) + ")");
            }
            struct stat st {};
            if (::fstat (opened.get(), &st) != 0)
                return refused (journalText + " can't be read (" + errorText (errno) + ")");
            if (S_ISDIR (st.st_mode))
                return refused (journalText + " is a folder, not a file");
            if (! S_ISREG (st.st_mode))
                return refused (journalText + " is not a file");
            if (::flock (opened.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                return { Outcome::underWay, {} };
            if (opened.isAt (handle, journalName))
                file = std::move (opened);
        }
        if (! file.isOpen())
            return { Outcome::underWay, {} };

        std::string text;
        Journal journal;
        if (! readWhole (file, text, maxJournalBytes) || ! readJournal (text, journal))
            return notWhole();

        // Every name one of the caller's, each temporary file named as a replacement of its own
        // target names it, no name twice.
        std::vector<std::string> names;
        for (const auto& name : targetNames)
            names.push_back (bytesOf (name));
        const auto isOurs = [&] (const std::string& name) { return std::find (names.begin(), names.end(), name) != names.end(); };
        const auto key = bytesOf (keyName);
        std::vector<std::string> seen;
        const auto once = [&] (const std::string& name)
        {
            if (std::find (seen.begin(), seen.end(), name) != seen.end())
                return false;
            seen.push_back (name);
            return true;
        };
        const Rename* keyRename = nullptr;
        for (const auto& r : journal.renames)
        {
            if (! isOurs (r.target) || ! FileReplacement::isTemporaryNameOf (r.temporary, textOf (r.target))
                || ! once (r.target) || ! once (r.temporary))
                return notWhole();
            if (! key.empty() && r.target == key)
                keyRename = &r;
        }
        for (const auto& name : journal.removals)
            if (! isOurs (name) || name == key || ! once (name))
                return notWhole();
        if (! key.empty() && keyRename == nullptr)
            return refused (journalText + " names no new " + keyName + ", so it is no save of this folder");
        if (key.empty() && ! journal.removals.empty())
            return notWhole();

        // Each step fits the folder: its new file is there and is the very file named, or its
        // target already is that file (the step was made). Nothing is changed before all fit.
        std::vector<const Rename*> pending;
        for (const auto& r : journal.renames)
        {
            const auto atTemporary = FileReplacement::identityAt (handle.get(), r.temporary);
            if (atTemporary.isFile())
            {
                if (atTemporary != r.identity)
                    return refused ("the new " + textOf (r.target) + " that " + journalText + " names is not the file in the folder");
                if (holdsFolder (handle, r.target))
                    return refused (textOf (r.target) + " is a folder, not a file");
                pending.push_back (&r);
            }
            else if (standsAt (handle, r.temporary) || FileReplacement::identityAt (handle.get(), r.target) != r.identity)
            {
                return refused ("the new " + textOf (r.target) + " that " + journalText + " names is not in the folder");
            }
        }

        for (const auto& name : journal.removals)
            if (FileReplacement::isWriteProtectedAt (handle.get(), name))
                return refused (textOf (name) + ", which the unfinished save removes, is write-protected");

        if (! journal.removals.empty() && namesInUse)
        {
            const bool keyPending = std::find (pending.begin(), pending.end(), keyRename) != pending.end();
            const auto keyFile = folder.getChildFile (textOf (keyPending ? keyRename->temporary : keyRename->target));
            juce::StringArray used;
            if (! namesInUse (keyFile, used))
                return refused ("the new " + keyName + " that " + journalText + " names can't be read");
            for (const auto& name : journal.removals)
                if (used.contains (textOf (name)))
                    return refused (journalText + " removes " + textOf (name) + ", which the new " + keyName + " uses");
        }

        for (const auto* r : pending)
            if (::renameat (handle.get(), r->temporary.c_str(), handle.get(), r->target.c_str()) != 0)
                return refused (textOf (r->target) + " could not be put in its place (" + errorText (errno) + ")");
        for (const auto& name : journal.removals)
            removeName (handle, name);
        if (! FileReplacement::syncDescriptor (handle.get(), true))
            return refused ("the folder could not be synced");

        if (file.isAt (handle, journalName))
            ::unlinkat (handle.get(), journalName, 0);
        return { Outcome::completed, {} };
    }

    juce::StringArray ReplacementSet::removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames)
    {
        const auto handle = openFolderAt (folder);
        if (! handle.isOpen() || standsAt (handle, journalName))
            return {};
        return FileReplacement::removeLeftovers (folder, targetNames);
    }
}
