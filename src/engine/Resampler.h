#pragma once
#include <cstddef>
#include <stdexcept>

struct soxr;

// One channel of audio taken from one sample rate to another by libsoxr (20-bit precision,
// linear phase), a block at a time: before the audio is taken down to a lower rate, what that
// rate cannot hold (everything at and above its half) is filtered out, so nothing folds back into
// the audible band as an interpolator alone lets it; below nine tenths of that half the level
// stays within 0.01 dB. Up or down, the output starts at the input's first sample (the filter's
// delay is taken off), and the same input gives the same output however it is handed over.
//
// Not for the audio thread: it allocates as it sets up.
class Resampler
{
public:
    // A failure of libsoxr other than a lack of memory, in its own words (what() is ASCII text).
    struct Error : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // ratio: the input's rate / the output's. Throws std::bad_alloc when the memory it needs
    // cannot be had, Error when it cannot be set up for another reason (a ratio it does not take).
    explicit Resampler (double ratio);

    // Whether a ratio can be set up: a number above 0, at most 10000 samples made of one. (libsoxr
    // never returns from a ratio that is no number, nor in practice from one far below any that
    // two audio rates give.)
    static bool takesRatio (double ratio);
    ~Resampler();

    Resampler (const Resampler&) = delete;
    Resampler& operator= (const Resampler&) = delete;

    // Takes up to inCount samples from in and writes up to outCount samples to out, saying how
    // many it took (used) and wrote (made); it may take input without writing any yet. With in
    // null the input has ended: what the resampler still holds comes out, and once it has all
    // come out a call makes nothing. Throws std::bad_alloc when the memory it needs cannot be had,
    // Error when libsoxr fails otherwise.
    void process (const float* in, size_t inCount, size_t& used, float* out, size_t outCount, size_t& made);

    // Resamples a whole signal of count samples into outCount samples of out, in one go; what
    // the signal does not cover is silence. Throws as process does.
    static void resample (double ratio, const float* in, size_t count, float* out, size_t outCount);

private:
    soxr* state = nullptr;
};
