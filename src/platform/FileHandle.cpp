#include "platform/FileHandle.h"
#include "platform/FolderListing.h"
#include "platform/Session.h"
#include "platform/StreamView.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        std::atomic<FileHandle::ReadFunction> readFunction { nullptr };

        // Every read of a file's bytes in this layer comes through here: up to numBytes at the
        // offset, read on through short counts (which a FUSE or network mount may give for a
        // regular file) until the count is read, the file ends (a read gives 0), or a read fails
        // (error then holds the system's error; the bytes before it are in data all the same).
        // The number of bytes read.
        size_t readOn (int fd, void* data, size_t numBytes, juce::int64 offset, int& error)
        {
            const auto read = readFunction.load();
            auto* bytes = static_cast<char*> (data);
            size_t done = 0;
            error = fd < 0 || offset < 0 ? EBADF : 0;
            while (error == 0 && done < numBytes)
            {
                const auto at = (off_t) (offset + (juce::int64) done);
                const auto n = read != nullptr ? read (fd, bytes + done, numBytes - done, at)
                                               : ::pread (fd, bytes + done, numBytes - done, at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    error = errno != 0 ? errno : EIO;
                else if (n == 0)
                    break;
                else
                    done += (size_t) n;
            }
            return done;
        }

        // Folders inside a folder being removed are followed this deep and no deeper.
        constexpr int maxRemovalDepth = 32;

        // One entry of the open folder: no separator, not the folder itself or its parent.
        bool isPlainName (const juce::String& name)
        {
            return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
        }

        bool removeIn (int folder, const char* name, int depth)
        {
            if (::unlinkat (folder, name, 0) == 0 || errno == ENOENT)
                return true;
            if (errno != EISDIR || depth >= maxRemovalDepth)
                return false;

            // A folder: empty it first, never stepping through a link.
            const int sub = ::openat (folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                return errno == ENOENT;
            DIR* listing = ::fdopendir (sub);
            if (listing == nullptr)
            {
                ::close (sub);
                return false;
            }

            bool emptied = true;
            while (auto* entry = ::readdir (listing))
            {
                if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
                    continue;
                emptied = removeIn (::dirfd (listing), entry->d_name, depth + 1) && emptied;
            }
            ::closedir (listing);

            return emptied && (::unlinkat (folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
        }

        // Keeps a descriptor just opened without blocking only when it is a regular file, and
        // makes it blocking from then on: the flag was there for a pipe or a device at the name,
        // and a file system that honours it for a file (a FUSE mount may) would answer a read
        // with EAGAIN, which would read as a damaged file. The error (EINVAL for anything but a
        // regular file) when the handle is closed.
        int keepRegularFile (FileHandle& file)
        {
            struct stat st {};
            if (::fstat (file.get(), &st) != 0 || ! S_ISREG (st.st_mode))
            {
                file.close();
                return EINVAL;
            }
            const int flags = ::fcntl (file.get(), F_GETFL);
            if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl (file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0))
            {
                const int error = errno;
                file.close();
                return error;
            }
            return 0;
        }

        // Reads the file from its start with its own position, leaving the descriptor's alone. A
        // read gives every byte asked for up to the end of the file (readOn), so fewer than asked
        // for is the end, or a failure. A read the system fails part way (a failing disk gives the
        // bytes before a bad stretch first, a pulled stick, a dropped network mount) answers the
        // bytes before the failure, 0 when there are none, and every read after it answers 0, as
        // the end of the file does: JUCE's streams never answer below 0, and the readers built on
        // them take a negative count for a huge one. The stream counts as exhausted from then on
        // (a decoder that is told of no end would ask again and again), and keeps the error for
        // whoever asks (FileHandle::getReadError).
        class HandleInputStream : public juce::InputStream
        {
        public:
            explicit HandleInputStream (int descriptor) : fd (descriptor) {}
            explicit HandleInputStream (FileHandle handle) : fd (handle.get()), owned (std::move (handle)) {}

            juce::int64 getTotalLength() override
            {
                struct stat st {};
                return ::fstat (fd, &st) == 0 ? (juce::int64) st.st_size : -1;
            }

            bool isExhausted() override { return exhausted || readError != 0; }

            int read (void* destBuffer, int maxBytesToRead) override
            {
                if (maxBytesToRead <= 0 || readError != 0)
                    return 0;
                int error = 0;
                const auto n = readOn (fd, destBuffer, (size_t) maxBytesToRead, position, error);
                position += (juce::int64) n;
                if (error != 0)
                    readError = error;
                else if (n < (size_t) maxBytesToRead)
                    exhausted = true;
                return (int) n;
            }

            juce::int64 getPosition() override { return position; }

            int getDescriptor() const noexcept { return fd; }
            int getReadError() const noexcept { return readError; }

            bool setPosition (juce::int64 newPosition) override
            {
                position = juce::jmax ((juce::int64) 0, newPosition);
                exhausted = false;
                return true;
            }

        private:
            const int fd;
            const FileHandle owned;   // closed with the stream when the stream owns it
            juce::int64 position = 0;
            bool exhausted = false;
            int readError = 0;        // the system's error of the first read that failed
        };
    }

    FileHandle::~FileHandle() { close(); }

    FileHandle& FileHandle::operator= (FileHandle&& other) noexcept
    {
        if (this != &other)
        {
            close();
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }

    void FileHandle::close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    FileHandle FileHandle::openFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (! path.startsWithChar ('/'))
            return {};
        return FileHandle (::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

    bool FileHandle::removeEntry (const FileHandle& folder, const juce::String& name)
    {
        return folder.isOpen() && isPlainName (name) && removeIn (folder.get(), name.toRawUTF8(), 0);
    }

    FileHandle FileHandle::createNew (const FileHandle& folder, const juce::String& name)
    {
        if (! folder.isOpen() || ! isPlainName (name))
            return {};
        return FileHandle (::openat (folder.get(), name.toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    }

    namespace
    {
        std::atomic<bool> unnamedFilesMade { true };
        std::atomic<bool> noReplaceRenamesMade { true };
    }

    FileHandle FileHandle::createUnnamed (const FileHandle& folder, int mode)
    {
        // named later through this process's view of its descriptors: without it, no such file
        static const bool canName = ::access ("/proc/self/fd", X_OK) == 0;
        if (! folder.isOpen() || ! canName || ! unnamedFilesMade.load())
            return {};
        return FileHandle (::openat (folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, (mode_t) mode));
    }

    bool FileHandle::setUnnamedFilesMade (bool made)
    {
        return unnamedFilesMade.exchange (made);
    }

    int FileHandle::renameWithoutReplacing (const FileHandle& folder, const std::string& from, const std::string& to)
    {
        if (! folder.isOpen() || from.empty() || to.empty())
            return EINVAL;
        if (! noReplaceRenamesMade.load())
            return EINVAL;
        return ::renameat2 (folder.get(), from.c_str(), folder.get(), to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }

    bool FileHandle::setNoReplaceRenamesMade (bool made)
    {
        return noReplaceRenamesMade.exchange (made);
    }

    bool FileHandle::linkAs (const FileHandle& folder, const std::string& name, int* errorNumber) const
    {
        const auto source = "/proc/self/fd/" + std::to_string (fd);
        const bool linked = isOpen() && folder.isOpen() && ! name.empty()
                         && ::linkat (AT_FDCWD, source.c_str(), folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (errorNumber != nullptr)
            *errorNumber = linked ? 0 : (isOpen() && folder.isOpen() && ! name.empty() ? errno : EINVAL);
        return linked;
    }

    bool FileHandle::isAt (const FileHandle& folder, const std::string& name) const
    {
        struct stat atName {}, open {};
        return isOpen() && folder.isOpen() && ! name.empty()
            && ::fstatat (folder.get(), name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat (fd, &open) == 0
            && atName.st_dev == open.st_dev && atName.st_ino == open.st_ino;
    }

    FileHandle FileHandle::openRegularFile (const FileHandle& folder, const juce::String& name, int* errorNumber)
    {
        int error = EINVAL;
        FileHandle file;
        if (folder.isOpen() && isPlainName (name))
        {
            // Non-blocking: a pipe planted at the name would otherwise wait here for a writer.
            file = FileHandle (::openat (folder.get(), name.toRawUTF8(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            error = file.isOpen() ? keepRegularFile (file) : errno;
        }
        if (errorNumber != nullptr)
            *errorNumber = file.isOpen() ? 0 : error;
        return file;
    }

    FileHandle FileHandle::openRegularFile (const juce::File& file, int* errorNumber)
    {
        int error = EINVAL;
        FileHandle handle;
        // by the bytes of the name (which need not be UTF-8), not of its text form
        const auto path = nativePath (file);
        if (! path.empty() && path[0] == '/')
        {
            // Non-blocking: opening a pipe for reading would otherwise wait here for a writer.
            handle = FileHandle (::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            error = handle.isOpen() ? keepRegularFile (handle) : errno;
        }
        if (errorNumber != nullptr)
            *errorNumber = handle.isOpen() ? 0 : error;
        return handle;
    }

    bool FileHandle::loadRegularFile (const juce::File& file, juce::MemoryBlock& bytes, size_t maxBytes, int* errorNumber)
    {
        bytes.reset();
        const auto handle = openRegularFile (file, errorNumber);
        if (! handle.isOpen())
            return false;

        const auto fail = [&] (int error)
        {
            bytes.reset();
            if (errorNumber != nullptr)
                *errorNumber = error;
            return false;
        };
        const auto size = handle.getSize();
        if (size < 0 || (juce::uint64) size > maxBytes)
            return fail (size < 0 ? EIO : EFBIG);

        // the file may have grown since: read on to its end, to one byte past the limit
        const size_t pastLimit = maxBytes < ((size_t) 1 << 48) ? maxBytes + 1 : maxBytes;
        bytes.ensureSize ((size_t) size + 1);
        size_t done = 0;
        for (;;)
        {
            if (done == bytes.getSize())
            {
                if (done >= pastLimit)
                    return fail (EFBIG);
                bytes.ensureSize (juce::jmin (done * 2, pastLimit));
            }
            int error = 0;
            const auto wanted = bytes.getSize() - done;
            const auto n = readOn (handle.get(), static_cast<char*> (bytes.getData()) + done, wanted, (juce::int64) done, error);
            if (error != 0)
                return fail (error);
            done += n;
            if (n < wanted)
                break;   // the end
        }
        if (done > maxBytes)
            return fail (EFBIG);
        bytes.setSize (done);
        return true;
    }

    FileHandle FileHandle::duplicate() const
    {
        return fd >= 0 ? FileHandle (::fcntl (fd, F_DUPFD_CLOEXEC, 0)) : FileHandle();
    }

    namespace
    {
        // While it lives, SIGXFSZ (a write past the file-size limit, sent to the thread that
        // wrote) stays pending on this thread instead of ending the process, and the write
        // fails with EFBIG; one raised meanwhile is taken away before the mask is put back.
        // The program takes that signal for its whole life with a handler that does nothing
        // (ignoreFileSizeSignal, Session.h), and then nothing needs holding; this keeps writeAll
        // as safe in a process that does not (a test, a tool).
        class FileTooBigSignalHeld
        {
        public:
            FileTooBigSignalHeld()
            {
                if (fileSizeSignalEndsNothing())
                    return;
                sigemptyset (&signal);
                sigaddset (&signal, SIGXFSZ);
                held = ::pthread_sigmask (SIG_BLOCK, &signal, &previous) == 0;
            }

            ~FileTooBigSignalHeld()
            {
                if (! held)
                    return;
                const int writeError = errno;   // the caller reads why its write failed
                if (sigismember (&previous, SIGXFSZ) == 0)
                {
                    const timespec none {};
                    while (::sigtimedwait (&signal, nullptr, &none) == SIGXFSZ)
                    {}
                }
                ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
                errno = writeError;
            }

        private:
            sigset_t signal {}, previous {};
            bool held = false;

            JUCE_DECLARE_NON_COPYABLE (FileTooBigSignalHeld)
        };
    }

    bool FileHandle::writeAll (const void* data, size_t numBytes) const
    {
        const FileTooBigSignalHeld fileTooBig;
        auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            const auto n = ::write (fd, bytes, numBytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            numBytes -= (size_t) n;
        }
        return true;
    }

    bool FileHandle::writeAllAt (const void* data, size_t numBytes, juce::int64 offset) const
    {
        if (offset < 0)
            return false;
        const FileTooBigSignalHeld fileTooBig;
        auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            const auto n = ::pwrite (fd, bytes, numBytes, (off_t) offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            numBytes -= (size_t) n;
            offset += n;
        }
        return true;
    }

    juce::int64 FileHandle::readAt (void* data, size_t numBytes, juce::int64 offset, int* errorNumber,
                                    size_t* bytesBeforeError) const
    {
        int error = 0;
        const auto done = readOn (fd, data, numBytes, offset, error);
        if (errorNumber != nullptr)
            *errorNumber = error;
        if (bytesBeforeError != nullptr)
            *bytesBeforeError = done;
        return error != 0 ? -1 : (juce::int64) done;
    }

    FileHandle::ReadFunction FileHandle::setReadFunction (ReadFunction readWith)
    {
        return readFunction.exchange (readWith);
    }

    bool FileHandle::startWriteback (juce::int64 from, juce::int64 length) const
    {
        if (fd < 0 || from < 0 || length <= 0)
            return false;
       #if defined (__linux__)
        return ::sync_file_range (fd, (off64_t) from, (off64_t) length, SYNC_FILE_RANGE_WRITE) == 0;
       #else
        return false;
       #endif
    }

    juce::int64 FileHandle::getSize() const
    {
        struct stat st {};
        return fd >= 0 && ::fstat (fd, &st) == 0 ? (juce::int64) st.st_size : -1;
    }

    namespace
    {
        // The end of the last stretch of written bytes of the open file of the given size: a
        // search over the file's extents with SEEK_DATA and SEEK_HOLE (which leave the reading
        // of the file's streams alone: they read at their own positions). Between lo and hi
        // lies the end looked for; each look-up halves that or moves lo past a stretch of data.
        juce::int64 endOfDataIn (int fd, juce::int64 size)
        {
            off_t lo = 0, hi = (off_t) size;
            while (lo < hi)
            {
                const off_t middle = lo + (hi - lo) / 2;
                const off_t data = ::lseek (fd, middle, SEEK_DATA);
                if (data < 0)
                {
                    if (errno != ENXIO)
                        return size;   // holes are not told apart here
                    hi = middle;       // nothing written from the middle on
                    continue;
                }
                const off_t hole = ::lseek (fd, data, SEEK_HOLE);
                if (hole <= data || hole > hi)
                    return size;       // the file changed meanwhile: its size stands
                lo = hole;
            }
            return (juce::int64) lo;
        }
    }

    juce::int64 FileHandle::getEndOfData() const
    {
        const auto size = getSize();
        return size > 0 ? endOfDataIn (fd, size) : size;
    }

    juce::int64 FileHandle::getEndOfData (juce::InputStream& stream)
    {
        if (auto* onHandle = dynamic_cast<HandleInputStream*> (&stream))
        {
            const auto size = onHandle->getTotalLength();
            return size > 0 ? endOfDataIn (onHandle->getDescriptor(), size) : size;
        }
        return stream.getTotalLength();
    }

    int FileHandle::getReadError (juce::InputStream& stream)
    {
        if (auto* onHandle = dynamic_cast<HandleInputStream*> (&stream))
            return onHandle->getReadError();
        if (auto* view = dynamic_cast<StreamView*> (&stream))
            return getReadError (view->getViewedStream());
        return 0;
    }

    std::unique_ptr<juce::InputStream> FileHandle::createInputStream() const
    {
        if (fd < 0)
            return nullptr;
        return std::make_unique<HandleInputStream> (fd);
    }

    std::unique_ptr<juce::InputStream> FileHandle::createInputStream (FileHandle handle)
    {
        if (! handle.isOpen())
            return nullptr;
        return std::make_unique<HandleInputStream> (std::move (handle));
    }
}
