/*
 * Injects read faults into one file by swapping the read function that platform::FileHandle calls
 * for faultyRead, which picks the file out by device and inode and shapes each pread by the chosen
 * fault. The settings live in file-scope atomics shared by all threads; one ScopedReadFaults at a
 * time sets them, and its destructor puts back the function it replaced. Reads of other files go
 * straight to pread.
 */
#include "support/ReadFaults.h"

#include "platform/FileHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vzdtest
{
    namespace
    {
        // Device and inode pick out the file through every path and descriptor that reach it.
        std::atomic<dev_t> faultyDevice { 0 };
        std::atomic<ino_t> faultyInode { 0 };
        std::atomic<ReadFault> currentFault { ReadFault::none };
        std::atomic<juce::int64> faultAt { 0 };
        std::atomic<juce::int64> given { 0 };   // bytes given in all (ReadFault::dropped)
        platform::FileHandle::ReadFunction before = nullptr;

        bool isFaultyFile (int fd)
        {
            struct stat st {};
            return ::fstat (fd, &st) == 0 && st.st_dev == faultyDevice.load() && st.st_ino == faultyInode.load();
        }

        ssize_t faultyRead (int fd, void* data, size_t numBytes, off_t offset)
        {
            if (! isFaultyFile (fd))
                return ::pread (fd, data, numBytes, offset);

            const auto at = faultAt.load();
            switch (currentFault.load())
            {
                case ReadFault::none:
                    break;
                case ReadFault::shortCounts:
                    numBytes = std::min (numBytes, (size_t) 1000);
                    break;
                case ReadFault::oneByte:
                    numBytes = std::min (numBytes, (size_t) 1);
                    break;
                case ReadFault::badStretch:
                    // With at = 4096, a read of 200 bytes at offset 4000 returns 96, and the next
                    // one, at 4096, fails with EIO.
                    if (offset >= at)
                    {
                        errno = EIO;
                        return -1;
                    }
                    numBytes = (size_t) std::min ((juce::int64) numBytes, at - (juce::int64) offset);
                    break;
                case ReadFault::dropped:
                {
                    // One budget covers every read of the file since construction, whatever the
                    // offsets: with at = 100, reads of 60 and 60 return 60 then 40, and a third
                    // fails with ENOTCONN.
                    const auto left = at - given.load();
                    if (left <= 0)
                    {
                        errno = ENOTCONN;
                        return -1;
                    }
                    numBytes = (size_t) std::min ((juce::int64) numBytes, left);
                    const auto n = ::pread (fd, data, numBytes, offset);
                    if (n > 0)
                        given += (juce::int64) n;
                    return n;
                }
            }
            return ::pread (fd, data, numBytes, offset);
        }
    }

    ScopedReadFaults::ScopedReadFaults (const juce::File& file, ReadFault fault, juce::int64 at)
    {
        struct stat st {};
        // When the file cannot be stat'ed nothing is installed and active is not set, so reads are
        // untouched.
        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return;
        faultyDevice = st.st_dev;
        faultyInode = st.st_ino;
        currentFault = fault;
        faultAt = at;
        given = 0;
        // The settings are stored before the function is swapped in, so the first faulty read
        // already sees them.
        before = platform::FileHandle::setReadFunction (faultyRead);
        jassert (before != faultyRead);   // one at a time
        active = true;
    }

    ScopedReadFaults::~ScopedReadFaults()
    {
        if (active)
            platform::FileHandle::setReadFunction (before);
    }

    const char* toString (ReadFault fault)
    {
        switch (fault)
        {
            case ReadFault::none:        return "whole reads";
            case ReadFault::shortCounts: return "short reads";
            case ReadFault::oneByte:     return "one-byte reads";
            case ReadFault::badStretch:  return "bytes, then EIO";
            case ReadFault::dropped:     return "a dropped mount";
        }
        return "?";
    }
}
