#pragma once
#include <cstddef>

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
    // ratio: the input's rate / the output's. Throws std::bad_alloc when it cannot be set up.
    explicit Resampler (double ratio);
    ~Resampler();

    Resampler (const Resampler&) = delete;
    Resampler& operator= (const Resampler&) = delete;

    // Takes up to inCount samples from in and writes up to outCount samples to out, saying how
    // many it took (used) and wrote (made); it may take input without writing any yet. With in
    // null the input has ended: what the resampler still holds comes out, and once it has all
    // come out a call makes nothing. Throws std::bad_alloc when the memory it needs cannot be had.
    void process (const float* in, size_t inCount, size_t& used, float* out, size_t outCount, size_t& made);

    // Resamples a whole signal of count samples into outCount samples of out, in one go; what
    // the signal does not cover is silence. Throws std::bad_alloc as process does.
    static void resample (double ratio, const float* in, size_t count, float* out, size_t outCount);

private:
    soxr* state = nullptr;
};
