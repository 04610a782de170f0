/*
 * Declares the Tape Saturator's parameters and runs its DSP. Each block copies the in, drive and
 * output values into dsp, processes in place and publishes dsp.peak as drivenPeak for the editor.
 */
#include "units/rack/tapesaturator/TapeSaturatorProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/tapesaturator/TapeSaturatorEditor.h"

namespace vxui::TapeSaturatorUnit
{
    // Example: x = 0.75 shows "+6.0 dB", and x = 0 shows "-12.0 dB".
    juce::String outputText (float x) { return formatNumber ("%+.1f dB", 24.0f * x - 12.0f); }

    float outputValue (const juce::String& text)
    {
        // Inverse of outputText: "+6 dB" gives 18 / 24 = 0.75, and values outside -12..+12 dB
        // clamp to the ends.
        return juce::jlimit (0.0f, 1.0f, (leadingNumber (text) + 12.0f) / 24.0f);
    }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout TapeSaturatorProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        layout.add (makeRackFloat ("drive", "Drive", 0.3f, "%", percentText, percentValue));
        layout.add (makeRackFloat ("output", "Output", 0.5f, "dB", outputText, outputValue));
        return layout;
    }

    TapeSaturatorProcessor::TapeSaturatorProcessor()
        : RackUnitProcessor ("Tape Saturator", "TapeSaturator", createParameterLayout(), (double) 0.37142858f)
    {
    }

    TapeSaturatorProcessor::~TapeSaturatorProcessor() = default;

    void TapeSaturatorProcessor::prepareToPlay (double sampleRate, int)
    {
        // The rate is set before reset, and the low-pass coefficient is computed from it on every
        // block.
        dsp.sampleRate = rackSampleRate (sampleRate);
        dsp.reset();
        drivenPeak.exchange (0.0f);
    }

    void TapeSaturatorProcessor::reset()
    {
        dsp.reset();
        drivenPeak.exchange (0.0f);
    }

    // Parameters are read once per block; drive and trim changes are ramped across the block by
    // the DSP.
    void TapeSaturatorProcessor::processChannels (float* left, float* right, int n)
    {
        dsp.in = snapshotBool (rawIn, true);
        dsp.drive = snapshotFloat (rawDrive, 0.3f);
        dsp.output = snapshotFloat (rawOutput, 0.5f);

        dsp.process (left, right, n);

        drivenPeak.exchange (dsp.peak);
    }

    juce::AudioProcessorEditor* TapeSaturatorProcessor::createEditor() { return new TapeSaturatorEditor (*this); }
}
