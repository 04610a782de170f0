#pragma once
#include "support/TestSupport.h"

#include <juce_core/juce_core.h>

namespace vzdtest
{
    // A small FAT or exFAT file system in an image file, mounted through its FUSE driver
    // (fusefat on the image itself; exfat-fuse on a loop device made for it) at a fresh folder
    // for as long as the object lives: unmounted, the loop device let go and the image deleted
    // when it goes. Tests reach a removable stick's file system this way.
    class MountedImage
    {
    public:
        enum class Kind { fat, exfat };

        explicit MountedImage (Kind kind, int megabytes = 8);
        ~MountedImage();

        // Empty once mounted; otherwise the step that failed, for the test's message.
        const juce::String& getProblem() const noexcept { return problem; }

        // The mounted file system's top folder.
        juce::File getFolder() const { return mountPoint; }

    private:
        juce::String mount (Kind kind, int megabytes);

        TempDir place;
        juce::File image, mountPoint;
        juce::String loopDevice, problem;

        JUCE_DECLARE_NON_COPYABLE (MountedImage)
    };
}
