// Whether every writer's locks show in a folder: on this machine's own file systems they do, on a
// network mount (and any mount not known to be local) they may not, and the clean-up of leftover
// temporary files then takes nothing there. Real mounts through FUSE (fusefat on a FAT image,
// once as itself and once giving its mount the type sshfs gives its own) show both sides.
#include "platform/FileReplacement.h"
#include "platform/LockReach.h"

#include "support/LaterRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string mountInfo()
    {
        std::string text;
        if (FILE* f = std::fopen ("/proc/self/mountinfo", "r"))
        {
            char block[4096];
            size_t n;
            while ((n = std::fread (block, 1, sizeof (block), f)) > 0)
                text.append (block, n);
            std::fclose (f);
        }
        return text;
    }

    bool isMountPoint (const juce::File& folder)
    {
        return mountInfo().find (" " + folder.getFullPathName().toStdString() + " ") != std::string::npos;
    }

    bool runToEnd (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        return process.start (command, 0) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    }

    // A FAT image mounted through fusefat, the mount's type given (or fusefat's own), while it lives.
    struct FuseFatMount
    {
        explicit FuseFatMount (const juce::String& subtype)
        {
            if (::geteuid() != 0 || ::access ("/dev/fuse", R_OK | W_OK) != 0)
                return;
            const auto image = dir / "fat.img";
            if (! image.create().wasOk() || ::truncate (image.getFullPathName().toRawUTF8(), 16 << 20) != 0
                || ! runToEnd ({ "mkfs.vfat", image.getFullPathName() }) || ! folder.createDirectory())
                return;
            juce::String options = "rw+";
            if (subtype.isNotEmpty())
                options << ",subtype=" << subtype;
            mounted = runToEnd ({ "fusefat", "-o", options, image.getFullPathName(), folder.getFullPathName() })
                   && isMountPoint (folder);
        }

        ~FuseFatMount()
        {
            if (mounted)
                runToEnd ({ "umount", folder.getFullPathName() });
        }

        vzdtest::TempDir dir;
        const juce::File folder = dir / "mounted";
        bool mounted = false;
    };

    bool reachesEveryWriter (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool reaches = platform::locksReachEveryWriter (fd);
        if (fd >= 0)
            ::close (fd);
        return reaches;
    }

    juce::int64 changedNs (const juce::File& file)
    {
        struct stat st {};
        ::stat (file.getFullPathName().toRawUTF8(), &st);
        return (juce::int64) st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    }
}

TEST (LockReach, LocalFileSystemsShowEveryLockAndNetworkOrUnknownOnesDoNot)
{
    constexpr long fuse = 0x65735546;
    struct Case { const char* what; long type; const char* mountType; bool local; };
    const Case cases[] {
        { "ext4", 0xEF53, "", true },
        { "xfs", 0x58465342, "", true },
        { "btrfs", 0x9123683E, "", true },
        { "tmpfs", 0x01021994, "", true },
        { "vfat", 0x4d44, "", true },
        { "exfat", 0x2011BAB0, "", true },
        { "overlay", 0x794c7630, "", true },
        { "nfs", 0x6969, "", false },
        { "smb", 0x517B, "", false },
        { "cifs", 0xFF534D42, "", false },
        { "smb3", 0xFE534D42, "", false },
        { "ceph", 0x00c36400, "", false },
        { "9p", 0x01021997, "", false },
        { "afs", 0x6B414653, "", false },
        { "ocfs2", 0x7461636f, "", false },
        { "unknown", 0x12345678, "", false },
        { "exfat-fuse on a stick", fuse, "fuseblk", true },
        { "exfat-fuse on an image", fuse, "fuse.exfat", true },
        { "fusefat", fuse, "fuse.fusefat", true },
        { "sshfs", fuse, "fuse.sshfs", false },
        { "glusterfs", fuse, "fuse.glusterfs", false },
        { "rclone", fuse, "fuse.rclone", false },
        { "fuse without a type", fuse, "fuse", false },
        { "fuse whose mount is not found", fuse, "", false },
        { "a local name on a network type", 0x6969, "fuseblk", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::isLocalFileSystem (c.type, c.mountType), c.local) << c.what;
}

TEST (LockReach, TheMountTableGivesTheTypeOfTheFoldersDeviceAlone)
{
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:45 / /mnt/remote\\040music rw,nosuid,nodev shared:7 master:2 - fuse.sshfs studio:/tapes rw,user_id=1000\n"
        "41 22 0:46 / /media/STICK rw,nosuid - fuseblk /dev/sdb1 rw,default_permissions\n"
        "42 22 0:46 /sub /media/again rw - fuseblk /dev/sdb1 rw\n"
        "43 22 0:47 / /mnt/a rw - fuse.one a rw\n"
        "44 22 0:47 / /mnt/b rw - fuse.two b rw\n"
        "45 22 0:48 / /mnt/cut rw\n"
        "46 22 0:49 / /mnt/no-type rw -";
    struct Case { unsigned major, minor; const char* type; };
    for (const auto& c : { Case { 8, 1, "ext4" }, Case { 0, 45, "fuse.sshfs" }, Case { 0, 46, "fuseblk" },
                           Case { 0, 47, "" }, Case { 0, 48, "" }, Case { 0, 49, "" }, Case { 0, 4, "" }, Case { 8, 11, "" } })
        EXPECT_EQ (platform::mountTypeIn (table, c.major, c.minor), c.type) << c.major << ":" << c.minor;
    EXPECT_EQ (platform::mountTypeIn ({}, 8, 1), "");
}

// A real folder of the tests' own disk, and two real FUSE mounts: one local, one that shows
// itself as sshfs does. The leftover of a replacement cut short goes from the first and stays on
// the second, however old it is.
TEST (LockReach, TheCleanUpTakesALeftoverOnlyWhereLocksReachEveryWriter)
{
    vzdtest::TempDir local;
    EXPECT_TRUE (reachesEveryWriter (local.dir));
    EXPECT_FALSE (platform::locksReachEveryWriter (-1));

    for (const auto& [subtype, reaches] : { std::pair<const char*, bool> { "", true }, { "sshfs", false } })
    {
        SCOPED_TRACE (*subtype == 0 ? "fusefat" : subtype);
        FuseFatMount mount (subtype);
        if (! mount.mounted)
            GTEST_SKIP() << "no FUSE mount here (needs root, /dev/fuse and fusefat)";
        EXPECT_EQ (reachesEveryWriter (mount.folder), reaches);

        juce::String leftover;
        {
            platform::FileReplacement replacement (mount.folder.getChildFile ("mix.wav"));
            ASSERT_TRUE (replacement.writeAndFinish ("half a mix", 10));
            replacement.keepTemporaryFile();
            leftover = replacement.getTemporaryFile().getFileName();
        }
        const auto file = mount.folder.getChildFile (leftover);
        vzdtest::LaterRun later;
        ASSERT_LT (changedNs (file), platform::FileReplacement::getRunStartNs());   // FAT keeps two seconds' steps, down
        EXPECT_EQ (platform::FileReplacement::removeLeftovers (mount.folder, { "mix.wav" }).joinIntoString (", "),
                   reaches ? leftover : juce::String());
        EXPECT_EQ (file.existsAsFile(), ! reaches);
    }
}
