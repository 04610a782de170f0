#include "platform/FolderListing.h"
#include "platform/FileHandle.h"
#include "platform/FileReplacement.h"
#include "platform/Utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        using juce::uint8;

        // The escaped byte that the three bytes at s encode (U+DC80..U+DCFF in UTF-8), or -1.
        int escapedByteAt (const uint8* s, size_t n)
        {
            if (n < 3 || s[0] != 0xed || (s[1] != 0xb2 && s[1] != 0xb3) || (s[2] & 0xc0) != 0x80)
                return -1;
            return ((s[1] & 0x03) << 6) | (s[2] & 0x3f);
        }

    }

    juce::String nameFromBytes (const char* bytes, size_t numBytes)
    {
        if (bytes == nullptr || numBytes == 0)
            return {};

        std::string text;
        text.reserve (numBytes + 8);
        const auto* s = reinterpret_cast<const uint8*> (bytes);
        for (size_t i = 0; i < numBytes;)
        {
            const auto length = s[i] == 0 ? 0 : utf8SequenceLength (s + i, numBytes - i);
            if (length > 0)
            {
                text.append (bytes + i, length);
                i += length;
                continue;
            }
            // U+DC00 + byte, in UTF-8 (bytes below 0x80 are always whole characters, NUL aside,
            // which no name holds)
            appendUtf8 (text, 0xdc00u + s[i++]);
        }
        // well-formed UTF-8 but for the escapes, whose three bytes JUCE steps over as one character
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    std::string bytesOfName (const juce::String& text)
    {
        // byte by byte, never character by character: the text may come from anywhere
        const char* raw = text.toRawUTF8();
        const auto* s = reinterpret_cast<const uint8*> (raw);
        const auto n = std::strlen (raw);
        std::string bytes;
        bytes.reserve (n);
        for (size_t i = 0; i < n;)
        {
            const auto escaped = escapedByteAt (s + i, n - i);
            if (escaped >= 0x80)
            {
                bytes.push_back ((char) escaped);
                i += 3;
            }
            else
            {
                bytes.push_back (raw[i++]);
            }
        }
        return bytes;
    }

    std::string nativePath (const juce::File& file)
    {
        return bytesOfName (file.getFullPathName());
    }

    bool holdsEscapedBytes (const juce::String& text)
    {
        const char* raw = text.toRawUTF8();
        const auto* s = reinterpret_cast<const uint8*> (raw);
        const auto n = std::strlen (raw);
        for (size_t i = 0; i + 2 < n; ++i)
            if (escapedByteAt (s + i, n - i) >= 0x80)
                return true;
        return false;
    }

    juce::String shownName (const juce::String& text)
    {
        // from the bytes, so that any text can be shown, even one that holds bytes which are
        // not UTF-8 (as a path the framework made from such a name does)
        const char* raw = text.toRawUTF8();
        const auto* s = reinterpret_cast<const uint8*> (raw);
        const auto n = std::strlen (raw);
        std::string shown;
        shown.reserve (n + 8);
        for (size_t i = 0; i < n;)
        {
            const auto length = utf8SequenceLength (s + i, n - i);
            const bool control = length == 1 ? (s[i] < 0x20 || s[i] == 0x7f)
                               : length == 2 && s[i] == 0xc2 && s[i + 1] <= 0x9f;   // U+0080..U+009F
            if (length > 0 && ! control)
            {
                shown.append (raw + i, length);
                i += length;
            }
            else
            {
                shown.append ("\xef\xbf\xbd");   // U+FFFD
                i += escapedByteAt (s + i, n - i) >= 0x80 ? 3 : juce::jmax ((size_t) 1, length);
            }
        }
        return juce::String::fromUTF8 (shown.data(), (int) shown.size());
    }

    juce::File childOf (const juce::File& folder, const juce::String& name)
    {
        if (name.isEmpty() || name.containsChar ('/') || name == "." || name == "..")
            return folder.getChildFile (name);
        return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + name);
    }

    std::vector<FolderEntry> listFolder (const juce::File& folder)
    {
        std::vector<FolderEntry> entries;
        if (folder.getFullPathName().isEmpty())
            return entries;

        DIR* dir = ::opendir (nativePath (folder).c_str());
        if (dir == nullptr)
            return entries;

        const int fd = ::dirfd (dir);
        for (;;)
        {
            errno = 0;
            const auto* entry = ::readdir (dir);
            if (entry == nullptr)
                break;
            const char* name = entry->d_name;
            if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                continue;

            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            {
                struct stat info {};
                isFolder = ::fstatat (fd, name, &info, 0) == 0 && S_ISDIR (info.st_mode);
            }
            entries.push_back ({ nameFromBytes (name, std::strlen (name)), isFolder });
        }
        ::closedir (dir);
        return entries;
    }

    EntryKind entryKind (const juce::File& path)
    {
        struct stat info {};
        if (path.getFullPathName().isEmpty() || ::stat (nativePath (path).c_str(), &info) != 0)
            return EntryKind::none;
        if (S_ISDIR (info.st_mode))
            return EntryKind::folder;
        return S_ISREG (info.st_mode) ? EntryKind::file : EntryKind::other;
    }

    EntryType entryType (const juce::File& path)
    {
        if (path.getFullPathName().isEmpty())
            return EntryType::none;
        const auto bytes = nativePath (path);
        struct stat info {};
        if (::stat (bytes.c_str(), &info) != 0)
        {
            const auto error = errno;
            struct stat link {};
            if (::lstat (bytes.c_str(), &link) == 0 && S_ISLNK (link.st_mode))
                return error == ELOOP ? EntryType::loopedLink : EntryType::brokenLink;
            return error == EACCES ? EntryType::denied : EntryType::none;
        }
        if (S_ISREG (info.st_mode))  return EntryType::file;
        if (S_ISDIR (info.st_mode))  return EntryType::folder;
        if (S_ISFIFO (info.st_mode)) return EntryType::pipe;
        if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode)) return EntryType::device;
        if (S_ISSOCK (info.st_mode)) return EntryType::socket;
        return EntryType::other;
    }

    bool entryStands (const juce::File& path)
    {
        struct stat info {};
        const auto native = nativePath (path);
        return ! native.empty() && ::lstat (native.c_str(), &info) == 0;
    }

    Unreadable whyUnreadable (const juce::File& path, int* errorNumber)
    {
        const auto native = nativePath (path);
        int error = 0;
        const auto answer = [&] (Unreadable why)
        {
            if (errorNumber != nullptr)
                *errorNumber = error;
            return why;
        };
        if (native.empty() || native[0] != '/')
            return answer (Unreadable::no);

        struct stat info {};
        if (::stat (native.c_str(), &info) != 0)
        {
            error = errno;
            struct stat own {};
            if (::lstat (native.c_str(), &own) != 0)
                return answer (Unreadable::no);   // nothing there
            if (error == ELOOP)
                return answer (Unreadable::loopOfLinks);
            if (error == ENOENT || error == ENOTDIR)
                return answer (Unreadable::linkToNothing);
            return answer (error == EACCES || error == EPERM ? Unreadable::noPermission : Unreadable::otherError);
        }
        if (S_ISDIR (info.st_mode))
            return answer (Unreadable::folder);
        if (S_ISFIFO (info.st_mode))
            return answer (Unreadable::pipe);
        if (S_ISSOCK (info.st_mode))
            return answer (Unreadable::socket);
        if (! S_ISREG (info.st_mode))
            return answer (Unreadable::device);

        // only a regular file is opened here: opening a device may do something
        const int fd = ::open (native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
        {
            error = errno;
            return answer (error == EACCES || error == EPERM ? Unreadable::noPermission : Unreadable::otherError);
        }
        ::close (fd);
        return answer (Unreadable::no);
    }

    bool createFolder (const juce::File& folder)
    {
        const auto path = nativePath (folder);
        if (path.empty() || path[0] != '/')
            return false;

        // each missing folder from the top down; one that is there already is fine. The folder
        // that holds one made is synced: only then does the new entry stand after a power cut.
        bool synced = true;
        for (size_t slash = path.find ('/', 1);; slash = path.find ('/', slash + 1))
        {
            const auto prefix = path.substr (0, slash);
            if (! prefix.empty())
            {
                if (::mkdir (prefix.c_str(), 0777) == 0)
                {
                    const auto parent = prefix.substr (0, juce::jmax ((size_t) 1, prefix.rfind ('/')));
                    const FileHandle handle (::open (parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    synced = FileReplacement::syncDescriptor (handle.get(), true) && synced;
                }
                else if (errno != EEXIST)
                {
                    break;
                }
            }
            if (slash == std::string::npos)
                break;
        }
        return synced && entryKind (folder) == EntryKind::folder;
    }

    bool deleteRecursively (const juce::File& path)
    {
        const auto native = nativePath (path);
        if (native.empty() || native[0] != '/')
            return false;

        struct stat info {};
        if (::lstat (native.c_str(), &info) != 0)
            return errno == ENOENT;

        if (S_ISDIR (info.st_mode))
        {
            // deepest first, on the same file system, through the bytes of every name
            ::nftw (native.c_str(),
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
        else
        {
            ::unlink (native.c_str());
        }
        return ::lstat (native.c_str(), &info) != 0 && errno == ENOENT;
    }

    namespace
    {
        std::atomic<bool> noReplaceRenameUsed { true };
        std::atomic<SetAsideStep> setAsideStep { nullptr };

        bool sameEntry (const struct stat& a, const struct stat& b)
        {
            return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        }

        enum class Taken { moved, nameInUse, failed, otherWay };

        // The path linked at the new name (which the system refuses when anything stands there),
        // then its old name taken away: for a file or a link where the file system links.
        Taken moveByLink (const std::string& from, const std::string& to)
        {
            if (::linkat (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
            {
                if (errno == EEXIST)
                    return Taken::nameInUse;
                return errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS
                        || errno == EMLINK
                    ? Taken::otherWay : Taken::failed;
            }
            // the old name is taken away only while it still names what was linked
            struct stat linked {}, old {};
            if (::lstat (to.c_str(), &linked) == 0 && ::lstat (from.c_str(), &old) == 0
                && sameEntry (linked, old) && ::unlink (from.c_str()) == 0)
                return Taken::moved;
            // the link made here goes again, and what stands at the old name stays
            if (::lstat (to.c_str(), &linked) == 0 && ::lstat (from.c_str(), &old) == 0 && sameEntry (linked, old))
                ::unlink (to.c_str());
            return Taken::failed;
        }

        // An empty file (or an empty folder, for a folder) made at the new name, exclusively,
        // then the path renamed over it, once the entry there is checked to be still the one
        // made: what anyone else puts at that name meanwhile stays.
        Taken moveOverOwnPlaceholder (const std::string& from, const std::string& to, bool isFolder)
        {
            struct stat made {};
            if (isFolder)
            {
                if (::mkdir (to.c_str(), 0700) != 0)
                    return errno == EEXIST ? Taken::nameInUse : Taken::failed;
                if (::lstat (to.c_str(), &made) != 0 || ! S_ISDIR (made.st_mode))
                    return Taken::nameInUse;   // (taken away at once and something else put there)
            }
            else
            {
                const FileHandle handle (::open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                if (! handle.isOpen())
                    return errno == EEXIST ? Taken::nameInUse : Taken::failed;
                if (::fstat (handle.get(), &made) != 0)
                    return Taken::failed;
            }

            const auto stillOwn = [&]
            {
                struct stat now {};
                return ::lstat (to.c_str(), &now) == 0 && sameEntry (now, made)
                    && (isFolder ? S_ISDIR (now.st_mode) : S_ISREG (now.st_mode) && now.st_size == 0);
            };

            if (auto step = setAsideStep.load())
                step (juce::File (nameFromBytes (to.data(), to.size())));
            if (! stillOwn())
                return Taken::nameInUse;   // someone else's now: it stays
            // (a folder renamed over a folder that is no longer empty is refused by the system)
            if (::rename (from.c_str(), to.c_str()) == 0)
                return Taken::moved;

            if (stillOwn())
            {
                if (isFolder)
                    ::rmdir (to.c_str());   // only ever an empty folder
                else
                    ::unlink (to.c_str());
            }
            return Taken::failed;
        }
    }

    bool setNoReplaceRenameUsed (bool used)
    {
        return noReplaceRenameUsed.exchange (used);
    }

    SetAsideStep setSetAsideStep (SetAsideStep step)
    {
        return setAsideStep.exchange (step);
    }

    bool setAsideAsDamaged (const juce::File& path)
    {
        const auto native = nativePath (path);
        if (native.empty() || native[0] != '/' || native.back() == '/')
            return false;

        for (int n = 1; n < 100; ++n)
        {
            const auto aside = native + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string (n));
            if (noReplaceRenameUsed.load())
            {
                if (auto step = setAsideStep.load())
                    step (juce::File (nameFromBytes (aside.data(), aside.size())));
                if (::renameat2 (AT_FDCWD, native.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
                    return true;
                if (errno == EEXIST)
                    continue;
                if (errno != EINVAL && errno != ENOSYS)
                    return false;
            }

            // A file system that cannot refuse to replace in a rename (exFAT, FAT, some network
            // and FUSE mounts): never a look at the name and then a rename, which would replace
            // whatever was put there in between, but a step that the system refuses when the
            // name is in use.
            struct stat info {};
            if (::lstat (native.c_str(), &info) != 0)
                return false;
            auto taken = Taken::otherWay;
            if (! S_ISDIR (info.st_mode))
            {
                if (auto step = setAsideStep.load())
                    step (juce::File (nameFromBytes (aside.data(), aside.size())));
                taken = moveByLink (native, aside);
            }
            if (taken == Taken::otherWay)   // a folder, or a file system that does not link (exFAT)
                taken = moveOverOwnPlaceholder (native, aside, S_ISDIR (info.st_mode));

            if (taken == Taken::moved)
                return true;
            if (taken == Taken::failed)
                return false;
        }
        return false;
    }
}
