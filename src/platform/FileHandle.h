#pragma once
#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <sys/types.h>

// Files reached through an open folder instead of by their path, so that nothing planted on the
// way (a symbolic link at the file's name, a link in place of the folder) can send a read, a
// write or a removal anywhere else: the folder is opened once without following a link, and
// every name is then looked up in that open folder, again without following one. Files from
// outside that are named by a path are opened through here too, as regular files only.
namespace platform
{
    // An open file descriptor, closed with the object (never inherited by a child process).
    class FileHandle
    {
    public:
        FileHandle() = default;
        explicit FileHandle (int descriptor) noexcept : fd (descriptor) {}
        ~FileHandle();

        FileHandle (FileHandle&& other) noexcept : fd (other.fd) { other.fd = -1; }
        FileHandle& operator= (FileHandle&& other) noexcept;

        bool isOpen() const noexcept { return fd >= 0; }
        int get() const noexcept { return fd; }
        void close();

        // The folder itself; not open when it is a symbolic link, not a folder, or missing.
        static FileHandle openFolder (const juce::File& folder);

        // Takes away whatever stands at name in the open folder without following it: a file, a
        // link (not what it points at), a folder with everything in it. True when nothing stands
        // there afterwards.
        static bool removeEntry (const FileHandle& folder, const juce::String& name);

        // A new, empty file at name in the open folder, readable and writable by the owner only,
        // created exclusively: not open when anything stands at that name already.
        static FileHandle createNew (const FileHandle& folder, const juce::String& name);

        // A new file without a name in the open folder, open for writing and reading, made with the mode
        // (less the umask), where the file system makes such files (O_TMPFILE); not open
        // otherwise. It goes with its last descriptor unless linkAs names it first.
        static FileHandle createUnnamed (const FileHandle& folder, int mode);

        // Whether createUnnamed makes files where the system allows it (true), or none, as on a
        // file system without them (a test stands for one so); the setting before.
        static bool setUnnamedFilesMade (bool made);

        // Renames from to to in the open folder only while nothing stands at to, in one step
        // (renameat2 with RENAME_NOREPLACE): 0 when done, else the system's error: EEXIST when
        // something stands there; EINVAL, ENOSYS or EOPNOTSUPP where the file system cannot
        // refuse to replace by itself (exFAT, FAT), which the caller must then see to.
        static int renameWithoutReplacing (const FileHandle& folder, const std::string& from, const std::string& to);

        // Whether renameWithoutReplacing asks the system (true), or answers EINVAL at once, as on
        // a file system without such renames (a test stands for one so); the setting before.
        static bool setNoReplaceRenamesMade (bool made);

        // Gives the open file (one made by createUnnamed) the name in the open folder: false
        // when anything stands at that name (errorNumber EEXIST) or it cannot be named.
        bool linkAs (const FileHandle& folder, const std::string& name, int* errorNumber = nullptr) const;

        // True when the entry at name in the open folder (not followed) is this open file.
        bool isAt (const FileHandle& folder, const std::string& name) const;

        // The regular file at name in the open folder, for reading; not open when the name is
        // missing (errorNumber ENOENT), a link, or anything but a regular file.
        static FileHandle openRegularFile (const FileHandle& folder, const juce::String& name,
                                           int* errorNumber = nullptr);

        // The regular file at the path (a link to one is followed; a path in the program's text
        // form of names, see FolderListing.h, by the bytes it stands for), for reading; not open
        // when the path names nothing (errorNumber ENOENT), cannot be opened (errorNumber as the
        // system gives it), or names anything but a regular file (errorNumber EINVAL). A pipe or
        // a device at the path is never waited on: the way in for every file from outside (a
        // take, an import, a text file a user or another program may have put there).
        static FileHandle openRegularFile (const juce::File& file, int* errorNumber = nullptr);

        // The whole of the regular file at the path, at most maxBytes of it: false, with bytes
        // empty, when the file cannot be opened as openRegularFile opens it (errorNumber as
        // there), is larger (errorNumber EFBIG), or cannot be read to its end.
        static bool loadRegularFile (const juce::File& file, juce::MemoryBlock& bytes, size_t maxBytes,
                                     int* errorNumber = nullptr);

        // A second handle on the same open file (its own descriptor); not open when none can be had.
        FileHandle duplicate() const;

        // Writes all of the bytes at the file's position; false when any of them could not be.
        // A write past the process's file-size limit fails here (EFBIG) instead of ending the
        // process: the signal the system sends for it is held back on this thread during the
        // call and taken away before the call returns.
        bool writeAll (const void* data, size_t numBytes) const;

        // As writeAll, at the given offset in the file; the file's position is left alone.
        bool writeAllAt (const void* data, size_t numBytes, juce::int64 offset) const;

        // Reads up to numBytes at the given offset (the file's position is left alone), reading on
        // through short counts, which a FUSE or network mount may give for a regular file, until
        // the count is read, the file ends, or a read fails. The number of bytes read; -1 when a
        // read failed (errorNumber then holds the system's error, and the bytes read before it are
        // in data all the same, their count in bytesBeforeError when asked for).
        juce::int64 readAt (void* data, size_t numBytes, juce::int64 offset, int* errorNumber = nullptr,
                            size_t* bytesBeforeError = nullptr) const;

        // How the platform layer reads a file's bytes at an offset, as pread does: the count read
        // (it may be fewer than asked for), 0 at the end, or -1 with errno set. The system's own
        // unless a test puts another in place.
        using ReadFunction = ssize_t (*) (int descriptor, void* data, size_t numBytes, off_t offset);
        // Puts readWith in place (nullptr: the system's own again); the function before.
        static ReadFunction setReadFunction (ReadFunction readWith);

        // Asks the system to start writing the file's changed bytes in [from, from + length) to the
        // disk and returns without waiting for them, so that a flush later has little left to
        // wait for. Works through a handle opened for reading too. Only a hint: false when it
        // could not be given, which changes nothing else.
        bool startWriteback (juce::int64 from, juce::int64 length) const;

        // The open file's size; -1 when it cannot be read.
        juce::int64 getSize() const;

        // Where the bytes written to the open file end: its size, less the hole it ends in (a
        // stretch no write reached, as a file grown past its end with truncate, or space set
        // aside for it, leaves, read as zeros without the disk being read). Found with a few
        // look-ups, never by reading the file: a file of 100 GB that holds a few kilobytes says
        // so at once. The size when the file system does not tell holes apart; -1 when the size
        // cannot be read.
        juce::int64 getEndOfData() const;

        // The same for a stream made by createInputStream; any other stream's length.
        static juce::int64 getEndOfData (juce::InputStream& stream);

        // The error (the system's errno) of the first read that failed on a stream made by
        // createInputStream, asked through the stream or a view of it (StreamView); 0 when none
        // has, and for any other stream. Such a stream reads on through short counts (as readAt
        // does): a read answers fewer bytes than asked for only at the end of the file or when it
        // fails. It never answers below 0: a read that fails answers the bytes read before the
        // failure (0 when none), and every later read answers 0, as the end of the file does.
        static int getReadError (juce::InputStream& stream);

        // A stream over the open file's content from its start (its own position, so the handle
        // is not moved); null when the handle is not open.
        std::unique_ptr<juce::InputStream> createInputStream() const;

        // The same, owning the handle: the file is closed with the stream.
        static std::unique_ptr<juce::InputStream> createInputStream (FileHandle handle);

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (FileHandle)
    };
}
