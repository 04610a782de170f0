/*
 * Connects the ZENDRA parameters to two ZendraDsp channels. prepareDsp prepares both channels.
 * Each block maps the normalized controls to physical settings, copies them into every processed
 * channel and runs that channel in place.
 */
#include "units/mixing/zendra/ZendraProcessor.h"

#include <algorithm>
#include <cmath>

namespace forgeline
{
    ZendraProcessor::ZendraProcessor()
        : ForgelineProcessor ("ZENDRA", "ZENDRA", createParameterLayout()),
          gain (rawParameter ("gain")),
          ceiling (rawParameter ("ceiling")),
          release (rawParameter ("release")),
          autoRelease (rawParameter ("auto")),
          character (rawParameter ("character")),
          oversampling (rawParameter ("os")),
          truePeak (rawParameter ("truepeak")),
          dither (rawParameter ("dither"))
    {
    }

    ZendraProcessor::~ZendraProcessor() = default;

    juce::AudioProcessorValueTreeState::ParameterLayout ZendraProcessor::createParameterLayout()
    {
        ParameterVector v;
        v.push_back (makeBoolParameter (pid ("in"), "In", false));
        v.push_back (makeFloatParameter (pid ("gain"), "Gain", positionRange(), 0.5f));
        v.push_back (makeFloatParameter (pid ("ceiling"), "Ceiling", positionRange(), 0.667f));
        v.push_back (makeFloatParameter (pid ("release"), "Release", positionRange(), 0.693f));
        v.push_back (makeBoolParameter (pid ("auto"), "Auto", false));
        v.push_back (makeChoiceParameter (pid ("character"), "Character", { "CLEAR", "PUNCH", "GLUE", "LOUD" }, 0));
        v.push_back (makeChoiceParameter (pid ("os"), "Oversampling", { "1x", "2x", "4x", "8x" }, 2));
        v.push_back (makeBoolParameter (pid ("truepeak"), "True Peak", true));
        v.push_back (makeChoiceParameter (pid ("dither"), "Dither", { "OFF", "16", "24" }, 0));
        return makeParameterVector (v.begin(), v.end());
    }

    // Both channels are reset, not only those the next block will use.
    void ZendraProcessor::prepareDsp (double sampleRate)
    {
        for (auto& d : dsp)
            d.prepare (sampleRate);
    }

    void ZendraProcessor::processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        // Positions are clamped to 0..1 before mapping, so the settings below stay within their
        // ranges.
        const float g = std::clamp (gain.get(), 0.0f, 1.0f);
        const float c = std::clamp (ceiling.get(), 0.0f, 1.0f);
        const float r = std::clamp (release.get(), 0.0f, 1.0f);
        const bool autoOn = autoRelease.on();
        const bool tpOn = truePeak.on();
        const int characterIndex = character.index();
        const int ditherIndex = dither.index();
        // Choice items 0..3 become factors 1, 2, 4 and 8; the default item 2 gives 4.
        const int factor = 1 << std::clamp (oversampling.index(), 0, 3);

        for (int i = 0; i < numChannels; ++i)
        {
            auto& d = dsp[(size_t) i];
            // Gain spans -6 to +12 dB (the default 0.5 gives +3). Ceiling spans -3 to 0 dBFS
            // (0.667 gives about -1). Release runs from 1 to 1000 ms on a log scale (0.693 gives
            // about 120).
            d.gainDb = 18.0f * g - 6.0f;
            d.ceilingDb = 3.0f * c - 3.0f;
            d.releaseMs = std::pow (10.0f, 3.0f * r);
            d.autoRelease = autoOn;
            d.truePeak = tpOn;
            d.character = characterIndex;
            d.dither = ditherIndex;
            d.oversampling = factor;
            d.process (buffer.getWritePointer (i), numSamples);
        }
    }
}
