#include "platform/FileTimes.h"

#include "platform/FolderListing.h"

#include <sys/stat.h>
#include <time.h>

namespace platform
{
    juce::int64 fileClockNowMs()
    {
        // The kernel stamps files from its coarse clock, which may lag the precise one by a tick.
        timespec now {};
        if (clock_gettime (CLOCK_REALTIME_COARSE, &now) != 0)
            return juce::Time::currentTimeMillis();
        return (juce::int64) now.tv_sec * 1000 + (juce::int64) (now.tv_nsec / 1000000);
    }

    juce::int64 lastModifiedMs (const juce::File& file)
    {
        struct stat info {};
        if (file.getFullPathName().isEmpty() || stat (nativePath (file).c_str(), &info) != 0)
            return 0;
        return (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) (info.st_mtim.tv_nsec / 1000000);
    }
}
