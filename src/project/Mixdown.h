#pragma once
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
