/*
 * Mixes the tape's mono tracks into a stereo bus. Each track's block is read from its chunks, run
 * through the track's plug-in chain, scaled by constant-power pan gains and added to the bus; the
 * master chain and master fader follow. The realtime paths ramp gains linearly across a block,
 * while the offline paths use renderOffline and apply one gain to a whole take. Every chain's
 * output and the fader's output pass through silenceNonFinite.
 */
#include "engine/TapeRenderer.h"

#include "host/PluginChain.h"
#include "platform/FiniteSamples.h"

#include <cmath>

namespace
{
    bool hasSlots (const PluginChain* chain)
    {
        // A null chain and one with no slots are both skipped.
        return chain != nullptr && chain->slotCount.load (std::memory_order_relaxed) > 0;
    }
}

TapeRenderer::Gains TapeRenderer::panFactors (float pan)
{
    // Pan -1..1 maps to an angle of 0..pi/2, so left² + right² is 1 at every pan; centre gives
    // about 0.707 on each side, and -1 gives 1 left, 0 right.
    const float angle = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.7853982f;   // pi / 4
    return { std::cos (angle), std::sin (angle) };
}

TapeRenderer::Gains TapeRenderer::trackGains (float g, float pan)
{
    const auto factors = panFactors (pan);
    return { factors.left * g, factors.right * g };
}

const float* TapeRenderer::readTake (const TapeTrack& track, juce::int64 chunkLength, juce::int64 from, juce::int64 h,
                                     int n, float* mono, bool& present) const
{
    // The result is either a pointer straight into a chunk or mono; present says whether any
    // recorded audio was found.
    present = false;
    if (h <= 0)
        return mono;

    // The common case: one chunk holds the whole block, which is read where it lies.
    if (h == n && from >= 0 && from + n <= track.recordedLength.load (std::memory_order_relaxed))
    {
        // With chunkLength 48000, from 50000 and n 512, this reads chunk 1 starting at 2000.
        const auto chunkIndex = (size_t) (from / chunkLength);
        const int inChunk = (int) (from % chunkLength);
        if (inChunk + n <= chunkLength && chunkIndex < track.chunks.size() && track.chunks[chunkIndex] != nullptr
            && track.chunks[chunkIndex]->getNumSamples() >= inChunk + n)
        {
            present = true;
            return track.chunks[chunkIndex]->getReadPointer (0, inChunk);
        }
    }

    // Otherwise mono is zeroed and only the pieces walkTake reports with a source are copied in at
    // their offset; gaps stay silent.
    juce::FloatVectorOperations::clear (mono, n);
    walkTake (track, chunkLength, from, h, [&] (juce::int64 at, const float* source, int length)
    {
        if (source != nullptr)
        {
            juce::FloatVectorOperations::copy (mono + at, source, length);
            present = true;
        }
    });
    return mono;
}

void TapeRenderer::runTrackChain (PluginChain* chain, float* mono, int n, juce::AudioBuffer<float>& stereo) const
{
    if (! hasSlots (chain))
        return;

    // When the chain cannot process mono, it runs on a stereo copy and the result is averaged back
    // into mono; stereo must have two channels of at least n samples.
    if (! chain->processMono (mono, n))
    {
        float* left = stereo.getWritePointer (0);
        float* right = stereo.getWritePointer (1);
        juce::FloatVectorOperations::copy (left, mono, n);
        juce::FloatVectorOperations::copy (right, mono, n);
        // The view limits the chain to n samples, whatever the scratch buffer's full size.
        juce::AudioBuffer<float> view (stereo.getArrayOfWritePointers(), 2, n);
        chain->process (view);
        juce::FloatVectorOperations::add (mono, left, right, n);
        juce::FloatVectorOperations::multiply (mono, 0.5f, n);
    }
    // what a plug-in made that is not a number is silence: it leaves the other tracks and the
    // master chain alone
    platform::silenceNonFinite (mono, n);
}

void TapeRenderer::runTrackChain (PluginChain* chain, juce::AudioBuffer<float>& take, double rate) const
{
    if (! hasSlots (chain))
        return;
    chain->renderOffline (take, rate);
    platform::silenceNonFinite (take);
}

void TapeRenderer::addTrack (float* busLeft, float* busRight, const float* signal, int n, Gains start, Gains target) const
{
    if (n <= 0)
        return;

    const auto add = [signal, n] (float* dest, float from, float to)
    {
        if (from == to)
        {
            juce::FloatVectorOperations::addWithMultiply (dest, signal, to, n);
            return;
        }
        // The ramp starts at from and never quite reaches to: from 0 to 1 over 4 samples gives 0,
        // 0.25, 0.5, 0.75.
        const float step = (to - from) / (float) n;
        for (int k = 0; k < n; ++k)
            dest[k] += signal[k] * (from + (float) k * step);
    };
    add (busLeft, start.left, target.left);
    add (busRight, start.right, target.right);
}

void TapeRenderer::addTrack (juce::AudioBuffer<float>& mix, int offset, const float* signal, int n, Gains gains) const
{
    if (n <= 0)
        return;
    // A side with zero or negative gain is skipped.
    if (gains.left > 0.0f)
        juce::FloatVectorOperations::addWithMultiply (mix.getWritePointer (0, offset), signal, gains.left, n);
    if (gains.right > 0.0f)
        juce::FloatVectorOperations::addWithMultiply (mix.getWritePointer (1, offset), signal, gains.right, n);
}

void TapeRenderer::addPrint (juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& print, Gains gains) const
{
    // Only the overlap is mixed, and only the print's first channel is used.
    const int n = juce::jmin (mix.getNumSamples(), print.getNumSamples());
    if (n <= 0 || print.getNumChannels() < 1)
        return;
    if (gains.left > 0.0f)
        mix.addFrom (0, 0, print, 0, 0, n, gains.left);
    if (gains.right > 0.0f)
        mix.addFrom (1, 0, print, 0, 0, n, gains.right);
}

void TapeRenderer::runMasterChain (PluginChain* chain, juce::AudioBuffer<float>& bus, int n, double rate) const
{
    if (! hasSlots (chain))
        return;
    if (mode == Mode::offline)
    {
        chain->renderOffline (bus, rate);
        return;
    }
    // Realtime processing sees only the first n samples; offline rendering gets the whole bus.
    juce::AudioBuffer<float> view (bus.getArrayOfWritePointers(), 2, n);
    chain->process (view);
}

void TapeRenderer::applyMasterFader (float* busLeft, float* busRight, int n, float start, float target) const
{
    if (n <= 0)
        return;

    applyRamp (busLeft, n, start, target);
    applyRamp (busRight, n, start, target);
    platform::silenceNonFinite (busLeft, n);
    platform::silenceNonFinite (busRight, n);
}

void TapeRenderer::applyRamp (float* data, int n, float start, float target)
{
    if (start == target)
    {
        juce::FloatVectorOperations::multiply (data, target, n);
        return;
    }
    // Like the track ramp, the last sample gets start + (n - 1) * step, one step short of target.
    const float step = (target - start) / (float) n;
    for (int k = 0; k < n; ++k)
        data[k] *= start + (float) k * step;
}

void TapeRenderer::applyMasterFader (juce::AudioBuffer<float>& mix, float gain) const
{
    mix.applyGain (gain);
    platform::silenceNonFinite (mix);
}
