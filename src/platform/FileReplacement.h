#pragma once
#include "platform/ContentDigest.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// The one way the program writes a file it keeps (a take, a mix, project.json, the settings, the
// list of plug-ins...). The new content goes into a temporary file beside the target, every
// write checked to its last byte (a full disk or the file-size limit reached part way fails it,
// as juce::FileOutputStream does not notice in its last buffered bytes), and only a temporary
// file that holds every byte written, synced to the disk, takes the target's place, by a rename,
// after which the folder is synced (only then does the new name stand after a power cut).
// Until then the target stays as it was, byte for byte; a replacement dropped before it is done
// takes its temporary file away.
//
// The temporary file has no name while it is written (where the file system allows that; it
// then vanishes with the process should the process end) and is named only once it is finished,
// ".<target>.vazidodu-<16 random lowercase hex digits>.tmp": a name no person gives a file, and
// the only one the clean-up of leftovers ever takes. From its making until the replacement is
// gone the file is locked (flock), so that another process can tell a temporary file still in
// use from a leftover (where the folder's file system may not show it every writer's locks, a
// network mount, the clean-up takes nothing: see removeLeftovers).
//
// The digest of the new file's bytes is taken as they are written (ContentDigest): a change of
// many files names each new file by it (ReplacementSet).
//
// A new file gets the permissions other programs' new files get (0666 less the user's umask, or
// what the folder's default ACL gives); a file that replaces another takes the permissions and the
// group (where the system allows) of the file it replaces. A file whose permissions refuse this
// process a write is write-protected: it is not replaced. A symbolic link at the target's name is
// replaced like a file, never written through.
// A file system that cannot sync (EINVAL or ENOTSUP from the sync) is written as well as it can
// be; any other failed sync fails the replacement.
namespace platform
{
    class FileReplacement
    {
    public:
        // Why a replacement failed: the file at the target's name is write-protected, or
        // anything else (a full disk, the file-size limit, a folder in the target's place...).
        enum class Failure { none, writeProtected, other };

        explicit FileReplacement (const juce::File& target);
        ~FileReplacement();

        // False when the target's folder could not be opened, the temporary file not made, or
        // the target's name holds a write-protected file; false too once the target is replaced.
        bool isOpen() const noexcept;

        // A seekable stream over the temporary file, writing through a buffer of bufferBytes
        // (writes as large go straight to the file). Its write, setPosition and flush answer
        // false once any byte failed to reach the file, and the replacement fails with them.
        // Null when not open. A writer may own it (juce::AudioFormatWriter does); it must be gone
        // before finish().
        std::unique_ptr<juce::OutputStream> createStream (size_t bufferBytes = 65536);

        // Checks that every byte written is in the temporary file (no write failed, and the
        // file is as long as the furthest byte written), syncs it to the disk and names it
        // beside the target. The target is not touched. False when a stream made here still lives.
        bool finish();

        // The bytes as the temporary file's whole content, then finish(): true when they are all
        // in it, synced. Nothing may have been written before.
        bool writeAndFinish (const void* data, size_t numBytes);

        // True when finish() has succeeded and a rename can put the file in the target's place
        // (no folder stands at its name).
        bool canReplaceTarget() const;

        // Whether the folder is synced after the rename: at once, or by the caller once every
        // file of a change made of many is in place (see ReplacementSet).
        enum class FolderSync { now, byCaller };

        // Puts the finished temporary file in the target's place, then syncs the folder (unless
        // the caller does that); false before finish() has succeeded, when the rename fails (the
        // target stays as it was then), or when the folder cannot be synced (the target holds the
        // new content then, but it is not known to stay so).
        bool replaceTarget (FolderSync folderSync = FolderSync::now);

        // finish(), then replaceTarget(): true when the target holds the new content.
        bool commit();

        // Syncs the folder the target is in (as opened when the replacement was made).
        bool syncFolder();

        // Why the replacement failed (none while nothing failed).
        Failure getFailure() const noexcept;

        // The system's error number of the step that failed (ENOSPC, EFBIG, EROFS, EACCES...);
        // 0 while nothing failed, for a write-protected file, and when the system gave none.
        int getErrorNumber() const noexcept;

        // Syncs the folder at the path; true when done, or when its file system cannot sync.
        static bool syncFolder (const juce::File& folder);

        // What tells one file from another by its bytes, wherever it is: on this machine and
        // on any other that shares the folder, after the folder's file system is mounted again,
        // in a copy of the folder. Its size and the digest of its bytes (ContentDigest).
        struct Identity
        {
            juce::int64 size = -1;   // -1: no file
            ContentDigest::Value digest;

            bool isFile() const noexcept { return size >= 0; }
            bool operator== (const Identity& o) const noexcept { return size == o.size && digest == o.digest; }
            bool operator!= (const Identity& o) const noexcept { return ! operator== (o); }
        };

        // The temporary file's identity once finished (no file before), taken while it was
        // written: its bytes are not read again for it (but for those written out of order).
        Identity getIdentity() const;

