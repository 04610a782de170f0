/*
 * Defines the Spring Reverb's parameters and moves their values into the DSP.
 * createParameterLayout registers in, dwell, tone and mix with their defaults and text converters.
 * Each processChannels call copies the four current values into dsp, runs it in place, then
 * publishes dsp.peak through wetPeak for the editor.
 */
#include "units/rack/springreverb/SpringReverbProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/springreverb/SpringReverbEditor.h"

#include <cmath>

namespace vxui::SpringReverbUnit
{
    // Maps 0..1 linearly onto 1500..8000 Hz; for example, x = 0.2 gives 1500 + 1300 = 2800 Hz,
    // shown as "2.8 kHz".
    juce::String toneText (float x)
    {
        return formatNumber ("%.1f kHz", (1500.0f + 6500.0f * juce::jlimit (0.0f, 1.0f, x)) / 1000.0f);
    }

    float toneValue (const juce::String& text)
    {
        float hz = leadingNumber (text);
        // Small numbers are taken as kHz, so "2.8" and "2800" both give 2800 Hz, which maps to
        // 0.2; anything below 1.5 kHz clamps to 0.
        if (hz < 100.0f)
            hz *= 1000.0f;
        return juce::jlimit (0.0f, 1.0f, (hz - 1500.0f) / 6500.0f);
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout SpringReverbProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        layout.add (makeRackFloat ("dwell", "Dwell", 0.4f, "%", percentText, percentValue));
        layout.add (makeRackFloat ("tone", "Tone", 0.5f, "kHz", toneText, toneValue));
        layout.add (makeRackFloat ("mix", "Mix", 0.25f, "%", percentText, percentValue));
        return layout;
    }

    SpringReverbProcessor::SpringReverbProcessor()
        : RackUnitProcessor ("Spring Reverb", "SpringReverb", createParameterLayout())
    {
    }

    SpringReverbProcessor::~SpringReverbProcessor() = default;

    double SpringReverbProcessor::getTailLengthSeconds() const
    {
        // Falls back to 0.4, the dwell default, while the parameter pointer is null.
        const float dwell = rawDwell != nullptr ? rawDwell->load (std::memory_order_relaxed) : 0.4f;
        return (double) springTailSeconds (dwell);
    }

    void SpringReverbProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
    {
        dsp.prepare (sampleRate, maximumBlockSize);
        // Clears the published peak so the editor does not show a level from before the
        // re-prepare.
        wetPeak.exchange (0.0f);
    }

    void SpringReverbProcessor::reset()
    {
        dsp.reset();
        wetPeak.exchange (0.0f);
    }

    void SpringReverbProcessor::processChannels (float* left, float* right, int n)
    {
        // Each parameter is read once per block, so a change takes effect at the next block
        // boundary.
        dsp.enabled = snapshotBool (rawIn, true);
        dsp.dwell = snapshotFloat (rawDwell, 0.4f);
        dsp.tone = snapshotFloat (rawTone, 0.5f);
        dsp.mix = snapshotFloat (rawMix, 0.25f);

        dsp.process (left, right, n);

        // Published after processing, so a reader sees the peak of the block that has just
        // finished.
        wetPeak.exchange (dsp.peak);
    }

    juce::AudioProcessorEditor* SpringReverbProcessor::createEditor() { return new SpringReverbEditor (*this); }
}
