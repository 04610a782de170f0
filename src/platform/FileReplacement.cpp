#include "platform/FileReplacement.h"

#include "platform/FileHandle.h"
#include "platform/FolderListing.h"
#include "platform/LockReach.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <vector>
#include <sys/file.h>
#include <sys/random.h>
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

        // The temporary file's name for the target "name": ".name.vazidodu-" + 16 lowercase hex
        // digits + ".tmp". Nothing else is ever taken for one.
        constexpr const char* temporaryMark = ".vazidodu-";
        constexpr const char* temporaryEnd = ".tmp";
        constexpr size_t temporaryDigits = 16;

        bool isTemporaryEntryOf (std::string_view entry, std::string_view target)
        {
            const std::string_view mark (temporaryMark), end (temporaryEnd);
            const auto fixed = 1 + mark.size() + temporaryDigits + end.size();
            if (target.empty() || entry.size() != fixed + target.size() || entry.front() != '.'
                || entry.substr (1, target.size()) != target || entry.substr (1 + target.size(), mark.size()) != mark
                || entry.substr (entry.size() - end.size()) != end)
                return false;
            for (char c : entry.substr (1 + target.size() + mark.size(), temporaryDigits))
                if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                    return false;
            return true;
        }

        // The target an entry of that form stands for; empty when it has not the form.
        std::string_view targetOfTemporary (std::string_view entry)
        {
            const auto fixed = 1 + std::strlen (temporaryMark) + temporaryDigits + std::strlen (temporaryEnd);
            if (entry.size() <= fixed)
                return {};
            const auto target = entry.substr (1, entry.size() - fixed);
            return isTemporaryEntryOf (entry, target) ? target : std::string_view();
        }

        // Bytes from the system's random source; false when it gives none.
        bool randomBytes (void* out, size_t n)
        {
            auto* p = static_cast<unsigned char*> (out);
            while (n > 0)
            {
                const auto got = ::getrandom (p, n, 0);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                p += got;
                n -= (size_t) got;
            }
            if (n == 0)
                return true;

            const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            while (n > 0)
            {
                const auto got = ::read (fd, p, n);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                p += got;
                n -= (size_t) got;
            }
            ::close (fd);
            return n == 0;
        }

        // A fresh temporary name for the target; empty when no random digits can be had.
        std::string temporaryNameFor (const std::string& target)
        {
            unsigned char bytes[temporaryDigits / 2];
            if (! randomBytes (bytes, sizeof (bytes)))
                return {};
            static const char hex[] = "0123456789abcdef";
            std::string name = "." + target + temporaryMark;
            for (auto b : bytes)
            {
                name += hex[b >> 4];
                name += hex[b & 15];
            }
            return name + temporaryEnd;
        }

        juce::int64 nanoseconds (const struct timespec& t)
        {
            return (juce::int64) t.tv_sec * 1000000000 + (juce::int64) t.tv_nsec;
        }

        // The clock the file system stamps files with (a tick behind the precise one at most):
        // a file changed after a reading of it never bears an earlier time.
        juce::int64 nowNs()
        {
            struct timespec t {};
            ::clock_gettime (CLOCK_REALTIME_COARSE, &t);
            return nanoseconds (t);
        }

        // Set as the program is loaded: what changed before it was changed by an earlier run, or
        // by another process.
        std::atomic<juce::int64> runStartNs { nowNs() };

        // What the clean-up of leftovers takes for now: the clock, unless a test stands for a
        // later moment (0: the clock).
        std::atomic<juce::int64> sweepTimeNs { 0 };

        juce::int64 sweepNowNs()
        {
            const auto set = sweepTimeNs.load();
            return set != 0 ? set : nowNs();
        }

    }

    // The temporary file and what was written to it, shared by the replacement and its stream
    // (a writer may own the stream and drop it after its last words, as JUCE's WAV writer does
    // with the header).
    struct FileReplacement::Sink
    {
        FileHandle folder, file;        // the file locked from its making until it goes
        std::string temporaryName;      // empty while unnamed, and once renamed
        juce::int64 furthest = 0;       // the end of the furthest byte written
        ContentDigest digest;           // of the bytes as they are written
        ContentDigest::Value finishedDigest;
        juce::int64 writebackFrom = 0;
        int streams = 0;
        bool failed = false, finished = false, keepTemporary = false, replaced = false;
        bool holdingStart = true;       // the file's first bytes wait in the digest (see writeAt)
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
            // The file's start, as far as it is written on from its first byte within the digest's
            // first block, is kept by the digest as last written and goes to the file once, when
            // the file is finished (writeStart): a writer that goes back to its header writes no
            // byte of the file twice. (fusefat put a second write at a file's start after the first
            // one, over the audio there, and dropped one into a file smaller than its cluster.)
            size_t held = 0;
            if (holdingStart && offset < (juce::int64) ContentDigest::blockBytes
                && offset <= (juce::int64) digest.getFirstBytes().size())
                held = std::min (numBytes, ContentDigest::blockBytes - (size_t) offset);
            if (held < numBytes
                && ! file.writeAllAt (static_cast<const char*> (data) + held, numBytes - held, offset + (juce::int64) held))
            {
                fail (errno);
                return false;
            }
            digest.written (data, numBytes, offset);
            furthest = juce::jmax (furthest, offset + (juce::int64) numBytes);
            if (furthest - writebackFrom >= writebackStep)
            {
                file.startWriteback (writebackFrom, furthest - writebackFrom);
                writebackFrom = furthest;
            }
            return true;
        }

        // The start held back by writeAt, written to the file in one go; false when that fails.
        bool writeStart()
        {
            if (! holdingStart)
                return ! failed;
            holdingStart = false;
            const auto& start = digest.getFirstBytes();
            if (! failed && ! start.empty() && ! file.writeAllAt (start.data(), start.size(), 0))
                fail (errno);
            return ! failed;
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

    FileReplacement::FileReplacement (const juce::File& targetFile)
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
        // A new file is made as every program makes one: 0666 less the user's umask (or as the
        // folder's default ACL has it), which the kernel applies at its making, so that a folder
        // shared by a group (umask 002) gives the others a file they may write in their turn. A
        // replacement is its owner's alone until it takes the old file's permissions (below).
        const mode_t mode = keepsMode ? 0600 : 0666;

        // Unnamed while it is written, locked from the start.
        // (a file system that keeps no locks writes it all the same; the clean-up, which takes
        // only a file it can lock, then leaves every temporary file there alone)
        sink->file = FileHandle::createUnnamed (sink->folder, mode);
        if (sink->file.isOpen())
            (void) ::flock (sink->file.get(), LOCK_EX);

        // Where the file system makes no unnamed files: named at once, exclusively, and locked
        // at once. A name whose file is not ours by the time the lock is held (another process
        // cleared it away in between) is given up for another.
        const auto targetBytes = std::string (name.toRawUTF8(), name.getNumBytesAsUTF8());
        for (int attempt = 0; attempt < namingAttempts && ! sink->file.isOpen(); ++attempt)
        {
            const auto candidate = temporaryNameFor (targetBytes);
            if (candidate.empty())
                break;
            FileHandle made (::openat (sink->folder.get(), candidate.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
            if (! made.isOpen())
            {
                if (errno == EEXIST)
                    continue;
                break;
            }
            if ((::flock (made.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) && made.isAt (sink->folder, candidate))
            {
                sink->file = std::move (made);
                sink->temporaryName = candidate;
            }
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
        // only while the name is still this file's (the lock goes with the file after this)
        if (sink->folder.isOpen() && ! sink->temporaryName.empty() && ! sink->keepTemporary
            && sink->file.isAt (sink->folder, sink->temporaryName))
            ::unlinkat (sink->folder.get(), sink->temporaryName.c_str(), 0);
    }

    bool FileReplacement::isOpen() const noexcept
    {
        return sink->file.isOpen() && ! sink->replaced;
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

        if (! sink->writeStart())
            return false;

        // Whatever the writes answered, the file itself must hold every byte.
        if (sink->file.getSize() != sink->furthest)
        {
            sink->fail (EIO);
            return false;
        }
        if (! sink->digest.finish (sink->file, sink->furthest, sink->finishedDigest))
        {
            sink->fail (EIO);
            return false;
        }
        if (const int error = sync (sink->file.get(), false); error != 0)
        {
            sink->fail (error);
            return false;
        }

        // Whole and synced: now it gets its name beside the target.
        if (sink->temporaryName.empty())
        {
            const auto name = target.getFileName();
            const auto targetBytes = std::string (name.toRawUTF8(), name.getNumBytesAsUTF8());
            int error = 0;
            for (int attempt = 0; attempt < namingAttempts && sink->temporaryName.empty(); ++attempt)
            {
                const auto candidate = temporaryNameFor (targetBytes);
                if (candidate.empty())
                    break;
                if (sink->file.linkAs (sink->folder, candidate, &error))
                    sink->temporaryName = candidate;
                else if (error != EEXIST)
                    break;
            }
            if (sink->temporaryName.empty())
            {
                sink->fail (error);
                return false;
            }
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
        return isOpen() && sink->finished && sink->streams == 0 && ! sink->temporaryName.empty()
            && ! holdsFolder (sink->folder, target.getFileName());
    }

    bool FileReplacement::replaceTarget (FolderSync folderSync)
    {
        if (! isOpen() || ! sink->finished || sink->streams > 0 || sink->temporaryName.empty())
            return false;
        if (holdsFolder (sink->folder, target.getFileName()))
        {
            sink->fail (EISDIR);
            return false;
        }
        if (::renameat (sink->folder.get(), sink->temporaryName.c_str(),
                        sink->folder.get(), target.getFileName().toRawUTF8()) != 0)
        {
            sink->fail (errno);
            return false;
        }
        sink->temporaryName.clear();
        sink->replaced = true;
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

    FileReplacement::Identity FileReplacement::getIdentity() const
    {
        if (! sink->finished || ! sink->file.isOpen())
            return {};
        return { sink->furthest, sink->finishedDigest };
    }

    namespace
    {
        FileReplacement::Stamp stampOf (const struct stat& st)
        {
            if (! S_ISREG (st.st_mode))
                return {};
            return { (juce::int64) st.st_size, (juce::uint64) st.st_dev, (juce::uint64) st.st_ino, nanoseconds (st.st_mtim) };
        }
    }

    FileReplacement::Stamp FileReplacement::getStamp() const
    {
        struct stat st {};
        if (! sink->finished || ! sink->file.isOpen() || ::fstat (sink->file.get(), &st) != 0)
            return {};
        return stampOf (st);
    }

    FileReplacement::Stamp FileReplacement::stampAt (int folderDescriptor, const std::string& name)
    {
        struct stat st {};
        if (name.empty() || ::fstatat (folderDescriptor, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        return stampOf (st);
    }

    bool FileReplacement::isTemporaryFileInPlace() const
    {
        return sink->finished && ! sink->temporaryName.empty() && sink->file.isAt (sink->folder, sink->temporaryName);
    }

    std::string FileReplacement::newTemporaryName (const std::string& target)
    {
        return temporaryNameFor (target);
    }

    bool FileReplacement::isWriteProtectedAt (int folderDescriptor, const std::string& name)
    {
        struct stat st {};
        return ! name.empty() && ::fstatat (folderDescriptor, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG (st.st_mode) && isWriteProtected (st);
    }

    juce::StringArray FileReplacement::removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames)
    {
        const auto path = folder.getFullPathName();
        if (! path.startsWithChar ('/') || targetNames.isEmpty())
            return {};
        const FileHandle handle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Where another computer may write into the folder without this one seeing its locks,
        // no file unlocked here is known to be abandoned: nothing is taken there.
        if (! handle.isOpen() || ! locksReachEveryWriter (handle.get()))
            return {};
        const int listed = ::openat (handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = listed >= 0 ? ::fdopendir (listed) : nullptr;   // owns the descriptor
        if (listing == nullptr)
        {
            if (listed >= 0)
                ::close (listed);
            return {};
        }

        std::vector<std::string> targets;
        for (const auto& name : targetNames)
            targets.emplace_back (name.toRawUTF8(), name.getNumBytesAsUTF8());

        std::vector<std::string> candidates;
        while (const auto* entry = ::readdir (listing))
        {
            const std::string name (entry->d_name);
            const auto target = targetOfTemporary (name);
            if (! target.empty() && std::find (targets.begin(), targets.end(), target) != targets.end())
                candidates.push_back (name);
        }
        ::closedir (listing);

        // Changed before this run began, so no replacement of this process writes it, and long
        // enough ago that no save anywhere still does (see leftoverAgeNs).
        const auto cutoff = juce::jmin (getRunStartNs(), sweepNowNs() - leftoverAgeNs);
        juce::StringArray removed;
        for (const auto& name : candidates)
        {
            // Opened without following a link or waiting on a pipe; only a regular file changed
            // before the cutoff that nobody holds locked is a leftover. It is removed while this
            // process holds the lock, and only while the name is still that file's.
            const FileHandle file (::openat (handle.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            struct stat st {};
            if (! file.isOpen() || ::fstat (file.get(), &st) != 0 || ! S_ISREG (st.st_mode)
                || nanoseconds (st.st_ctim) >= cutoff || ::flock (file.get(), LOCK_EX | LOCK_NB) != 0
                || ! file.isAt (handle, name))
                continue;
            if (::unlinkat (handle.get(), name.c_str(), 0) == 0)
                removed.add (nameFromBytes (name.data(), name.size()));
        }
        if (! removed.isEmpty())
            (void) sync (handle.get(), true);
        return removed;
    }

    bool FileReplacement::isTemporaryNameOf (const std::string& entry, const juce::String& target)
    {
        return isTemporaryEntryOf (entry, std::string_view (target.toRawUTF8(), target.getNumBytesAsUTF8()));
    }

    bool FileReplacement::isTemporaryName (const std::string& entry)
    {
        return ! targetOfTemporary (entry).empty();
    }

    juce::int64 FileReplacement::getRunStartNs() noexcept
    {
        return runStartNs.load();
    }

    void FileReplacement::setRunStartNs (juce::int64 ns) noexcept
    {
        runStartNs = ns;
    }

    void FileReplacement::setSweepTimeNs (juce::int64 ns) noexcept
    {
        sweepTimeNs = ns;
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
        if (sink->temporaryName.empty())
            return {};
        return target.getSiblingFile (juce::String::fromUTF8 (sink->temporaryName.data(), (int) sink->temporaryName.size()));
    }

    bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
    {
        FileReplacement replacement (target);
        return replacement.writeAndFinish (data, numBytes) && replacement.replaceTarget();
    }

    bool replaceFileText (const juce::File& target, const juce::String& text)
    {
        return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}
