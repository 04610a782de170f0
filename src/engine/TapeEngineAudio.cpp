// The audio thread: the device callback and the live mix.
#include "engine/TapeEngine.h"

#include "platform/FiniteSamples.h"

#include <cmath>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    // The largest magnitude in the block: the larger of its lowest and highest value negated or
    // not, which the vector units find at once.
    float peakOf (const float* data, int n)
    {
        if (n <= 0)
            return 0.0f;
        const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
        return juce::jmax (0.0f, range.getEnd(), -range.getStart());
    }

    // A peak that is not a number (an input's infinity) shows as nothing: kept, it would never
    // fall again.
    void updateMeter (std::atomic<float>& meter, float peak)
    {
        meter.store (platform::finiteOrSilence (juce::jmax (0.7f * meter.load (relaxed), peak)), relaxed);
    }

    // Copies count samples of source (zeros without one) into the take from tape position from
    // on, an input sample that is not a number as silence; a piece whose chunk is not there is
    // lost.
    void writeIntoTake (TapeTrack& track, juce::int64 from, const float* source, juce::int64 count, juce::int64 chunkLength)
    {
        juce::int64 done = 0;
        while (done < count)
        {
            const juce::int64 p = from + done;
            const auto chunkIndex = (size_t) (p / chunkLength);
            const int inChunk = (int) (p % chunkLength);
            const int piece = (int) juce::jmin (chunkLength - inChunk, count - done);
            if (chunkIndex < track.chunks.size() && track.chunks[chunkIndex] != nullptr
                && track.chunks[chunkIndex]->getNumSamples() >= inChunk + piece)
            {
                float* dest = track.chunks[chunkIndex]->getWritePointer (0, inChunk);
                if (source != nullptr)
                    platform::copySilencingNonFinite (dest, source + done, piece);
                else
                    juce::FloatVectorOperations::clear (dest, piece);
            }
            done += piece;
        }
        if (track.recordedLength.load (relaxed) < from + count)
            track.recordedLength.store (from + count, relaxed);
    }
}

void TapeEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                   float* const* outputs, int numOutputs, int numSamples,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs != nullptr && outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (numSamples <= 0)
        return;

    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
    {
        // The message thread is in a short edit: one silent block. A recording keeps this
        // block's input and writes it with the next block.
        ticker->holdInput (inputs, numInputs, numSamples);
        return;
    }

    ticker->writeHeldInput();

    const int subBlock = juce::jmax (1, juce::jmin (stereoScratch.getNumSamples(), monoScratch.getNumSamples(),
                                                    ticker->bus.getNumSamples()));
    for (int offset = 0; offset < numSamples; offset += subBlock)
        ticker->renderBlock (inputs, numInputs, outputs, numOutputs, offset, juce::jmin (subBlock, numSamples - offset));
}

void TapeEngine::Ticker::resetGainRamps()
{
    auto& e = *engine;
    for (int i = 0; i < maxTracks; ++i)
    {
        if (i < (int) e.tracks.size())
        {
            const auto gains = TapeRenderer::trackGains (faderToGain (e.tracks[(size_t) i]->level.load (relaxed)),
                                                         e.tracks[(size_t) i]->pan.load (relaxed));
            previousLeftGain[i] = gains.left;
            previousRightGain[i] = gains.right;
        }
    }
    previousMasterGain = faderToGain (e.masterLevel.load (relaxed));
    previousMonitorGain = faderToGain (e.monitorLevel.load (relaxed));
}

