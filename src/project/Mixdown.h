#pragma once
#include "engine/TapeRenderer.h"
#include "project/Progress.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <utility>

class TapeEngine;

// Constant-power pan: (left, right) factors for a pan of -1..1.
std::pair<float, float> panToGains (float pan);

// Renders the whole tape as the live mix would play it (every unmuted take through its chain,
// panned and faded, summed, through the master chain and fader) into a stereo buffer as long
// as the longest take. Empty on success, else the message for the user. Progress runs from..to.
// Message thread, with the engine's audio callback removed.
juce::String renderMixdown (TapeEngine& engine, juce::AudioBuffer<float>& out, const ProgressCallback& onProgress,
                            float from, float to);

// The steps of renderMixdown, for a caller that prints the takes through their chains itself
// (a save prints every take once and feeds the prints to the mix). Message thread, with the
// engine's audio callback removed.
class Mixdown
{
public:
    Mixdown (TapeEngine& engine, juce::AudioBuffer<float>& out);

    // The refusals of renderMixdown, in their order, then sizes the mix and clears it. Empty
    // when the mix can be made; the other calls do nothing until it succeeded.
    juce::String begin();

    // True when track j adds a print to the mix: it has a take, is not muted, and its chain has
    // a slot.
    bool wantsPrint (int j) const;
    // Adds track j when it sounds: from its chunks when its chain is empty, else print (the take
    // printed through the chain).
    void addTrack (int j, const juce::AudioBuffer<float>* print = nullptr);
    // Reports "Mixing track " for track j at its place within from..to.
    void reportTrack (int j, const ProgressCallback& onProgress, float from, float to);
    // The master chain and fader, with their progress texts.
    void finish (const ProgressCallback& onProgress, float from, float to);

private:
    TapeEngine& engine;
    juce::AudioBuffer<float>& out;
    const TapeRenderer renderer { TapeRenderer::Mode::offline };
    bool ready = false;
    int takes = 0, reported = 0;
};
