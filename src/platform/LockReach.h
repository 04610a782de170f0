#pragma once
#include <string>
#include <string_view>

// Whether a lock (flock) taken on a file in a folder is seen by every process that may write that
// file. On a file system of this machine's own disks (ext4, tmpfs, an exFAT stick through the
// kernel or through FUSE on the block device...) every writer is a process of this machine, and
// the kernel shows each of them every lock. On a network mount (NFS, SMB/CIFS, sshfs, 9p, Ceph...)
// another computer may write the same file, and where its locks are kept on each machine alone
// (NFS mounted "nolock" or "local_lock", sshfs, CIFS "nobrl") a file that nobody here holds locked
// may be one that the other computer is writing right now. A file system not known to be local is
// taken for one whose locks are not shared.
namespace platform
{
    // True when the folder open on the descriptor lies on a file system whose locks every process
    // that can reach it sees (a local one); false for any other, and when it cannot be told.
    bool locksReachEveryWriter (int folderDescriptor);

    // The decision itself: the file system's type as statfs gives it (f_type), and for FUSE
    // (0x65735546) the type the mount shows in /proc/self/mountinfo ("fuseblk", "fuse.sshfs"...).
    bool isLocalFileSystem (long fileSystemType, std::string_view mountType);

    // The type /proc/self/mountinfo's text gives the mount of the device major:minor; empty when
    // no line names that device, or its lines give it different types.
    std::string mountTypeIn (std::string_view mountInfo, unsigned int major, unsigned int minor);

    // How locksReachEveryWriter decides: the system's way unless a test puts another in place
    // (to stand for a mount whose locks are not shared); nullptr puts the system's way back. The
    // function before.
    using LockReachFunction = bool (*) (int folderDescriptor);
    LockReachFunction setLockReachFunction (LockReachFunction decideWith);
}
