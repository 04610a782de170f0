#include "engine/MonoFileStream.h"

#include <cstring>

MonoFileStream::MonoFileStream (juce::AudioFormatReader& source, juce::int64 length, double rateRatio)
    : reader (source),
      inputLength (juce::jmax ((juce::int64) 0, length)),
      ratio (rateRatio),
      channels (juce::jmax (1, (int) source.numChannels))
{
    // Never longer than the input, and shorter for a file of many channels: its memory is capped
    // by samples, whatever the channel count (a file may declare 32767 channels). The mono mix is
    // the same whatever the block's length.
    const auto longest = juce::jmin (blockLength, juce::jmax (1, maxBlockSamples / channels));
    block.setSize (channels, (int) juce::jlimit ((juce::int64) 1, (juce::int64) longest, inputLength));
    interpolator.reset();
}

bool MonoFileStream::readBlock()
{
    if (position >= inputLength)
        return true;

    if (pendingStart > 0)
    {
        std::memmove (pending.data(), pending.data() + pendingStart, (size_t) pendingCount() * sizeof (float));
        pendingEnd -= pendingStart;
        pendingStart = 0;
    }

    const int n = (int) juce::jmin ((juce::int64) block.getNumSamples(), inputLength - position);
    if (pending.size() < pendingEnd + (size_t) n)
        pending.resize (pendingEnd + (size_t) n);
    if (! reader.read (&block, 0, n, position, true, true))
        return false;

    float* out = pending.data() + pendingEnd;
    juce::FloatVectorOperations::copy (out, block.getReadPointer (0), n);
    for (int ch = 1; ch < channels; ++ch)
        juce::FloatVectorOperations::add (out, block.getReadPointer (ch), n);
    if (channels > 1)
        juce::FloatVectorOperations::multiply (out, 1.0f / (float) channels, n);

    pendingEnd += (size_t) n;
    position += n;
    return true;
}

bool MonoFileStream::read (float* dest, int count)
{
    int done = 0;
    const auto fail = [&]
    {
        juce::FloatVectorOperations::clear (dest + done, count - done);
        return false;
    };

    while (done < count)
    {
        const bool moreInput = position < inputLength;

        if (ratio == 1.0)
        {
            if (pendingCount() == 0)
            {
                if (! moreInput)
                {
                    juce::FloatVectorOperations::clear (dest + done, count - done);
                    return true;
                }
                if (channels == 1)
                {
                    // a mono file at the destination's rate is read straight into it, with the
                    // same conversion to float as a read through the block
                    const int n = (int) juce::jmin ((juce::int64) (count - done), inputLength - position);
                    float* d = dest + done;
                    if (! reader.read (&d, 1, position, n))
                        return fail();
                    position += n;
                    done += n;
                    continue;
                }
                if (! readBlock())
                    return fail();
                continue;
            }
            const int n = juce::jmin (count - done, pendingCount());
            juce::FloatVectorOperations::copy (dest + done, pending.data() + pendingStart, n);
            pendingStart += (size_t) n;
            done += n;
            continue;
        }

        if (moreInput)
        {
            // The interpolator takes at most 1 + n x ratio input samples for n outputs (it holds
            // back less than 1 + ratio of a position between calls): make only as many as the
            // pending input surely covers, with a sample to spare for rounding.
            const double covered = ((double) pendingCount() - 2.0) / ratio;
            const int n = covered >= 1.0 ? (int) juce::jmin ((double) (count - done), covered) : 0;
            if (n == 0)
            {
                if (! readBlock())
                    return fail();
                continue;
            }
            const int used = interpolator.process (ratio, pending.data() + pendingStart, dest + done, n);
            jassert (used <= pendingCount());
            pendingStart += (size_t) used;
            done += n;
        }
        else
        {
            // the last of the input, then silence, as one call over the whole input gives it
            static const float silence = 0.0f;
            const int available = pendingCount();
            const int used = interpolator.process (ratio, available > 0 ? pending.data() + pendingStart : &silence,
                                                   dest + done, count - done, juce::jmax (available, 1), 0);
            pendingStart += (size_t) juce::jmin (used, available);
            done = count;
        }
    }
    return true;
}
