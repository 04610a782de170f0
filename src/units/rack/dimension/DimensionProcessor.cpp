/*
 * Builds the Dimension unit's parameters and runs its chorus once per block. Each block copies the
 * five parameter values into the DSP object, processes the buffers in place, and then publishes
 * the LFO phase and whether a second channel was present through atomics. prepareToPlay prepares
 * the DSP at the host rate, zeroes the published phase and sets the stereo flag from the output
 * channel count.
 */
#include "units/rack/dimension/DimensionProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/dimension/DimensionEditor.h"

#include <cmath>

namespace vxui::DimensionUnit
{
    // Rate maps 0..1 linearly to 0.1..4.0 Hz; the default 0.3 shows as 1.27 Hz.
    juce::String rateText (float x)  { return formatNumber ("%.2f Hz", 0.1f + 3.9f * x); }
    juce::String depthText (float x) { return juce::String::fromUTF8 ("\xc2\xb1 ") + formatNumber ("%.1f ms", 10.0f * x); }
    juce::String mixText (float x)   { return percentText (x); }

    // Inverse of rateText, clamped to 0..1: "1.27 Hz" gives (1.27 - 0.1) / 3.9 = 0.3.
    float rateValue (const juce::String& t)  { return juce::jlimit (0.0f, 1.0f, (digitsNumber (t) - 0.1f) / 3.9f); }
    // Because digitsNumber keeps only digits and the point, the leading sign and the unit are
    // ignored: "± 4.0 ms" gives 0.4.
    float depthValue (const juce::String& t) { return juce::jlimit (0.0f, 1.0f, digitsNumber (t) / 10.0f); }
    float mixValue (const juce::String& t)   { return juce::jlimit (0.0f, 1.0f, digitsNumber (t) / 100.0f); }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout DimensionProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        layout.add (makeRackFloat ("rate", "Rate", 0.3f, "Hz", rateText, rateValue));
        layout.add (makeRackFloat ("depth", "Depth", 0.4f, "ms", depthText, depthValue));
        layout.add (makeRackFloat ("mix", "Mix", 0.3f, "%", mixText, mixValue));
        // Width reuses the mix text and parser, so it shows and parses as a percentage.
        layout.add (makeRackFloat ("width", "Width", 0.0f, "%", mixText, mixValue));
        return layout;
    }

    DimensionProcessor::DimensionProcessor()
        : RackUnitProcessor ("Dimension", "Dimension", createParameterLayout(), (double) 0.03f)
    {
    }

    DimensionProcessor::~DimensionProcessor() = default;

    void DimensionProcessor::prepareToPlay (double sampleRate, int)
    {
        dsp.prepare (sampleRate);
        lfoPhase.exchange (0.0f);
        stereo.exchange (getTotalNumOutputChannels() > 1);
    }

    void DimensionProcessor::reset()
    {
        dsp.reset();
    }

    void DimensionProcessor::processChannels (float* left, float* right, int n)
    {
        // The fallbacks match the defaults in createParameterLayout.
        dsp.enabled = snapshotBool (rawIn, true);
        dsp.rate = snapshotFloat (rawRate, 0.3f);
        dsp.depth = snapshotFloat (rawDepth, 0.4f);
        dsp.mix = snapshotFloat (rawMix, 0.3f);
        dsp.width = snapshotFloat (rawWidth, 0.0f);

        dsp.process (left, right, n);

        lfoPhase.exchange (dsp.phase);
        // The flag follows the block actually processed, so it can differ from the value set in
        // prepareToPlay.
        stereo.exchange (right != nullptr);
    }

    juce::AudioProcessorEditor* DimensionProcessor::createEditor() { return new DimensionEditor (*this); }
}
