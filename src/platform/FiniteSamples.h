#pragma once
// The program's rule for a sample that is not a number (a NaN or an infinity, from a float
// file, a decoder, the device or a plug-in): it becomes silence. Samples pass through here where
// they enter the program (files read, the device's input), where a chain hands them to each of its
// plug-ins and back, and where they leave it (the master output, every file written). Inline and
// free of allocation and locks: the audio thread runs them on every block, and the compiler turns
// each loop into vector code.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace platform
{
    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // Whether all n samples are numbers (read through to the end: no branch in the loop).
    inline bool allFinite (const float* data, int n) noexcept
    {
        bool finite = true;
        for (int i = 0; i < n; ++i)
            finite &= std::isfinite (data[i]);
        return finite;
    }

    // n samples in place.
    inline void silenceNonFinite (float* data, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            data[i] = finiteOrSilence (data[i]);
    }

    // n samples of source into dest (which may be source itself).
    inline void copySilencingNonFinite (float* dest, const float* source, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            dest[i] = finiteOrSilence (source[i]);
    }

    // Every sample of the buffer. A buffer that was cleared and not written since holds silence
    // and is left as it is, still marked cleared.
    inline void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept
    {
        if (buffer.hasBeenCleared())
            return;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            silenceNonFinite (buffer.getWritePointer (c), buffer.getNumSamples());
    }
}
