#pragma once
// Timing helpers shared by the benchmarks.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace benchtiming
{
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
}