void TapeEngine::Ticker::renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int offset, int n)
{
    auto& e = *engine;
    const int T = e.transport.load (relaxed);
    const juce::int64 P = e.position.load (relaxed);
    const juce::int64 tapeLength = e.getTapeLengthSamples();
    const juce::int64 chunkLength = e.getChunkLength();
    const bool monitoring = e.inputMonitoring.load (relaxed);

    juce::int64 h = 0;
    if (T != stopped && P < tapeLength)
        h = juce::jmin ((juce::int64) n, tapeLength - P);

    float* busL = bus.getWritePointer (0);
    float* busR = bus.getWritePointer (1);
    juce::FloatVectorOperations::clear (busL, n);
    juce::FloatVectorOperations::clear (busR, n);

    const float monitorTarget = faderToGain (e.monitorLevel.load (relaxed));
    const float monitorStart = previousMonitorGain;

    float armedInputPeak = 0.0f, firstInputPeak = 0.0f;
    bool anyArmed = false;
    float* mono = e.monoScratch.getWritePointer (0);

    const int count = juce::jmin ((int) e.tracks.size(), (int) maxTracks);
    for (int i = 0; i < count; ++i)
    {
        auto& track = *e.tracks[(size_t) i];
        const bool armed = track.armed.load (relaxed);

        // 1. input
        const float* source = nullptr;
        const int input = track.input.load (relaxed);
        if (input >= 0 && input < (int) e.inputMap.size())
        {
            const int index = e.inputMap[(size_t) input];
            if (index >= 0 && index < numInputs && inputs != nullptr && inputs[index] != nullptr)
                source = inputs[index] + offset;
        }
        const float inputPeak = source != nullptr ? peakOf (source, n) : 0.0f;
        updateMeter (track.inputMeter, inputPeak);
        if (armed)
        {
            anyArmed = true;
            armedInputPeak = juce::jmax (armedInputPeak, inputPeak);
        }
        if (i == 0)
            firstInputPeak = inputPeak;

        // 2. recording
        if (T == recording && armed && h > 0)
            writeIntoTake (track, P, source, h, chunkLength);

        // 3. the track's signal: in mono, or read in place from the tape when one chunk holds
        // the whole block
        bool present = false;
        const float* signal = mono;
        if (armed && T == recording && ! monitoring)
        {
            present = false;
        }
        else if (armed && monitoring)
        {
            if (source != nullptr)
            {
                platform::copySilencingNonFinite (mono, source, n);
                TapeRenderer::applyRamp (mono, n, monitorStart, monitorTarget);
                present = true;
            }
        }
        else if (h > 0)
        {
            signal = renderer.readTake (track, chunkLength, P - track.pdcDelay, h, n, mono, present);
        }

        // 4. gains
        const float g = faderToGain (track.level.load (relaxed));
        const auto gains = TapeRenderer::trackGains (g, track.pan.load (relaxed));

        // 5./6. mix
        if (! present || track.muted.load (relaxed))
        {
            track.outputMeter.store (0.7f * track.outputMeter.load (relaxed), relaxed);
        }
        else
        {
            if (track.chain->slotCount.load (relaxed) > 0)
            {
                if (signal != mono)
                    juce::FloatVectorOperations::copy (mono, signal, n);
                signal = mono;
                renderer.runTrackChain (track.chain.get(), mono, n, e.stereoScratch);
            }
            updateMeter (track.outputMeter, peakOf (signal, n) * g);
            renderer.addTrack (busL, busR, signal, n, { previousLeftGain[i], previousRightGain[i] }, gains);
        }

        // 7.
        previousLeftGain[i] = gains.left;
        previousRightGain[i] = gains.right;
    }

    previousMonitorGain = monitorTarget;
    updateMeter (e.inputMeter, anyArmed ? armedInputPeak : firstInputPeak);

    renderer.runMasterChain (e.masterChain.get(), bus, n, e.sampleRate);

    const float masterTarget = faderToGain (e.masterLevel.load (relaxed));
    renderer.applyMasterFader (busL, busR, n, previousMasterGain, masterTarget);
    previousMasterGain = masterTarget;

    updateMeter (e.outputMeterL, peakOf (busL, n));
    updateMeter (e.outputMeterR, peakOf (busR, n));
    checkLevelWatch (T, monitoring);

    if (outputs != nullptr)
    {
        if (numOutputs >= 2)
        {
            if (outputs[0] != nullptr) juce::FloatVectorOperations::copy (outputs[0] + offset, busL, n);
            if (outputs[1] != nullptr) juce::FloatVectorOperations::copy (outputs[1] + offset, busR, n);
        }
        else if (numOutputs == 1 && outputs[0] != nullptr)
        {
            juce::FloatVectorOperations::add (outputs[0] + offset, busL, busR, n);
            juce::FloatVectorOperations::multiply (outputs[0] + offset, 0.5f, n);
            platform::silenceNonFinite (outputs[0] + offset, n);   // two sides near a float's largest add up to more
        }
    }

    if (T != stopped)
    {
        // The message thread may have moved the head meanwhile (rewind): its choice wins.
        juce::int64 expected = P;
        const juce::int64 next = P + h;
        if (e.position.compare_exchange_strong (expected, next) && next >= tapeLength)
        {
            int expectedTransport = T;
            if (e.transport.compare_exchange_strong (expectedTransport, stopped))
            {
                changePending.store (true);
                wake();   // the ticker may be past its last look at the moving tape
            }
        }
    }
}

