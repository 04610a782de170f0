#pragma once
#include <juce_core/juce_core.h>

#include <functional>

namespace vzdtest
{
    // Runs work on a thread of its own on which every read of a file (pread) that would reach past
    // its first `from` bytes fails with EIO, as a read of a bad stretch fails on a failing disk, a
    // pulled stick or a dropped network mount: the system itself refuses it (a filter on the
    // thread's calls), so the program meets the failure where it would meet a real one. For files
    // of less than 2 GiB. False when the system would not take the filter (work did not run).
    bool runWithReadsFailingPast (juce::int64 from, const std::function<void()>& work);

    // The same, with every plain read (read, not pread) failing with EIO instead: what the
    // platform layer reads (pread) is read, and a second reading of a file through anything else
    // (JUCE's FileInputStream) fails, as it does once a mount drops after the first.
    bool runWithPlainReadsFailing (const std::function<void()>& work);
}
