/*
 * Defines the gate's parameters with their display texts and parsers, and runs the gate each
 * block. processChannels copies the parameter values into the GateDsp, processes the buffers in
 * place, and then publishes the block's deepest reduction and final open state through atomics for
 * the editor. prepareToPlay resets the DSP and the published values before playback.
 */
#include "units/rack/gate/GateProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/gate/GateEditor.h"

#include <cmath>

namespace vxui::GateUnit
{
    // Precision falls as the time grows: 0.5 gives "0.50 ms", 1.5 gives "1.5 ms" and 60 gives "60
    // ms".
    juce::String formatMs (float ms)
    {
        if (ms < 1.0f)
            return formatNumber ("%.2f ms", ms);
        if (ms < 10.0f)
            return formatNumber ("%.1f ms", ms);
        return formatNumber ("%.0f ms", ms);
    }

    // Values are clamped to 0..1 before mapping; the default 0.35 shows as -56 dB.
    juce::String thresholdText (float x)  { return formatNumber ("%.0f dB", 40.0f * juce::jlimit (0.0f, 1.0f, x) - 70.0f); }
    juce::String attackText (float x)     { return formatMs (gateAttackMs (juce::jlimit (0.0f, 1.0f, x))); }
    juce::String releaseText (float x)    { return formatMs (gateReleaseMs (juce::jlimit (0.0f, 1.0f, x))); }
    juce::String rangeText (float x)      { return formatNumber ("%.1f dB", gateRangeDb (juce::jlimit (0.0f, 1.0f, x))); }

    // Inverse of thresholdText: "-56 dB" gives (-56 + 70) / 40 = 0.35.
    float thresholdValue (const juce::String& t) { return juce::jlimit (0.0f, 1.0f, (leadingNumber (t) + 70.0f) / 40.0f); }
    // Divides out the 1.5 ms centre so expCurveToNormalised can invert 20^(2x - 1): "1.5 ms" gives
    // 0.5.
    float attackValue (const juce::String& t)    { return expCurveToNormalised (20.0f, leadingNumber (t) / 1.5f); }
    // Same scheme with the 60 ms centre and base 12: "60 ms" gives 0.5.
    float releaseValue (const juce::String& t)   { return expCurveToNormalised (12.0f, leadingNumber (t) / 60.0f); }

    float rangeValue (const juce::String& t)
    {
        // The sign is ignored, so "24.4" and "-24.4 dB" parse alike. The divisor is the full
        // range, about 48.87 dB, so 24.4 gives about 0.5.
        return juce::jlimit (0.0f, 1.0f, -std::abs (leadingNumber (t)) / (40.0f * std::log10 (0.06f)));
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout GateProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        layout.add (makeRackFloat ("threshold", "Threshold", 0.35f, "dB", thresholdText, thresholdValue));
        layout.add (makeRackFloat ("attack", "Attack", 0.5f, "ms", attackText, attackValue));
        layout.add (makeRackFloat ("release", "Release", 0.5f, "ms", releaseText, releaseValue));
        layout.add (makeRackFloat ("range", "Range", 0.5f, "dB", rangeText, rangeValue));
        return layout;
    }

    GateProcessor::GateProcessor()
        : RackUnitProcessor ("Gate", "Gate", createParameterLayout())
    {
    }

    GateProcessor::~GateProcessor() = default;

    void GateProcessor::prepareToPlay (double sampleRate, int)
    {
        // The DSP is reset before its rate is set. The published values return to an open gate
        // with no reduction, so the editor doesn't show state from before.
        dsp.reset();
        dsp.sampleRate = rackSampleRate (sampleRate);
        gainReductionDb.exchange (0.0f);
        gateOpen.exchange (true);
    }

    void GateProcessor::reset()
    {
        dsp.reset();
    }

    void GateProcessor::processChannels (float* left, float* right, int n)
    {
        dsp.in = snapshotBool (rawIn, true);
        dsp.threshold = snapshotFloat (rawThreshold, 0.35f);
        dsp.attack = snapshotFloat (rawAttack, 0.5f);
        dsp.release = snapshotFloat (rawRelease, 0.5f);
        dsp.range = snapshotFloat (rawRange, 0.5f);

        dsp.process (left, right, n);

        gainReductionDb.exchange (dsp.reduction);
        gateOpen.exchange (dsp.open);
    }

    juce::AudioProcessorEditor* GateProcessor::createEditor() { return new GateEditor (*this); }
}
