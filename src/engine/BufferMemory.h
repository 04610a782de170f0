#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "platform/Memory.h"

#include <new>

// AudioBuffer::setSize (contents not kept) that keeps the memory the buffer holds when it is
// large enough, so that a job moving take after take through one buffer writes into pages it
// has touched already (first writes to fresh memory cost far more than the copy itself); fresh
// memory for a large buffer is asked for in large pages. When memory for a larger size cannot
// be had, the buffer is left empty and usable and the answer is false.
inline bool setSizeReusingMemory (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    try
    {
        const float* held = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
        buffer.setSize (channels, samples, false, false, true);
        if (channels > 0 && samples > 0 && buffer.getReadPointer (0) != held)   // fresh memory
            platform::adviseLargePages (buffer.getWritePointer (0),
                                        (std::size_t) channels * (std::size_t) samples * sizeof (float));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // JUCE frees the old block before it asks for the new one and keeps the stale pointer
        // when that fails: the memory is gone already, so a fresh empty buffer takes the place
        // of the broken one without running its destructor (which would free it twice).
        new (&buffer) juce::AudioBuffer<float>();
        return false;
    }
}
