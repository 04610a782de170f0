#pragma once
#include "platform/FileHandle.h"

#include <juce_core/juce_core.h>

// Starting a downloaded installer: the open file itself is executed (the one that was checked,
// whatever has happened to its name since), with its parameters as separate arguments (no shell
// reads the path or the parameters), in a session of its own, its standard streams on /dev/null
// and none of our other descriptors open in it, so that it outlives the program that started it.
namespace platform
{
    // Makes the open file executable for its owner and starts it; shownPath is the name the
    // installer gets as its own (its first argument). True once it has been executed; false
    // (nothing started) for anything but an open regular file, or when the system refuses to
    // run it.
    bool startInstaller (const FileHandle& installer, const juce::String& shownPath,
                         const juce::StringArray& parameters);
}
