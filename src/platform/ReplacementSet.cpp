#include "platform/ReplacementSet.h"

#include "platform/ContentDigest.h"
#include "platform/FolderListing.h"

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
        //   vazidodu changes 3
        //   rename <TAB> temporary file <TAB> target <TAB> size <TAB> digest
        //   remove <TAB> name <TAB> size <TAB> digest
        //   end <TAB> checksum
        // the renames first, in the order they are made, the removals after them. A size is in
        // decimal digits, a digest is ContentDigest's text (32 lowercase hex digits), and the
        // checksum (64-bit FNV-1a, 16 lowercase hex digits) is of every byte before the last line,
        // so that a journal changed is told from a whole one. The earlier version's journals
        // ("vazidodu changes 2", naming a new file by its size, inode and time, a file to go by its
        // name alone) are not followed: an inode proves nothing once the folder is copied or its
        // stick mounted again, and a name alone would remove whatever a person put there since.
        constexpr std::string_view journalHeader = "vazidodu changes 3";
        constexpr std::string_view earlierHeader = "vazidodu changes 2";
        constexpr size_t maxJournalBytes = 1 << 20;
        constexpr int openingAttempts = 8;
        constexpr int namingAttempts = 16;
        constexpr int damagedNames = 99;   // ".damaged", ".damaged-2" ... ".damaged-99", as setAsideAsDamaged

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

        juce::String errorText (int error)
        {
            return juce::String::fromUTF8 (std::strerror (error));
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

        // The same file, not changed: what a file's stat says of it while this process looks.
        bool sameState (const struct stat& a, const struct stat& b)
        {
            return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode
                && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
                && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
        }

        // What stands at a name of the folder (a link not followed), and for a regular file its
        // size and the digest of its bytes.
        struct Found
        {
            enum class What
            {
                nothing,
                notAFile,     // a link, a folder, a pipe...
                file,         // a regular file: size, state; digest when digested
                changed,      // a regular file that changed while it was read
                unreadable    // error says why
            };
            What what = What::nothing;
            juce::int64 size = -1;
            ContentDigest::Value digest;
            bool digested = false;
            struct stat state {};
            int error = 0;

            bool holds (juce::int64 otherSize, const ContentDigest::Value& otherDigest) const
            {
                return what == What::file && digested && size == otherSize && digest == otherDigest;
            }
        };

        // Looks at the name in the open folder. A regular file is read once, unless its size is
        // not sizeWanted (when that is 0 or more): its digest then says nothing of interest. The
        // file is opened only when it is a regular file, and never waited on.
        Found lookAt (const FileHandle& folder, const std::string& name, juce::int64 sizeWanted = -1)
        {
            using What = Found::What;
            Found found;
            struct stat before {};
            if (::fstatat (folder.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
            {
                found.error = errno;
                found.what = found.error == ENOENT ? What::nothing : What::unreadable;
                return found;
            }
            if (! S_ISREG (before.st_mode))
            {
                found.what = What::notAFile;
                return found;
            }
            FileHandle file (::openat (folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat opened {};
            if (! file.isOpen() || ::fstat (file.get(), &opened) != 0)
            {
                found.error = errno;
                found.what = found.error == ENOENT ? What::nothing : What::unreadable;
                return found;
            }
            if (! S_ISREG (opened.st_mode) || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)
            {
                found.what = What::changed;
                return found;
            }
            // blocking from here: a FUSE mount may honour the flag for a file, and answer EAGAIN
            const int flags = ::fcntl (file.get(), F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) != 0)
                (void) ::fcntl (file.get(), F_SETFL, flags & ~O_NONBLOCK);

            found.what = What::file;
            found.size = (juce::int64) opened.st_size;
            found.state = opened;
            if (sizeWanted >= 0 && found.size != sizeWanted)
                return found;
            // no further than one byte past its size: a file that grows all the while is changed
            juce::int64 read = 0;
            if (! ContentDigest::ofFile (file, found.digest, read, found.size + 1))
            {
                found.what = What::unreadable;
                found.error = errno != 0 ? errno : EIO;
                return found;
            }
            struct stat after {};
            if (read != found.size || ::fstat (file.get(), &after) != 0 || ! sameState (opened, after))
            {
                found.what = What::changed;
                return found;
            }
            found.digested = true;
            return found;
        }

        // What FileReplacement::stampAt gives for the regular file of that state.
        FileReplacement::Stamp stampOf (const struct stat& st)
        {
            return { (juce::int64) st.st_size, (juce::uint64) st.st_dev, (juce::uint64) st.st_ino,
                     (juce::int64) st.st_mtim.tv_sec * 1000000000 + (juce::int64) st.st_mtim.tv_nsec };
        }

        // True while the regular file at the name is the one looked at, unchanged.
        bool stillAt (const FileHandle& folder, const std::string& name, const struct stat& state)
        {
            struct stat now {};
            return ::fstatat (folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameState (now, state);
        }

        // Decimal digits only, at most maxDigits of them.
        bool parseNumber (std::string_view text, std::uint64_t& value, size_t maxDigits = 18)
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

        // The fields of the journal's lines after their first word, in either version's form.
        enum class Field { name, size, inode, time, digest, checksum };

        bool allOf (std::string_view text, size_t maxLength, bool (*fits) (char))
        {
            return text.size() <= maxLength && std::all_of (text.begin(), text.end(), fits);
        }

        bool isDigit (char c) { return c >= '0' && c <= '9'; }
        bool isHexDigit (char c) { return isDigit (c) || (c >= 'a' && c <= 'f'); }

        // Whether the text is the field whole, or, when partial, the start of one.
        bool fieldFits (Field field, std::string_view text, bool partial)
        {
            switch (field)
            {
                case Field::name:
                    return partial ? text.find_first_of (std::string_view ("/\r\0", 3)) == std::string_view::npos
                                   : isJournalName (text);
                case Field::size:     return allOf (text, 18, isDigit) && (partial || ! text.empty());
                case Field::inode:    return allOf (text, 20, isDigit) && (partial || ! text.empty());
                case Field::digest:   return allOf (text, 32, isHexDigit) && (partial || text.size() == 32);
                case Field::checksum: return allOf (text, 16, isHexDigit) && (partial || text.size() == 16);
                case Field::time:
                {
                    const auto dot = text.find ('.');
                    if (dot == std::string_view::npos)
                        return partial && allOf (text, 11, isDigit);
                    const auto seconds = text.substr (0, dot), nanos = text.substr (dot + 1);
                    return ! seconds.empty() && allOf (seconds, 11, isDigit) && allOf (nanos, 9, isDigit)
                        && (partial || nanos.size() == 9);
                }
            }
            return false;
        }

        // The fields a line of that first word has in that version's form; null for none.
        const std::vector<Field>* fieldsFor (std::string_view word, int version)
        {
            static const std::vector<Field> rename3 { Field::name, Field::name, Field::size, Field::digest },
                                            remove3 { Field::name, Field::size, Field::digest },
                                            rename2 { Field::name, Field::name, Field::size, Field::inode, Field::time },
                                            remove2 { Field::name },
                                            end { Field::checksum };
            if (word == "rename")
                return version == 3 ? &rename3 : &rename2;
            if (word == "remove")
                return version == 3 ? &remove3 : &remove2;
            if (word == "end")
                return &end;
            return nullptr;
        }

        // Whether the line (without its line feed) is one of that version's form, whole, or, when
        // partial, the start of one (a journal cut off inside it).
        bool lineFits (std::string_view line, int version, bool partial)
        {
            const auto fields = fieldsOf (line);
            const auto* form = fieldsFor (fields[0], version);
            if (form == nullptr)
            {
                if (! partial || fields.size() > 1 || fields[0].empty())
                    return false;
                for (std::string_view word : { "rename", "remove", "end" })
                    if (word.substr (0, fields[0].size()) == fields[0])
                        return true;
                return false;
            }
            if (fields.size() - 1 > form->size() || (! partial && fields.size() - 1 != form->size()))
                return false;
            for (size_t i = 1; i < fields.size(); ++i)
                if (! fieldFits ((*form)[i - 1], fields[i], partial && i == fields.size() - 1))
                    return false;
            return true;
        }

        struct Rename
        {
            std::string temporary, target;
            FileReplacement::Identity identity;
        };

        struct Removal
        {
            std::string name;
            FileReplacement::Identity identity;
            struct stat state {};   // in commit(): the file as it was digested
        };

        struct Journal
        {
            std::vector<Rename> renames;
            std::vector<Removal> removals;
        };

        enum class JournalForm
        {
            whole,   // in this version's form, its checksum holding: read into the journal
            torn,    // empty, or the start of a journal in this program's form without its last line
            other    // anything else: another version's whole journal, an edited one, other text
        };

        FileReplacement::Identity identityOf (std::string_view size, std::string_view digest)
        {
            std::uint64_t s = 0;
            FileReplacement::Identity identity;
            if (parseNumber (size, s) && ContentDigest::Value::fromText (digest, identity.digest))
                identity.size = (juce::int64) s;
            return identity;
        }

        JournalForm readJournal (std::string_view text, Journal& journal)
        {
            if (text.empty())
                return JournalForm::torn;

            const auto firstEnd = text.find ('\n');
            if (firstEnd == std::string_view::npos)
            {
                // cut off in its first line
                return journalHeader.substr (0, text.size()) == text || earlierHeader.substr (0, text.size()) == text
                         ? JournalForm::torn : JournalForm::other;
            }
            const auto header = text.substr (0, firstEnd);
            const int version = header == journalHeader ? 3 : header == earlierHeader ? 2 : 0;
            if (version == 0)
                return JournalForm::other;

            size_t from = firstEnd + 1;
            bool removing = false;
            while (from < text.size())
            {
                const auto end = text.find ('\n', from);
                if (end == std::string_view::npos)
                    return lineFits (text.substr (from), version, true) ? JournalForm::torn : JournalForm::other;
                const auto line = text.substr (from, end - from);
                if (line.substr (0, 4) == "end\t")
                {
                    // the last line: the journal is whole when it is the last and its checksum holds
                    if (end + 1 != text.size() || line != "end\t" + hex16 (checksumOf (text.substr (0, from))))
                        return JournalForm::other;
                    return version == 3 ? JournalForm::whole : JournalForm::other;
                }
                if (! lineFits (line, version, false))
                    return JournalForm::other;
                const auto fields = fieldsOf (line);
                if (fields[0] == "remove")
                {
                    removing = true;
                    if (version == 3)
                        journal.removals.push_back ({ std::string (fields[1]), identityOf (fields[2], fields[3]), {} });
                }
                else
                {
                    if (removing)
                        return JournalForm::other;   // the renames come first
                    if (version == 3)
                        journal.renames.push_back ({ std::string (fields[1]), std::string (fields[2]), identityOf (fields[3], fields[4]) });
                }
                from = end + 1;
            }
            return JournalForm::torn;   // cut off after a whole line
        }

        // Reads the whole open file, at most maxBytes of it; false when it is larger or cannot be read.
        bool readWhole (const FileHandle& file, std::string& text, size_t maxBytes)
        {
            struct stat st {};
            if (::fstat (file.get(), &st) != 0 || st.st_size < 0 || (size_t) st.st_size > maxBytes)
                return false;
            text.resize ((size_t) st.st_size + 1);   // one more: a file grown meanwhile shows
            const auto done = file.readAt (text.data(), text.size(), 0);
            if (done < 0 || done > (juce::int64) st.st_size)
                return false;
            text.resize ((size_t) done);
            return true;
        }

        std::string identityText (const FileReplacement::Identity& identity)
        {
            return std::to_string (identity.size) + "\t" + identity.digest.toText();
        }
    }

    ReplacementSet::ReplacementSet (const juce::File& folderToChange) : folder (folderToChange) {}

    ReplacementSet::~ReplacementSet() = default;

    FileReplacement& ReplacementSet::add (const juce::String& fileName)
    {
        replacements.push_back (std::make_unique<FileReplacement> (folder.getChildFile (fileName)));
        return *replacements.back();
    }

    void ReplacementSet::removeWhenReplaced (const juce::String& fileName, const FileReplacement::Stamp& provedAs)
    {
        toRemove.addIfNotAlreadyThere (fileName);
        if (provedAs.isFile())
            provedStamps[fileName] = provedAs;
        else
            provedStamps.erase (fileName);
    }

    bool ReplacementSet::writeJournal (const FileHandle& handle, const std::string& text)
    {
        // A new file of the user's, as any program makes one: the umask decides what others may do.
        constexpr int mode = 0666;

        // Written whole and synced before it is put at its name: a journal at its name is always
        // whole. Unnamed where the file system makes such files, else under a temporary name of
        // the form the clean-up of leftovers knows; locked from its making either way.
        auto made = FileHandle::createUnnamed (handle, mode);
        std::string temporary;
        if (made.isOpen())
            (void) ::flock (made.get(), LOCK_EX);   // (a file system that keeps no locks: without)
        for (int attempt = 0; attempt < namingAttempts && ! made.isOpen(); ++attempt)
        {
            const auto candidate = FileReplacement::newTemporaryName (journalName);
            if (candidate.empty())
                break;
            FileHandle opened (::openat (handle.get(), candidate.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
            if (! opened.isOpen())
            {
                if (errno == EEXIST)
                    continue;
                break;
            }
            if ((::flock (opened.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) && opened.isAt (handle, candidate))
            {
                made = std::move (opened);
                temporary = candidate;
            }
        }
        if (! made.isOpen())
        {
            stop = Stop::journalNotWritten;
            return false;
        }

        if (! made.writeAll (text.data(), text.size()) || ! FileReplacement::syncDescriptor (made.get(), false)
            || ! putJournalAtItsName (handle, made, temporary))
        {
            if (! temporary.empty() && made.isAt (handle, temporary))
                ::unlinkat (handle.get(), temporary.c_str(), 0);
            if (stop == Stop::none)
                stop = Stop::journalNotWritten;
            return false;
        }
        journal = std::move (made);
        if (! FileReplacement::syncDescriptor (handle.get(), true))
        {
            if (journal.isAt (handle, journalName))
                ::unlinkat (handle.get(), journalName, 0);
            journal.close();
            stop = Stop::journalNotWritten;
            return false;
        }
        return true;
    }

    // Puts the whole journal at its name, never in the place of anything that stands there (that
    // is another change under way, or one not finished): the unnamed file is linked there, the
    // named one renamed there by a rename that refuses to replace. Where the file system has no
    // such rename (exFAT, FAT), the name is first claimed with an empty file of this process's
    // own, made exclusively and locked, and the journal renamed over that claim while it is still
    // the file at the name. (A program ended then leaves that empty claim: a journal that decided
    // nothing, which completeInterrupted() sets aside.)
    bool ReplacementSet::putJournalAtItsName (const FileHandle& handle, FileHandle& made, const std::string& temporary)
    {
        if (temporary.empty())
        {
            int error = 0;
            if (made.linkAs (handle, journalName, &error))
                return true;
            stop = error == EEXIST ? Stop::journalStands : Stop::journalNotWritten;
            return false;
        }

        const int error = FileHandle::renameWithoutReplacing (handle, temporary, journalName);
        if (error == 0)
            return true;
        if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        {
            stop = error == EEXIST ? Stop::journalStands : Stop::journalNotWritten;
            return false;
        }

        FileHandle claim (::openat (handle.get(), journalName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (! claim.isOpen())
        {
            stop = errno == EEXIST ? Stop::journalStands : Stop::journalNotWritten;
            return false;
        }
        if ((::flock (claim.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ! claim.isAt (handle, journalName))
        {
            // another process looked at the claim meanwhile (to set it aside): its name is not ours to take
            stop = Stop::journalStands;
            return false;
        }
        if (::renameat (handle.get(), temporary.c_str(), handle.get(), journalName) != 0)
        {
            if (claim.isAt (handle, journalName))
                ::unlinkat (handle.get(), journalName, 0);
            stop = Stop::journalNotWritten;
            return false;
        }
        return true;
    }

    bool ReplacementSet::commit()
    {
        stop = Stop::none;
        stopped = nullptr;
        stoppedName = {};
        decided = false;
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

        // Each new file still stands at its temporary name as the very file written there: one
        // taken away meanwhile (another machine's clean-up on a mount whose locks it does not
        // see, a person) would stop the change after its journal stood, never to be completed.
        for (const auto& r : replacements)
        {
            if (! r->isTemporaryFileInPlace())
            {
                stop = Stop::temporaryGone;
                stopped = r.get();
                return false;
            }
        }

        // Each file to go, by its bytes as they are now: only a regular file that holds still
        // while it is read is named, and only that file is removed. Nothing there, or anything
        // but a regular file, is no step.
        std::vector<Removal> removals;
        for (const auto& name : toRemove)
        {
            const auto bytes = bytesOf (name);
            if (! isJournalName (bytes))
            {
                stop = Stop::other;
                return false;
            }
            const auto found = lookAt (handle, bytes);
            const auto proved = provedStamps.find (name);
            if (found.what == Found::What::file && found.digested
                && (proved == provedStamps.end() || stampOf (found.state) == proved->second))
                removals.push_back ({ bytes, { found.size, found.digest }, found.state });
        }

        // The change is decided once its journal stands, whole and synced, with its name synced in
        // the folder: every new file it names is finished and synced by then.
        const bool journaled = replacements.size() + removals.size() > 1;
        if (journaled)
        {
            std::string text = std::string (journalHeader) + "\n";
            for (const auto& r : replacements)
            {
                const auto temporary = bytesOf (r->getTemporaryFile().getFileName());
                const auto target = bytesOf (r->getTarget().getFileName());
                const auto identity = r->getIdentity();
                if (! isJournalName (temporary) || ! isJournalName (target) || ! identity.isFile())
                {
                    stop = Stop::other;
                    return false;
                }
                text += "rename\t" + temporary + "\t" + target + "\t" + identityText (identity) + "\n";
            }
            for (const auto& removal : removals)
                text += "remove\t" + removal.name + "\t" + identityText (removal.identity) + "\n";
            text += "end\t" + hex16 (checksumOf (text)) + "\n";

            // A journal that stands already is never taken away here: it is another change
            // under way in this folder, or one not finished.
            if (! writeJournal (handle, text))
                return false;
            decided = true;
        }

        for (size_t i = 0; i < replacements.size(); ++i)
        {
            if (! replacements[i]->replaceTarget (FileReplacement::FolderSync::byCaller))
            {
                // Its temporary file gone and its target holding the bytes written: the step was
                // made, as a completion counts it (another machine, on a mount whose locks this
                // one's do not reach, completed the change from its journal meanwhile).
                if (journaled && replacements[i]->getErrorNumber() == ENOENT)
                {
                    const auto identity = replacements[i]->getIdentity();
                    if (lookAt (handle, bytesOf (replacements[i]->getTarget().getFileName()), identity.size)
                            .holds (identity.size, identity.digest))
                        continue;
                }
                stop = Stop::replacement;
                stopped = replacements[i].get();
                // the journal completes the change later, with the new files that are left
                if (journaled)
                    for (size_t j = i; j < replacements.size(); ++j)
                        replacements[j]->keepTemporaryFile();
                return false;
            }
        }

        for (const auto& removal : removals)
            if (stillAt (handle, removal.name, removal.state))
                ::unlinkat (handle.get(), removal.name.c_str(), 0);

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
                                                                    const juce::String& keyName, const NamesInUse& namesInUse,
                                                                    TornJournal torn)
    {
        using Outcome = Completion::Outcome;
        using What = Found::What;
        const auto refused = [] (const juce::String& why) { return Completion { Outcome::refused, why, {} }; };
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
            return { Outcome::folderUnreadable, "can't be read (" + errorText (folderError) + ")", {} };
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
                {
                    // a folder that may be listed but not looked into does not tell whether one stands
                    struct stat st {};
                    if (::fstatat (handle.get(), journalName, &st, AT_SYMLINK_NOFOLLOW) != 0 && (errno == EACCES || errno == EPERM))
                        return { Outcome::folderUnreadable, "can't be read (" + errorText (errno) + ")", {} };
                    return refused (journalText + " may not be read (no permission)");
                }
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
                return { Outcome::underWay, {}, {} };
            if (opened.isAt (handle, journalName))
                file = std::move (opened);
        }
        if (! file.isOpen())
            return { Outcome::underWay, {}, {} };

        std::string text;
        Journal journal;
        if (! readWhole (file, text, maxJournalBytes))
            return notWhole();
        const auto form = readJournal (text, journal);
        if (form == JournalForm::other)
            return notWhole();
        if (form == JournalForm::torn)
        {
            // Cut off before it was whole: no step of it was made (none is before the journal
            // stands whole), so the folder is as that change found it. The journal is kept aside,
            // never deleted, under a name that replaces nothing.
            if (torn == TornJournal::leave)
                return refused (journalText + " was cut off before it was whole");
            if (! setAsideAsDamaged (folder.getChildFile (journalName)))
                return refused (journalText + " was cut off before it was whole, and it could not be set aside as "
                                + journalText + ".damaged");
            juce::String keptAs = journalText + ".damaged";
            for (int n = 1; n <= damagedNames; ++n)
            {
                const auto name = std::string (journalName) + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string (n));
                if (file.isAt (handle, name))
                {
                    keptAs = textOf (name);
                    break;
                }
            }
            (void) FileReplacement::syncDescriptor (handle.get(), true);
            return { Outcome::setAside, {}, keptAs };
        }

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
        for (const auto& removal : journal.removals)
            if (! isOurs (removal.name) || removal.name == key || ! once (removal.name))
                return notWhole();
        if (! key.empty() && keyRename == nullptr)
            return refused (journalText + " names no new " + keyName + ", so it is no save of this folder");
        if (key.empty() && ! journal.removals.empty())
            return notWhole();

        // Each step fits the folder: its new file is there with the bytes named, or its target
        // already holds them (the step was made). Each file is proved by its bytes, read once: an
        // inode says nothing once the folder is copied or its stick mounted again. Nothing is
        // changed before all fit.
        struct Pending
        {
            const Rename* rename;
            struct stat state;
        };
        std::vector<Pending> pending;
        for (const auto& r : journal.renames)
        {
            const auto notThere = [&] { return refused ("the new " + textOf (r.target) + " that " + journalText + " names is not in the folder"); };
            const auto atTemporary = lookAt (handle, r.temporary, r.identity.size);
            if (atTemporary.what == What::file)
            {
                if (! atTemporary.holds (r.identity.size, r.identity.digest))
                    return refused ("the new " + textOf (r.target) + " that " + journalText + " names is not the file in the folder");
                if (holdsFolder (handle, r.target))
                    return refused (textOf (r.target) + " is a folder, not a file");
                pending.push_back ({ &r, atTemporary.state });
            }
            else if (atTemporary.what == What::unreadable)
            {
                return refused ("the new " + textOf (r.target) + " that " + journalText + " names can't be read ("
                                + errorText (atTemporary.error) + ")");
            }
            else if (atTemporary.what != What::nothing || ! lookAt (handle, r.target, r.identity.size).holds (r.identity.size, r.identity.digest))
            {
                return notThere();
            }
        }

        // The files to go that still hold the bytes named; another file at such a name (one a
        // person put back there after the program was ended), a link or a folder stays.
        std::vector<Removal> removals;
        for (const auto& removal : journal.removals)
        {
            const auto found = lookAt (handle, removal.name, removal.identity.size);
            if (found.holds (removal.identity.size, removal.identity.digest))
                removals.push_back ({ removal.name, removal.identity, found.state });
        }
        for (const auto& removal : removals)
            if (FileReplacement::isWriteProtectedAt (handle.get(), removal.name))
                return refused (textOf (removal.name) + ", which the unfinished save removes, is write-protected");

        if (! journal.removals.empty() && namesInUse)
        {
            const bool keyPending = std::any_of (pending.begin(), pending.end(), [&] (const Pending& p) { return p.rename == keyRename; });
            const auto keyFile = folder.getChildFile (textOf (keyPending ? keyRename->temporary : keyRename->target));
            juce::StringArray used;
            if (! namesInUse (keyFile, used))
                return refused ("the new " + keyName + " that " + journalText + " names can't be read");
            for (const auto& removal : journal.removals)
                if (used.contains (textOf (removal.name)))
                    return refused (journalText + " removes " + textOf (removal.name) + ", which the new " + keyName + " uses");
        }

        for (const auto& p : pending)
            if (! stillAt (handle, p.rename->temporary, p.state))
                return refused ("the new " + textOf (p.rename->target) + " that " + journalText + " names changed while it was read");
        for (const auto& p : pending)
            if (::renameat (handle.get(), p.rename->temporary.c_str(), handle.get(), p.rename->target.c_str()) != 0)
                return refused (textOf (p.rename->target) + " could not be put in its place (" + errorText (errno) + ")");
        for (const auto& removal : removals)
            if (stillAt (handle, removal.name, removal.state))
                ::unlinkat (handle.get(), removal.name.c_str(), 0);
        if (! FileReplacement::syncDescriptor (handle.get(), true))
            return refused ("the folder could not be synced");

        if (file.isAt (handle, journalName))
            ::unlinkat (handle.get(), journalName, 0);
        return { Outcome::completed, {}, {} };
    }

    juce::StringArray ReplacementSet::removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames)
    {
        const auto handle = openFolderAt (folder);
        if (! handle.isOpen() || standsAt (handle, journalName))
            return {};
        auto targets = targetNames;
        targets.add (journalName);   // a journal written under a temporary name, never put at its own
        return FileReplacement::removeLeftovers (folder, targets);
    }
}
