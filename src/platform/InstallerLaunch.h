#pragma once
#include "platform/FileHandle.h"

#include <juce_core/juce_core.h>

#include <functional>

// Starting a downloaded installer. What starts is a sealed copy of the downloaded file: its bytes
// copied into a file in memory that has no name in any folder and that nobody can change once it
// is made (not the owner of the downloaded file, not this program). The copy is what is checked,
// so the bytes that were checked are the bytes that run, whatever is written to the downloaded
// file, or put at its name, afterwards; the downloaded file itself is neither changed nor run.
// The copy starts with its parameters as separate arguments (no shell reads the path or the
// parameters), in a session of its own, its standard streams on /dev/null and none of our other
// descriptors open in it, so that it outlives the program that started it.
namespace platform
{
    // A copy of the open regular file's content, from its start to its end as it is read but
    // no further than maxBytes, in memory of this process's own, sealed against writing, growing
    // and shrinking (and against taking those seals away). The file is read and the copy written
    // a piece at a time; shouldStop, when given, is asked between pieces. Not open when the file
    // is not an open regular file, cannot be read, the copy cannot be made (the memory is short,
    // the process may not write that much, or the system allows no executable file in memory),
    // or shouldStop said so.
    FileHandle makeSealedCopy (const FileHandle& file, juce::int64 maxBytes,
                               const std::function<bool()>& shouldStop = {});

    // Starts a sealed copy (makeSealedCopy); shownPath is the name the installer gets as its own
    // (its first argument). True once it has been executed; false (nothing started) for anything
    // but a sealed copy, a file on disk included, or when the system refuses to run it.
    bool startInstaller (const FileHandle& sealedCopy, const juce::String& shownPath,
                         const juce::StringArray& parameters);
}