void TapeEngine::Ticker::checkLevelWatch (int transportState, bool monitoring)
{
    if (! levelWatch.load (relaxed))
        return;
    auto& e = *engine;
    float level = e.inputMeter.load (relaxed);
    const int count = juce::jmin ((int) e.tracks.size(), (int) maxTracks);
    for (int i = 0; i < count; ++i)
        level = juce::jmax (level, e.tracks[(size_t) i]->shownLevel (transportState == recording, monitoring));
    if (level > levelMark.load (relaxed) && levelWatch.exchange (false))
    {
        levelRose.store (true);
        wake();
    }
}

//==============================================================================
void TapeEngine::Ticker::prepareHeldInput (int channels, int samples)
{
    heldInput.setSize (juce::jmax (1, channels), juce::jmax (0, samples), false, false, true);
    for (int ch = 0; ch < heldInput.getNumChannels(); ++ch)   // touched now, not on the audio thread
        juce::FloatVectorOperations::clear (heldInput.getWritePointer (ch), heldInput.getNumSamples());
    heldSamples = 0;
    heldFrom = 0;
    heldHeadAfter = -1;
}

void TapeEngine::Ticker::holdInput (const float* const* inputs, int numInputs, int numSamples)
{
    auto& e = *engine;
    if (e.transport.load (relaxed) != recording)
        return;   // playing or stopped: the tape stands for this block

    const juce::int64 P = e.position.load (relaxed);
    const juce::int64 tapeLength = e.getTapeLengthSamples();
    if (P >= tapeLength || numSamples <= 0)
        return;
    const juce::int64 h = juce::jmin ((juce::int64) numSamples, tapeLength - P);

    // Held input always continues where the head was left; when someone else moved the head
    // since, what was held no longer belongs anywhere.
    if (heldHeadAfter != P)
    {
        heldSamples = 0;
        heldFrom = P;
    }

    // Kept only when it joins on to what is held and fits; otherwise these samples are lost
    // (the tape there stays silent) and the rest of the take stays where it belongs.
    if (heldFrom + heldSamples == P && (juce::int64) (heldInput.getNumSamples() - heldSamples) >= h)
    {
        const int channels = inputs != nullptr ? juce::jmin (numInputs, heldInput.getNumChannels()) : 0;
        for (int ch = 0; ch < heldInput.getNumChannels(); ++ch)
        {
            float* dest = heldInput.getWritePointer (ch, heldSamples);
            if (ch < channels && inputs[ch] != nullptr)
                juce::FloatVectorOperations::copy (dest, inputs[ch], (int) h);
            else
                juce::FloatVectorOperations::clear (dest, (int) h);
        }
        heldSamples += (int) h;
    }

    juce::int64 expected = P;
    if (! e.position.compare_exchange_strong (expected, P + h))
    {
        heldSamples = 0;   // the message thread moved the head meanwhile: its choice wins
        heldHeadAfter = -1;
        return;
    }
    heldHeadAfter = P + h;
    if (P + h >= tapeLength)
    {
        int expectedTransport = recording;
        if (e.transport.compare_exchange_strong (expectedTransport, stopped))
        {
            changePending.store (true);
            wake();
        }
    }
}

void TapeEngine::Ticker::writeHeldInput()
{
    if (heldHeadAfter < 0)
        return;

    auto& e = *engine;
    // Only while the head is where the held blocks left it: a rewind or an erase since then
    // has made them meaningless.
    if (heldSamples > 0 && e.position.load (relaxed) == heldHeadAfter)
    {
        const juce::int64 chunkLength = e.getChunkLength();
        const int count = juce::jmin ((int) e.tracks.size(), (int) maxTracks);
        for (int i = 0; i < count; ++i)
        {
            auto& track = *e.tracks[(size_t) i];
            if (! track.armed.load (relaxed))
                continue;
            const int input = track.input.load (relaxed);
            const int index = input >= 0 && input < (int) e.inputMap.size() ? e.inputMap[(size_t) input] : -1;
            const float* source = index >= 0 && index < heldInput.getNumChannels() ? heldInput.getReadPointer (index) : nullptr;
            writeIntoTake (track, heldFrom, source, heldSamples, chunkLength);
        }
    }
    heldSamples = 0;
    heldHeadAfter = -1;
}