        // What tells one file from another at its name within one run, on one mount: its device,
        // inode, size and last change in nanoseconds (a file written anew, replaced or restored
        // differs in one of them). It proves nothing after a remount or in a copy (use Identity
        // there); where it does not match, a file is taken for another one.
        struct Stamp
        {
            juce::int64 size = -1;   // -1: no regular file
            juce::uint64 device = 0, inode = 0;
            juce::int64 modifiedNs = 0;

            bool isFile() const noexcept { return size >= 0; }
            bool operator== (const Stamp& o) const noexcept
            {
                return size == o.size && device == o.device && inode == o.inode && modifiedNs == o.modifiedNs;
            }
            bool operator!= (const Stamp& o) const noexcept { return ! operator== (o); }
        };

        // The written file's stamp once finished (at its temporary name or, once replaced, at
        // the target's); no file before.
        Stamp getStamp() const;

        // The stamp of the regular file at name in the open folder (a link is not followed); no
        // file for anything else.
        static Stamp stampAt (int folderDescriptor, const std::string& name);

        // True once finished while the temporary file still stands at its name and is the very
        // file this replacement wrote (nobody took it away or put another in its place).
        bool isTemporaryFileInPlace() const;

        // A fresh name in the form of the temporary files for the target's name (bytes); empty
        // when no random digits can be had.
        static std::string newTemporaryName (const std::string& target);

        // True when a regular file stands at name in the open folder whose permissions refuse
        // this process a write (the bits that apply to it, whatever a superuser may do).
        static bool isWriteProtectedAt (int folderDescriptor, const std::string& name);

        // Removes the temporary files that replacements of the named targets left in the folder
        // (a program ended while it saved), and only what is known to be abandoned: a regular
        // file whose name has exactly the form above for one of them, in a folder whose file
        // system shows every writer's locks here (a local one: see LockReach.h; on a network
        // mount nothing is taken), that no process holds locked, and that was last changed
        // (ctime) before this run began and at least leftoverAgeNs ago. Anything else stays, a
        // file still being written by another process or another machine among it. The names
        // removed.
        static juce::StringArray removeLeftovers (const juce::File& folder, const juce::StringArray& targetNames);

        // How long ago a temporary file must last have changed for the clean-up to take it: an
        // hour. A replacement's file changes with each of its writes and is named once whole; its
        // save renames it once the save's other files are whole too, which takes minutes at the
        // most (a long tape of ten tracks, its mix and its stems on a slow stick). A file left
        // alone for an hour is no save's in progress, even one made by another computer through a
        // share of this machine's disk (whose locks do not reach here) or whose clock is some
        // minutes apart, while a save cut short is still cleared away at the next day's work.
        static constexpr juce::int64 leftoverAgeNs = (juce::int64) 3600 * 1000000000;

        // True when the entry's name (its bytes) is the form a replacement of the target gives
        // its temporary file.
        static bool isTemporaryNameOf (const std::string& entry, const juce::String& target);

        // True when the entry's name has that form for some target.
        static bool isTemporaryName (const std::string& entry);

        // The moment this run began, in nanoseconds since 1970 (the clean-up leaves what changed
        // after it). A test stands for a later run by moving it.
        static juce::int64 getRunStartNs() noexcept;
        static void setRunStartNs (juce::int64 ns) noexcept;

        // What the clean-up takes for now, in nanoseconds since 1970: the clock, unless a test
        // stands for a later moment with it (0: the clock again).
        static void setSweepTimeNs (juce::int64 ns) noexcept;

        // Syncs the file's data (isFolder false) or the folder's entries (isFolder true) open on
        // the descriptor, as every replacement does; true when done, or when its file system
        // cannot sync.
        static bool syncDescriptor (int descriptor, bool isFolder);

        // Leaves the temporary file on disk when the replacement goes (a change that names it in
        // its journal is completed with it later; see ReplacementSet).
        void keepTemporaryFile() noexcept;

        // How a file's data (isFolder false) or a folder's entries (isFolder true) are synced to
        // the disk: 0, or the error number. The system's own unless a test puts another in place.
        using SyncFunction = int (*) (int descriptor, bool isFolder);
        // Puts syncWith in place (nullptr: the system's own again); the function before.
        static SyncFunction setSyncFunction (SyncFunction syncWith);

        const juce::File& getTarget() const noexcept { return target; }

        // The temporary file's path once it is named (after finish()), until it takes the
        // target's place; empty otherwise.
        juce::File getTemporaryFile() const;

    private:
        struct Sink;
        class Stream;

        juce::File target;
        std::shared_ptr<Sink> sink;

        JUCE_DECLARE_NON_COPYABLE (FileReplacement)
    };

    // The bytes as the file's whole new content, written as FileReplacement writes them; true
    // when the file now holds them.
    bool replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

    // The text, as UTF-8 without a terminating zero, as the file's whole new content.
    bool replaceFileText (const juce::File& target, const juce::String& text);
}
