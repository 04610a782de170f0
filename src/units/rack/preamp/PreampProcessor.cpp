/*
 * Declares the Preamp's parameters, with a dB text mapping for drive. Each block runs the DSP in
 * place, then publishes a smoothed output RMS and the DSP's saturation figure for the editor.
 * prepareToPlay must come before processing: it sets the DSP rate and the meter coefficient, then
 * clears all state through reset.
 */
#include "units/rack/preamp/PreampProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/preamp/PreampEditor.h"

#include <cmath>

namespace vxui::PreampUnit
{
    juce::String driveText (float x)
    {
        // Drive is shown as the gain of 3x+1 in dB: x = 0 shows +0.0 dB and x = 1 shows
        // 20·log10(4) ≈ +12.0 dB.
        return formatNumber ("+%.1f dB", 20.0f * std::log10 (3.0f * x + 1.0f));
    }

    float driveValue (const juce::String& text)
    {
        // This is the inverse of driveText. For example, "+6 dB" gives (1.995-1)/3 ≈ 0.33. Values
        // outside 0..12 dB pin to the ends of the range.
        const float v = (std::pow (10.0f, leadingNumber (text) / 20.0f) - 1.0f) / 3.0f;
        return juce::jlimit (0.0f, 1.0f, v);
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout PreampProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        layout.add (makeRackFloat ("drive", "Drive", 0.3f, "dB", driveText, driveValue));
        layout.add (makeRackFloat ("iron", "Iron", 0.3f, "%", percentText, percentValue));
        layout.add (makeRackFloat ("air", "Air", 0.3f, "%", percentText, percentValue));
        return layout;
    }

    PreampProcessor::PreampProcessor()
        : RackUnitProcessor ("Preamp", "Preamp", createParameterLayout())
    {
    }

    PreampProcessor::~PreampProcessor() = default;

    void PreampProcessor::prepareToPlay (double sampleRate, int)
    {
        dsp.prepare (rackSampleRate (sampleRate));
        // This is a one-pole coefficient for a 100 ms time constant, using dsp.sampleRate so it
        // follows the clamped rate. At 48 kHz it is about 0.000208.
        meterCoefficient = 1.0f - std::exp (-1.0f / (dsp.sampleRate * 0.1f));
        reset();
    }

    void PreampProcessor::reset()
    {
        dsp.reset();
        meanSquare = 0.0f;
        outputRms.exchange (0.0f);
        saturationDb.exchange (0.0f);
    }

    void PreampProcessor::processChannels (float* left, float* right, int n)
    {
        dsp.in = snapshotBool (rawIn, true);
        dsp.drive = snapshotFloat (rawDrive, 0.3f);
        dsp.iron = snapshotFloat (rawIron, 0.3f);
        dsp.air = snapshotFloat (rawAir, 0.3f);

        dsp.process (left, right, n);

        // the meter follows the output, also while the unit is switched out
        if (left != nullptr)
        {
            // In stereo the two channels' squares are averaged, so identical left and right
            // signals read the same as mono.
            float ms = meanSquare;
            const float k = meterCoefficient;
            if (right != nullptr)
                for (int i = 0; i < n; ++i)
                    ms += k * ((left[i] * left[i] + right[i] * right[i]) * 0.5f - ms);
            else
                for (int i = 0; i < n; ++i)
                    ms += k * (left[i] * left[i] - ms);
            meanSquare = ms;
        }

        // This is published even when left is null, in which case the previous mean square is
        // reported again.
        outputRms.exchange (std::sqrt (meanSquare));
        saturationDb.exchange (dsp.saturation);
    }

    juce::AudioProcessorEditor* PreampProcessor::createEditor() { return new PreampEditor (*this); }
}
