#include "engine/MonoFileStream.h"

#include "engine/OutsideAudioFile.h"
#include "platform/FiniteSamples.h"

#include <cmath>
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
    if (ratio != 1.0)
        resampler = std::make_unique<Resampler> (ratio);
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
    if (! reader.read (&block, 0, n, position, true, true) || OutsideAudioFile::readFailed (reader))
        return false;

    // A sample that is not a number (a float file or a decoder may give one) is silence from
    // here on, before the mix and the resampler could spread it over its neighbours.
    float* out = pending.data() + pendingEnd;
    platform::copySilencingNonFinite (out, block.getReadPointer (0), n);
    for (int ch = 1; ch < channels; ++ch)
    {
        platform::silenceNonFinite (block.getWritePointer (ch), n);
        juce::FloatVectorOperations::add (out, block.getReadPointer (ch), n);
    }
    if (channels > 1)
    {
        juce::FloatVectorOperations::multiply (out, 1.0f / (float) channels, n);
        platform::silenceNonFinite (out, n);   // channels near a float's largest add up to more
    }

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
                    if (! reader.read (&d, 1, position, n) || OutsideAudioFile::readFailed (reader))
                        return fail();
                    platform::silenceNonFinite (d, n);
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

        // The resampler takes all the input it is handed and keeps what it cannot use yet: it is
        // handed no more than the output still asked for needs (and what it holds is asked for
        // first), so what it keeps stays small whatever the caller asks for.
        if (drained)
        {
            juce::FloatVectorOperations::clear (dest + done, count - done);
            return true;
        }
        static const float none = 0.0f;
        const bool ended = ! moreInput && pendingCount() == 0;
        const auto needed = (size_t) std::ceil ((double) (count - done) * ratio) + 1;
        const auto handed = juce::jmin ((size_t) pendingCount(), needed);
        size_t used = 0, made = 0;
        resampler->process (ended ? nullptr : pendingCount() > 0 ? pending.data() + pendingStart : &none, handed,
                            used, dest + done, (size_t) (count - done), made);
        platform::silenceNonFinite (dest + done, (int) made);   // its input is finite: this only guards overflow
        pendingStart += used;
        done += (int) made;
        if (made > 0 || used > 0)
            continue;
        if (ended)
            drained = true;              // the last of it has come out: silence from here on
        else if (! readBlock())          // it needs more input than is pending
            return fail();
    }
    return true;
}
