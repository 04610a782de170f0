/*
 * Each run writes the inputs, calls the engine once and advances a sample clock, so fill sees
 * positions that continue across calls.
 */
#pragma once
// Drives TapeEngine's audio callback directly with synthetic buffers.
#include "engine/TapeEngine.h"

#include <functional>
#include <vector>

namespace vzdtest
{
    struct EngineDriver
    {
        EngineDriver (TapeEngine& e, int inputs, int outputs, int maxBlock)
            : engine (e), in ((size_t) inputs, std::vector<float> ((size_t) maxBlock)),
              out ((size_t) outputs, std::vector<float> ((size_t) maxBlock))
        {
            // The pointers are taken once; the inner vectors are never resized afterwards, so they
            // stay valid for every run.
            for (auto& c : in) inPtrs.push_back (c.data());
            for (auto& c : out) outPtrs.push_back (c.data());
        }

        // Fills every input channel with fill (channel, absolute sample) and runs one callback.
        void run (int n, const std::function<float (int, juce::int64)>& fill = {})
        {
            // n must not exceed maxBlock, the length of each channel buffer; without fill the
            // inputs are silence.
            for (size_t c = 0; c < in.size(); ++c)
                for (int k = 0; k < n; ++k)
                    in[c][(size_t) k] = fill ? fill ((int) c, clock + k) : 0.0f;
            engine.audioDeviceIOCallbackWithContext (inPtrs.data(), (int) inPtrs.size(), outPtrs.data(),
                                                     (int) outPtrs.size(), n, {});
            // After two runs of 512, the next fill starts at 1024.
            clock += n;
        }

        TapeEngine& engine;
        std::vector<std::vector<float>> in, out;
        std::vector<const float*> inPtrs;
        std::vector<float*> outPtrs;
        juce::int64 clock = 0;
    };
}
