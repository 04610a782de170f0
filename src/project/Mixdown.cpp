#include "project/Mixdown.h"

#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"

#include <cmath>

namespace
{
    juce::String emDash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

    bool hasSlots (const PluginChain* chain) { return chain != nullptr && chain->getNumSlots() > 0; }

    // Adds a take straight from its chunks (no copy of the whole take): for tracks whose chain
    // leaves the audio as it is. The audio callback is removed, so the chunks hold still.
    void addChunks (const TapeTrack& track, juce::int64 chunkLength, juce::AudioBuffer<float>& out,
                    juce::int64 n, float gainLeft, float gainRight)
    {
        juce::int64 done = 0;
        for (auto& chunk : track.chunks)
        {
            if (done >= n)
                break;
            const auto piece = (int) juce::jmin (chunkLength, n - done);
            if (chunk != nullptr && ! chunk->hasBeenCleared())
            {
                const int len = juce::jmin (piece, chunk->getNumSamples());
                if (gainLeft > 0)
                    juce::FloatVectorOperations::addWithMultiply (out.getWritePointer (0, (int) done),
                                                                  chunk->getReadPointer (0), gainLeft, len);
                if (gainRight > 0)
                    juce::FloatVectorOperations::addWithMultiply (out.getWritePointer (1, (int) done),
                                                                  chunk->getReadPointer (0), gainRight, len);
            }
            done += piece;
        }
    }
}

std::pair<float, float> panToGains (float pan)
{
    const float angle = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.5f * 1.5707964f;
    return { std::cos (angle), std::sin (angle) };
}

juce::String renderMixdown (TapeEngine& engine, juce::AudioBuffer<float>& out, const ProgressCallback& onProgress,
                            float from, float to)
{
    const auto nothing = "Nothing to bounce yet" + emDash() + "record a take first.";
    const int T = (int) engine.tracks.size();
    if (T == 0)
        return nothing;

    int W = 0;
    juce::int64 L = 0;
    for (auto& t : engine.tracks)
    {
        const auto length = t->recordedLength.load();
        if (length > 0)
        {
            ++W;
            L = juce::jmax (L, length);
        }
    }
    if (W == 0 || L <= 0)
        return nothing;
    if (L >= ((juce::int64) 1 << 30))
        return "This tape is too long to bounce.";

    const double R = engine.sampleRate;
    if (R <= 0)
        return "No audio device" + emDash() + "open SETUP and pick an output first.";
    if (! trySetSize (out, 2, (int) L))
        return "Not enough memory to bounce this tape.";

    out.clear();
    int e = 0;
    juce::AudioBuffer<float> work;
    const auto chunkLength = engine.getChunkLength();

    for (int j = 0; j < T; ++j)
    {
        auto& track = *engine.tracks[(size_t) j];
        if (track.recordedLength.load() <= 0)
            continue;

        reportProgress (onProgress, from + (to - from) * (float) e / (float) (W + 2),
                        "Mixing track " + juce::String (j + 1) + "...");
        ++e;
        if (track.muted.load())
            continue;

        const auto [l, r] = panToGains (track.pan.load());
        const float g = faderToGain (juce::jlimit (0.0f, 1.0f, track.level.load()));
        const float gl = g * l, gr = g * r;

        if (! hasSlots (track.chain.get()))
        {
            const auto n = juce::jmin ((juce::int64) out.getNumSamples(), track.recordedLength.load());
            addChunks (track, chunkLength, out, n, gl, gr);
            continue;
        }

        engine.readTrack (j, work);
        if (work.getNumChannels() < 1 || work.getNumSamples() < 1)
            continue;
        track.chain->renderOffline (work, R);
        const int n = juce::jmin (out.getNumSamples(), work.getNumSamples());
        if (gl > 0 && n > 0)
            out.addFrom (0, 0, work, 0, 0, n, gl);
        if (gr > 0 && n > 0)
            out.addFrom (1, 0, work, 0, 0, n, gr);
    }
    work = juce::AudioBuffer<float>();

    reportProgress (onProgress, from + (to - from) * (float) W / (float) (W + 2), "Rendering MASTER VST BOX...");
    if (hasSlots (engine.masterChain.get()))
        engine.masterChain->renderOffline (out, R);

    const float m = faderToGain (juce::jlimit (0.0f, 1.0f, engine.masterLevel.load()));
    out.applyGain (m);

    reportProgress (onProgress, to, "Mixdown ready");
    return {};
}
