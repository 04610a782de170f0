/*
 * Builds a disk image with command-line tools, each run to its end by runCommand, mounts it, and
 * unmounts it in the destructor. The constructor keeps the first failing step as a message, and an
 * empty message also requires the folder to sit on a different device from its parent. For exFAT a
 * loop device is attached first; its path, kept in loopDevice, is what the destructor detaches.
 */
#include "support/MountedImage.h"

#include <sys/stat.h>

namespace vzdtest
{
    namespace
    {
        // Runs the command to its end (a minute at most): true when it ended with status 0; what
        // it wrote in output. (A FUSE driver's daemon lets go of the output as it starts.)
        bool runCommand (const juce::StringArray& args, juce::String& output)
        {
            juce::ChildProcess p;
            if (! p.start (args))
            {
                output = args[0] + " did not start";
                return false;
            }
            output = p.readAllProcessOutput().trim();
            // On timeout the process is killed, and output is replaced by the reason.
            if (! p.waitForProcessToFinish (60000))
            {
                p.kill();
                output = args[0] + " did not end";
                return false;
            }
            return p.getExitCode() == 0;
        }

        bool isMountPoint (const juce::File& folder)
        {
            struct stat own {}, parent {};
            // A mount point's stat reports the mounted file system's device, unlike its parent's;
            // a failed stat of either counts as not mounted.
            return ::stat (folder.getFullPathName().toRawUTF8(), &own) == 0
                && ::stat (folder.getParentDirectory().getFullPathName().toRawUTF8(), &parent) == 0
                && own.st_dev != parent.st_dev;
        }
    }

    MountedImage::MountedImage (Kind kind, int megabytes)
        : image (place / "stick.img"), mountPoint (place / "stick")
    {
        problem = mount (kind, megabytes);
        if (problem.isEmpty() && ! isMountPoint (mountPoint))
            problem = "nothing is mounted at " + mountPoint.getFullPathName();
    }

    juce::String MountedImage::mount (Kind kind, int megabytes)
    {
        juce::String output;
        // truncate sets the image's length in megabytes: 8 gives the size argument "8M".
        if (! image.create() || ! mountPoint.createDirectory()
            || ! runCommand ({ "truncate", "-s", juce::String (megabytes) + "M", image.getFullPathName() }, output))
            return "no image file: " + output;
        if (! runCommand ({ kind == Kind::fat ? "mkfs.vfat" : "mkfs.exfat", image.getFullPathName() }, output))
            return "the file system was not made: " + output;

        // the FUSE driver forks into the background only once the file system is mounted
        if (kind == Kind::fat)
            return runCommand ({ "fusefat", "-o", "rw+", image.getFullPathName(), mountPoint.getFullPathName() }, output)
                       ? juce::String() : "fusefat did not mount it: " + output;

        if (! runCommand ({ "losetup", "-f", "--show", image.getFullPathName() }, output))
            return "no loop device: " + output;
        // losetup --show prints the device it attached; keeping it here lets the destructor detach
        // it even when the mount below fails.
        loopDevice = output;
        return runCommand ({ "mount.exfat-fuse", loopDevice, mountPoint.getFullPathName() }, output)
                   ? juce::String() : "exfat-fuse did not mount it: " + output;
    }

    MountedImage::~MountedImage()
    {
        juce::String output;
        // The lazy unmount is tried only after a plain one fails, and its own result is not
        // checked.
        if (isMountPoint (mountPoint) && ! runCommand ({ "umount", mountPoint.getFullPathName() }, output))
            runCommand ({ "umount", "-l", mountPoint.getFullPathName() }, output);   // (a file still open)
        // loopDevice is set only on the exFAT path, after losetup succeeded.
        if (loopDevice.isNotEmpty())
            runCommand ({ "losetup", "-d", loopDevice }, output);
    }
}
