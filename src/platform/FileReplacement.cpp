#include "platform/FileReplacement.h"

#include "platform/FileHandle.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        // Written bytes are handed to the disk in steps of this many as they come, so that the
        // sync at the end has little left to wait for.
        constexpr juce::int64 writebackStep = 8 << 20;

        constexpr int namingAttempts = 16;

        std::atomic<FileReplacement::SyncFunction> syncFunction { nullptr };

        int systemSync (int fd, bool isFolder)
        {
            int synced;
            do
                synced = isFolder ? ::fsync (fd) : ::fdatasync (fd);
            while (synced != 0 && errno == EINTR);
            return synced == 0 ? 0 : errno;
        }

        // 0 when synced, or when the file system offers no sync for it (EINVAL, ENOTSUP: the
        // bytes are as safe as it can make them, and no retry or other disk would change that);
        // else the error number.
        int sync (int fd, bool isFolder)
        {
            const auto f = syncFunction.load();
            const int error = f != nullptr ? f (fd, isFolder) : systemSync (fd, isFolder);
            return error == EINVAL || error == ENOTSUP ? 0 : error;
        }

        bool inGroup (gid_t group)
        {
            if (group == ::getegid())
                return true;
            gid_t groups[256];
            const int n = ::getgroups (256, groups);
            for (int i = 0; i < n; ++i)
                if (groups[i] == group)
                    return true;
            return false;
        }

        // The file's permissions refuse this process a write (the bits that apply to it; the
        // owner's for the owner, whatever the system would let a superuser do).
        bool isWriteProtected (const struct stat& st)
        {
            if (st.st_uid == ::geteuid())
                return (st.st_mode & S_IWUSR) == 0;
            if (inGroup (st.st_gid))
                return (st.st_mode & S_IWGRP) == 0;
            return (st.st_mode & S_IWOTH) == 0;
        }

        // A folder stands at the name in the open folder: no rename puts a file in its place.
        bool holdsFolder (const FileHandle& folder, const juce::String& name)
        {
            struct stat st {};
            return ::fstatat (folder.get(), name.toRawUTF8(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (st.st_mode);
        }

        constexpr const char* temporaryMark = "_temp";
        constexpr int temporaryDigits = 8;

        // "name_temp" + hex + ".ext", with or without a dot in front, for the target "name.ext";
        // hex of 1 to 8 lowercase digits (earlier versions left out leading zeros).
        bool isTemporaryEntryOf (const std::string& entry, const juce::String& target)
        {
            const auto dot = target.lastIndexOfChar ('.');
            const auto stem = std::string ((dot > 0 ? target.substring (0, dot) : target).toRawUTF8()) + temporaryMark;
            const auto extension = std::string (dot > 0 ? target.substring (dot).toRawUTF8() : "");

            auto name = std::string_view (entry);
            if (! name.empty() && name.front() == '.')
                name.remove_prefix (1);
            if (name.size() <= stem.size() + extension.size() || name.compare (0, stem.size(), stem) != 0
                || name.compare (name.size() - extension.size(), extension.size(), extension) != 0)
                return false;

            const auto digits = name.substr (stem.size(), name.size() - stem.size() - extension.size());
            if (digits.empty() || digits.size() > (size_t) temporaryDigits)
                return false;
            for (char c : digits)
                if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                    return false;
            return true;
        }
    }

    // The temporary file and what was written to it, shared by the replacement and its stream
    // (a writer may own the stream and drop it after its last words, as JUCE's WAV writer does
    // with the header).
    struct FileReplacement::Sink
    {
        FileHandle folder, file;
        juce::String temporaryName;     // empty once renamed or never made
        juce::int64 furthest = 0;       // the end of the furthest byte written
        juce::int64 writebackFrom = 0;
        int streams = 0;
        bool failed = false, finished = false, keepTemporary = false;
        Failure failure = Failure::none;
        int errorNumber = 0;   // of the first step that failed

        void fail (int error = 0, Failure why = Failure::other)
        {
            failed = true;
            if (failure == Failure::none)
            {
                failure = why;
                errorNumber = error;
            }
        }

        bool writeAt (const void* data, size_t numBytes, juce::int64 offset)
        {
            if (failed)
                return false;
            if (numBytes == 0)
                return true;
            finished = false;
            if (! file.writeAllAt (data, numBytes, offset))
            {
                fail (errno);
                return false;
            }
            furthest = juce::jmax (furthest, offset + (juce::int64) numBytes);
            if (furthest - writebackFrom >= writebackStep)
            {
                file.startWriteback (writebackFrom, furthest - writebackFrom);
                writebackFrom = furthest;
            }
            return true;
        }
    };

    // A buffered, seekable stream over the temporary file: its answers are those of the file.
    class FileReplacement::Stream : public juce::OutputStream
    {
    public:
        Stream (std::shared_ptr<Sink> s, size_t bufferBytes)
            : sink (std::move (s)), capacity (juce::jmax ((size_t) 16, bufferBytes))
        {
            ++sink->streams;
        }

        ~Stream() override
        {
            flushBuffer();
            --sink->streams;
        }

        void flush() override { flushBuffer(); }

        bool setPosition (juce::int64 newPosition) override
        {
            if (newPosition < 0)
                return false;
            if (newPosition == getPosition())
                return ! sink->failed;
            if (! flushBuffer())
                return false;
            start = newPosition;
            return true;
        }

        juce::int64 getPosition() override { return start + (juce::int64) used; }

        bool write (const void* data, size_t numBytes) override
        {
            if (sink->failed)
                return false;
            if (numBytes == 0)
                return true;
            if (used + numBytes < capacity)
                return buffer (data, numBytes);
            if (! flushBuffer())
                return false;
            if (numBytes < capacity)
                return buffer (data, numBytes);
            if (! sink->writeAt (data, numBytes, start))
                return false;
            start += (juce::int64) numBytes;
            return true;
        }

    private:
        bool buffer (const void* data, size_t numBytes)
        {
            if (bytes == nullptr)
                bytes.malloc (capacity);
            std::memcpy (bytes + used, data, numBytes);
            used += numBytes;
            return true;
        }

        // Writes the buffer out at its place; false when that, or anything before, failed.
        bool flushBuffer()
        {
            if (used == 0)
                return ! sink->failed;
            const bool ok = sink->writeAt (bytes, used, start);
            start += (juce::int64) used;
            used = 0;
            return ok;
        }

        std::shared_ptr<Sink> sink;
        juce::HeapBlock<char> bytes;
        const size_t capacity;
        size_t used = 0;
        juce::int64 start = 0;   // where the buffer's first byte goes in the file
    };

    FileReplacement::FileReplacement (const juce::File& targetFile, TemporaryName naming)
        : target (targetFile), sink (std::make_shared<Sink>())
    {
        const auto name = target.getFileName();
        const auto folderPath = target.getParentDirectory().getFullPathName();
        sink->failure = Failure::other;   // until the temporary file is made
        if (name.isEmpty() || ! folderPath.startsWithChar ('/'))
            return;

        // The folder as the path names it, links on the way followed as any write by path would.
        sink->folder = FileHandle (::open (folderPath.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (! sink->folder.isOpen())
        {
            sink->errorNumber = errno;
            return;
        }

        // What stands at the target's name: a file gives the new one its permissions and group,
        // unless it is write-protected; a link is replaced as it is (a folder fails the rename).
        struct stat old {};
        const bool keepsMode = ::fstatat (sink->folder.get(), name.toRawUTF8(), &old, AT_SYMLINK_NOFOLLOW) == 0
                               && S_ISREG (old.st_mode);
        if (keepsMode && isWriteProtected (old))
        {
            sink->failure = Failure::writeProtected;
            return;
        }

        const auto prefix = (naming == TemporaryName::hidden ? "." : "") + target.getFileNameWithoutExtension() + temporaryMark;
        juce::Random random;
        for (int attempt = 0; attempt < namingAttempts && ! sink->file.isOpen(); ++attempt)
        {
            const auto candidate = prefix + juce::String::toHexString (random.nextInt()).paddedLeft ('0', temporaryDigits)
                                 + target.getFileExtension();
            sink->file = FileHandle (::openat (sink->folder.get(), candidate.toRawUTF8(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                               keepsMode ? 0600 : 0644));
            if (sink->file.isOpen())
                sink->temporaryName = candidate;
            else if (errno != EEXIST)
                break;
        }
        if (! sink->file.isOpen())
        {
            sink->errorNumber = errno;
            return;
        }

        if (keepsMode)
        {
            // the group first: a change of group may clear bits that the mode then sets
            if (old.st_gid != ::getegid())
                (void) ::fchown (sink->file.get(), (uid_t) -1, old.st_gid);
            (void) ::fchmod (sink->file.get(), old.st_mode & 0777);
        }
        sink->failure = Failure::none;
    }

    FileReplacement::~FileReplacement()
    {
        if (sink->folder.isOpen() && sink->temporaryName.isNotEmpty() && ! sink->keepTemporary)
            ::unlinkat (sink->folder.get(), sink->temporaryName.toRawUTF8(), 0);
    }

    bool FileReplacement::isOpen() const noexcept
    {
        return sink->file.isOpen() && sink->temporaryName.isNotEmpty();
    }

    std::unique_ptr<juce::OutputStream> FileReplacement::createStream (size_t bufferBytes)
    {
        if (! isOpen())
            return nullptr;
        return std::make_unique<Stream> (sink, bufferBytes);
    }

    bool FileReplacement::finish()
    {
        if (! isOpen() || sink->streams > 0 || sink->failed)
            return false;

        // Whatever the writes answered, the file itself must hold every byte.
        if (sink->file.getSize() != sink->furthest)
        {
            sink->fail (EIO);
            return false;
        }
        if (const int error = sync (sink->file.get(), false); error != 0)
        {
            sink->fail (error);
            return false;
        }
        sink->finished = true;
        return true;
    }

    bool FileReplacement::writeAndFinish (const void* data, size_t numBytes)
    {
        {
            auto stream = createStream (0);
            if (stream == nullptr || ! stream->write (data, numBytes))
                return false;
        }
        return finish();
    }

    bool FileReplacement::canReplaceTarget() const
    {
        return isOpen() && sink->finished && sink->streams == 0 && ! holdsFolder (sink->folder, target.getFileName());
    }

    bool FileReplacement::replaceTarget (FolderSync folderSync)
    {
        if (! isOpen() || ! sink->finished || sink->streams > 0)
            return false;
        if (holdsFolder (sink->folder, target.getFileName()))
        {
            sink->fail (EISDIR);
            return false;
        }
        if (::renameat (sink->folder.get(), sink->temporaryName.toRawUTF8(),
                        sink->folder.get(), target.getFileName().toRawUTF8()) != 0)
        {
            sink->fail (errno);
            return false;
        }
        sink->temporaryName = {};
        return folderSync == FolderSync::byCaller || syncFolder();
    }

    bool FileReplacement::commit()
    {
        return finish() && replaceTarget();
    }

    bool FileReplacement::syncFolder()
    {
        const int error = sink->folder.isOpen() ? sync (sink->folder.get(), true) : EBADF;
        if (error != 0)
        {
            sink->fail (error);
            return false;
        }
        return true;
    }

    bool FileReplacement::syncFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (! path.startsWithChar ('/'))
            return false;
        const FileHandle handle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return handle.isOpen() && sync (handle.get(), true) == 0;
    }

    FileReplacement::Failure FileReplacement::getFailure() const noexcept
    {
        return sink->failure;
    }

    int FileReplacement::getErrorNumber() const noexcept
    {
        return sink->errorNumber;
    }

    int FileReplacement::removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames)
    {
        const auto path = folder.getFullPathName();
        if (! path.startsWithChar ('/') || targetNames.isEmpty())
            return 0;
        const FileHandle handle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (! handle.isOpen())
            return 0;
        const int listed = ::openat (handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = listed >= 0 ? ::fdopendir (listed) : nullptr;   // owns the descriptor
        if (listing == nullptr)
        {
            if (listed >= 0)
                ::close (listed);
            return 0;
        }

        std::vector<std::string> leftovers;
        while (const auto* entry = ::readdir (listing))
        {
            const std::string name (entry->d_name);
            for (const auto& target : targetNames)
                if (isTemporaryEntryOf (name, target))
                {
                    leftovers.push_back (name);
                    break;
                }
        }
        ::closedir (listing);

        int removed = 0;
        for (const auto& name : leftovers)
        {
            struct stat st {};
            if (::fstatat (handle.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (st.st_mode)
                && ::unlinkat (handle.get(), name.c_str(), 0) == 0)
                ++removed;
        }
        if (removed > 0)
            (void) sync (handle.get(), true);
        return removed;
    }

    bool FileReplacement::isTemporaryNameOf (const std::string& entry, const juce::String& target)
    {
        return isTemporaryEntryOf (entry, target);
    }

    bool FileReplacement::syncDescriptor (int descriptor, bool isFolder)
    {
        return descriptor >= 0 && sync (descriptor, isFolder) == 0;
    }

    void FileReplacement::keepTemporaryFile() noexcept
    {
        sink->keepTemporary = true;
    }

    FileReplacement::SyncFunction FileReplacement::setSyncFunction (SyncFunction syncWith)
    {
        return syncFunction.exchange (syncWith);
    }

    juce::File FileReplacement::getTemporaryFile() const
    {
        return sink->temporaryName.isEmpty() ? juce::File() : target.getSiblingFile (sink->temporaryName);
    }

    bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes,
                             FileReplacement::TemporaryName naming)
    {
        FileReplacement replacement (target, naming);
        return replacement.writeAndFinish (data, numBytes) && replacement.replaceTarget();
    }

    bool replaceFileText (const juce::File& target, const juce::String& text, FileReplacement::TemporaryName naming)
    {
        return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), naming);
    }
}
