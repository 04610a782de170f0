#pragma once
// Stands for a later run of the program while it lives: the clean-up of temporary files
// (platform::FileReplacement::removeLeftovers) takes what was changed before this object was made
// as left by an earlier run, as a program started afterwards would. The later run comes once the
// age the clean-up waits for (FileReplacement::leftoverAgeNs) has passed for those files, or, for
// Comes::atOnce, right after them, when the clean-up must still leave them.
#include "platform/FileReplacement.h"

#include <ctime>
#include <sched.h>

namespace vzdtest
{
    class LaterRun
    {
    public:
        enum class Comes { afterTheirAge, atOnce };

        explicit LaterRun (Comes when = Comes::afterTheirAge) : before (platform::FileReplacement::getRunStartNs())
        {
            // A file's times come from the file system's clock, which may run a tick behind the
            // precise one: the new start is one that clock reaches after every change made so far.
            const auto madeBefore = now (CLOCK_REALTIME);
            while (now (CLOCK_REALTIME_COARSE) <= madeBefore)
                ::sched_yield();
            const auto start = now (CLOCK_REALTIME_COARSE);
            platform::FileReplacement::setRunStartNs (start);
            if (when == Comes::afterTheirAge)
                platform::FileReplacement::setSweepTimeNs (start + platform::FileReplacement::leftoverAgeNs);
        }

        ~LaterRun()
        {
            platform::FileReplacement::setRunStartNs (before);
            platform::FileReplacement::setSweepTimeNs (0);
        }

    private:
        static juce::int64 now (clockid_t clock)
        {
            struct timespec t {};
            ::clock_gettime (clock, &t);
            return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec;
        }

        const juce::int64 before;

        JUCE_DECLARE_NON_COPYABLE (LaterRun)
    };
}
