#include "platform/LockReach.h"

#include "platform/FileHandle.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace platform
{
    namespace
    {
        constexpr std::uint32_t fuseType = 0x65735546;

        // File systems of this machine's own disks and memory. Overlay counts: what it writes
        // goes to its upper folder, which the kernel does not allow on a network mount.
        constexpr std::uint32_t localTypes[] {
            0xEF53,       // ext2, ext3, ext4
            0x58465342,   // xfs
            0x9123683E,   // btrfs
            0x01021994,   // tmpfs
            0x858458f6,   // ramfs
            0xF2F52010,   // f2fs
            0x3153464a,   // jfs
            0x52654973,   // reiserfs
            0x3434,       // nilfs2
            0x2fc12fc1,   // zfs
            0xca451a4e,   // bcachefs
            0x4d44,       // vfat, msdos
            0x2011BAB0,   // exfat
            0x5346544e,   // ntfs
            0x7366746e,   // ntfs3
            0x4244,       // hfs
            0x482b,       // hfsplus
            0x15013346,   // udf
            0x794c7630,   // overlay
        };

        // FUSE file systems whose every writer is a process of this machine: any on a block
        // device ("fuseblk": exfat-fuse and ntfs-3g on a stick), and those that serve a disk
        // image from this machine.
        constexpr std::string_view localFuseTypes[] { "fuseblk", "fuse.exfat", "fuse.fusefat" };

        // The whole of /proc/self/mountinfo (its size is not known before it is read: a
        // generated file), up to a bound far past any real machine's.
        std::string readMountInfo()
        {
            constexpr size_t mostBytes = 16 << 20;
            std::string text;
            const FileHandle file (::open ("/proc/self/mountinfo", O_RDONLY | O_NOCTTY | O_CLOEXEC));
            if (! file.isOpen())
                return {};
            std::vector<char> block (65536);
            while (text.size() < mostBytes)
            {
                const auto got = ::read (file.get(), block.data(), block.size());
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return {};
                if (got == 0)
                    return text;
                text.append (block.data(), (size_t) got);
            }
            return {};
        }

        bool systemDecision (int folderDescriptor)
        {
            struct statfs fs {};
            if (::fstatfs (folderDescriptor, &fs) != 0)
                return false;
            const auto type = (std::uint32_t) fs.f_type;
            if (type != fuseType)
                return isLocalFileSystem ((long) type, {});
            struct stat st {};
            if (::fstat (folderDescriptor, &st) != 0)
                return false;
            return isLocalFileSystem ((long) type, mountTypeIn (readMountInfo(), major (st.st_dev), minor (st.st_dev)));
        }

        std::atomic<LockReachFunction> decision { nullptr };
    }

    bool locksReachEveryWriter (int folderDescriptor)
    {
        if (folderDescriptor < 0)
            return false;
        const auto f = decision.load();
        return f != nullptr ? f (folderDescriptor) : systemDecision (folderDescriptor);
    }

    bool isLocalFileSystem (long fileSystemType, std::string_view mountType)
    {
        const auto type = (std::uint32_t) fileSystemType;
        if (type == fuseType)
        {
            for (const auto local : localFuseTypes)
                if (mountType == local)
                    return true;
            return false;
        }
        for (const auto local : localTypes)
            if (type == local)
                return true;
        return false;
    }

    std::string mountTypeIn (std::string_view mountInfo, unsigned int major, unsigned int minor)
    {
        // A line: id, parent id, major:minor, root, mount point, options, optional fields, "-",
        // the type, the source, the super block's options; fields apart by one space (a space in
        // a path is written as \040).
        const auto device = std::to_string (major) + ":" + std::to_string (minor);
        std::string found;
        while (! mountInfo.empty())
        {
            const auto end = mountInfo.find ('\n');
            auto line = mountInfo.substr (0, end);
            mountInfo.remove_prefix (end == std::string_view::npos ? mountInfo.size() : end + 1);

            std::vector<std::string_view> fields;
            while (! line.empty())
            {
                const auto space = line.find (' ');
                fields.push_back (line.substr (0, space));
                line.remove_prefix (space == std::string_view::npos ? line.size() : space + 1);
            }
            if (fields.size() < 10 || fields[2] != device)
                continue;
            size_t dash = 6;
            while (dash < fields.size() && fields[dash] != "-")
                ++dash;
            if (dash + 1 >= fields.size() || fields[dash + 1].empty())
                return {};
            const std::string type (fields[dash + 1]);
            if (! found.empty() && found != type)
                return {};
            found = type;
        }
        return found;
    }

    LockReachFunction setLockReachFunction (LockReachFunction decideWith)
    {
        return decision.exchange (decideWith);
    }
}
