#pragma once
// Timing helpers shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace benchtiming
{
    // Seconds on the steady clock.
    inline double nowSeconds()
    {
        using namespace std::chrono;
        return duration<double> (steady_clock::now().time_since_epoch()).count();
    }

    // The middle value (0 for none).
    inline double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    // Median microseconds of `runs` timed calls of work, after three untimed warm-up calls;
    // before runs ahead of every call, outside the timing.
    inline double medianUs (int runs, const std::function<void()>& before, const std::function<void()>& work)
    {
        std::vector<double> times;
        for (int i = 0; i < runs + 3; ++i)
        {
            before();
            const auto t0 = std::chrono::steady_clock::now();
            work();
            const auto t1 = std::chrono::steady_clock::now();
            if (i >= 3)
                times.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        }
        return median (std::move (times));
    }

    // Times `runs` calls of step (after five untimed ones; step gets the call's number) and prints
    // the median and the 99th percentile in microseconds and as a share of budgetUs.
    inline void measure (const char* label, int runs, double budgetUs, const std::function<void (int)>& step,
                         int labelWidth = 48)
    {
        std::vector<double> times;
        for (int i = 0; i < runs + 5; ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            step (i);
            const auto t1 = std::chrono::steady_clock::now();
            if (i >= 5)
                times.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        }
        std::sort (times.begin(), times.end());
        const double median = times[times.size() / 2], p99 = times[(size_t) (times.size() * 0.99)];
        std::printf ("%-*s median %9.1f us (%5.1f %%)   p99 %9.1f us (%5.1f %%)\n", labelWidth, label,
                     median, 100.0 * median / budgetUs, p99, 100.0 * p99 / budgetUs);
    }
}
