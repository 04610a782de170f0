#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <new>

// AudioBuffer::setSize (contents not kept) that keeps the memory the buffer holds when it is
// large enough, so that a job moving take after take through one buffer writes into pages it
// has touched already (first writes to fresh memory cost far more than the copy itself). When
// memory for a larger size cannot be had, the buffer is left empty and usable and the answer is
// false.
inline bool setSizeReusingMemory (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    try
    {
        buffer.setSize (channels, samples, false, false, true);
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
