#pragma once
// ZENDRA: a brickwall limiter. An input gain drives the signal against a ceiling of -3 to
// 0 dBFS; a 1.5 ms lookahead lets the gain come down before a peak arrives; peaks can be
// measured between samples; four characters shape the release (CLEAR, PUNCH, GLUE with a slow
// second stage, LOUD with soft saturation); an automatic release follows the amount of limiting;
// optional dither for 16- or 24-bit output. The two channels are limited independently.
//
// The output runs behind the input by the lookahead (plus 16 samples while true-peak detection
// is on); like its siblings the unit declares no latency to its host.
#include "units/mixing/forgeline/ForgelineProcessor.h"
#include "units/mixing/zendra/ZendraDsp.h"

#include <array>

namespace forgeline
{
    class ZendraProcessor final : public ForgelineProcessor
    {
    public:
        ZendraProcessor();
        ~ZendraProcessor() override;

        static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

        std::array<ZendraDsp, 2> dsp;

    private:
        void prepareDsp (double sampleRate) override;
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override;

        RawParameter gain, ceiling, release, autoRelease, character, oversampling, truePeak, dither;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZendraProcessor)
    };
}
