/*
 * Declares O'Master's four parameters and their text conversions, and runs the audio callback.
 * Each block copies the current parameter values into OMasterDsp, processes in place and then
 * publishes the block's largest output magnitude in outputPeak for the editor. prepareToPlay sizes
 * the DSP for the clamped rack rate and clears the published peak.
 */
#include "units/rack/omaster/OMasterProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/omaster/OMasterEditor.h"

#include <cmath>

namespace vxui::OMasterUnit
{
    juce::String toneText (float x)
    {
        // The distance from the centre is scaled so that either end reads 100. For example, x =
        // 0.2 gives |−0.3|·200 = 60, which shows as "WARM 60 %". Values within 0.0025 of 0.5 round
        // to 0 and show as "FLAT".
        const int n = (int) std::round (std::abs (x - 0.5f) * 200.0f);
        if (n == 0)
            return "FLAT";
        return juce::String (x < 0.5f ? "WARM " : "BRIGHT ") + juce::String (n) + " %";
    }

    float toneValue (const juce::String& text)
    {
        const auto u = text.trim().toUpperCase();
        if (u == "FLAT")
            return 0.5f;
        // The percentage is clamped to 0..100, so "BRIGHT 150" gives 1.0 and "WARM 40" gives 0.3.
        const float n = juce::jlimit (0.0f, 100.0f, digitsNumber (u));
        if (u.startsWith ("WARM"))
            return 0.5f - n / 200.0f;
        if (u.startsWith ("BRIGHT"))
            return 0.5f + n / 200.0f;
        // Text with neither prefix is read as a raw 0..1 value, clamped to that range.
        return juce::jlimit (0.0f, 1.0f, leadingNumber (text));
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout OMasterProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        layout.add (makeRackFloat ("air", "Air", 0.3f, "%", percentText, percentValue));
        layout.add (makeRackFloat ("tone", "Warm/Bright", 0.5f, "", toneText, toneValue));
        layout.add (makeRackFloat ("wide", "Wide", 0.35f, "%", percentText, percentValue));
        return layout;
    }

    OMasterProcessor::OMasterProcessor()
        : RackUnitProcessor ("O'Master", "OMaster", createParameterLayout(), (double) 0.015f)
    {
    }

    OMasterProcessor::~OMasterProcessor() = default;

    void OMasterProcessor::prepareToPlay (double sampleRate, int)
    {
        dsp.prepare (rackSampleRate (sampleRate));
        outputPeak.exchange (0.0f);
    }

    void OMasterProcessor::reset()
    {
        dsp.reset();
    }

    void OMasterProcessor::processChannels (float* left, float* right, int n)
    {
        // The parameters are snapshotted once at the start of each block, with the layout's
        // defaults passed as the fallback values.
        dsp.in = snapshotBool (rawIn, true);
        dsp.air = snapshotFloat (rawAir, 0.3f);
        dsp.tone = snapshotFloat (rawTone, 0.5f);
        dsp.wide = snapshotFloat (rawWide, 0.35f);

        dsp.process (left, right, n);

        // the meter follows the output, also while the unit is switched out
        float peak = 0.0f;
        for (const float* x : { left, right })
        {
            if (x == nullptr)
                continue;
            // The peak magnitude is the larger of -min and max, so a block spanning -0.8..0.5
            // gives 0.8. A null right channel is skipped, so mono measures the left channel alone.
            const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
            peak = juce::jmax (peak, juce::jmax (range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd()));
        }
        // Each block overwrites the previous value, so the editor only ever sees the latest
        // block's peak.
        outputPeak.exchange (peak);
    }

    juce::AudioProcessorEditor* OMasterProcessor::createEditor() { return new OMasterEditor (*this); }
}
