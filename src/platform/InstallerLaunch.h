#pragma once
#include <juce_core/juce_core.h>

// Starting a downloaded installer: the file itself is executed with its parameters as separate
// arguments (no shell reads the path or the parameters), in a session of its own, its standard
// streams on /dev/null and none of our other descriptors open in it, so that it outlives the
// program that started it.
namespace platform
{
    // Makes the file executable for its owner and starts it. True once it has been executed;
    // false (nothing started) for anything but an existing regular file given by an absolute
    // path, or when the system refuses to run it.
    bool startInstaller (const juce::File& installer, const juce::StringArray& parameters);
}
