#pragma once
#include <juce_core/juce_core.h>

namespace vzdtest
{
    // How the reads of one file answer while a ScopedReadFaults lives.
    enum class ReadFault
    {
        none,          // as the system answers
        shortCounts,   // at most 1000 bytes a call, as a FUSE or network mount may answer
        oneByte,       // one byte a call
        badStretch,    // as a failing disk with a bad stretch from byte `at` on: a read that
                       // reaches into it gives the bytes before it, a read from there on fails
                       // with EIO
        dropped        // as a network mount that drops: `at` bytes in all are given, then every
                       // read fails with ENOTCONN, wherever it reads
    };

    // Puts a read function in the platform layer's place (platform::FileHandle::setReadFunction)
    // that answers the reads of the file (by its device and inode, whichever path and descriptor
    // reach it) with the fault, and every other file's as the system does. The function before
    // comes back with the object. One at a time.
    class ScopedReadFaults
    {
    public:
        ScopedReadFaults (const juce::File& file, ReadFault fault, juce::int64 at = 0);
        ~ScopedReadFaults();

        // Whether the file was found (its device and inode read): false, and nothing changes,
        // when it was not.
        bool isActive() const noexcept { return active; }

    private:
        bool active = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedReadFaults)
    };

    const char* toString (ReadFault fault);
}
