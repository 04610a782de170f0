#pragma once
#include <juce_core/juce_core.h>

// File times at the precision the file system keeps them, and the clock it stamps them with.
// (JUCE reads file times on Linux in whole seconds, so a file written in the same second as an
// earlier moment would seem older than that moment.)
namespace platform
{
    // Now, in milliseconds since 1970, on the clock that stamps written files: a file written
    // after this call never carries an earlier time.
    juce::int64 fileClockNowMs();

    // When the file was last written, in milliseconds since 1970; 0 when it cannot be read.
    juce::int64 lastModifiedMs (const juce::File&);
}
