#include "engine/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
    // libsoxr says "malloc failed" when an allocation fails, and names every other failure.
    [[noreturn]] void throwFailure (soxr_error_t error)
    {
        if (std::strcmp (error, "malloc failed") == 0)
            throw std::bad_alloc();
        throw Resampler::Error (error);
    }
}

bool Resampler::takesRatio (double ratio)
{
    return std::isfinite (ratio) && ratio >= 1.0e-4;
}

Resampler::Resampler (double ratio)
{
    if (! takesRatio (ratio))
        throw Error ("resampling ratio out of range");

    // 20-bit precision, linear phase; one thread (a job thread calls it)
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    state = soxr_create (ratio, 1.0, 1, &error, nullptr, &quality, &runtime);
    if (state == nullptr || error != nullptr)
    {
        soxr_delete (state);
        state = nullptr;
        throwFailure (error != nullptr ? error : "malloc failed");
    }
}

Resampler::~Resampler()
{
    soxr_delete (state);
}

void Resampler::process (const float* in, size_t inCount, size_t& used, float* out, size_t outCount, size_t& made)
{
    used = made = 0;
    if (const auto error = soxr_process (state, in, in != nullptr ? inCount : 0, &used, out, outCount, &made))
        throwFailure (error);
}

void Resampler::resample (double ratio, const float* in, size_t count, float* out, size_t outCount)
{
    // handed over a piece at a time: the resampler keeps a copy of what it is handed
    Resampler resampler (ratio);
    size_t done = 0, taken = 0;
    while (done < outCount)
    {
        size_t used = 0, made = 0;
        const bool ended = taken >= count;
        resampler.process (ended ? nullptr : in + taken, std::min (count - taken, (size_t) 65536), used,
                           out + done, outCount - done, made);
        taken += used;
        done += made;
        if (ended && made == 0)
            break;
    }
    std::fill (out + done, out + outCount, 0.0f);
}
