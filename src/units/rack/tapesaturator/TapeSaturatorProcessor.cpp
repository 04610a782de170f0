#include "units/rack/tapesaturator/TapeSaturatorProcessor.h"

#include "host/ParameterMakers.h"
#include "units/rack/RackUnitFrame.h"
#include "units/rack/tapesaturator/TapeSaturatorEditor.h"

namespace vxui::TapeSaturatorUnit
{
    juce::String outputText (float x) { return formatNumber ("%+.1f dB", 24.0f * x - 12.0f); }

    float outputValue (const juce::String& text)
    {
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
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "TapeSaturator", createParameterLayout())
    {
        rawIn = parameters.getRawParameterValue ("in");
        rawDrive = parameters.getRawParameterValue ("drive");
        rawOutput = parameters.getRawParameterValue ("output");
    }

    TapeSaturatorProcessor::~TapeSaturatorProcessor() = default;

    void TapeSaturatorProcessor::prepareToPlay (double sampleRate, int)
    {
        dsp.sampleRate = rackSampleRate (sampleRate);
        dsp.reset();
        drivenPeak.exchange (0.0f);
    }

    void TapeSaturatorProcessor::reset()
    {
        dsp.reset();
        drivenPeak.exchange (0.0f);
    }

    void TapeSaturatorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        clearExtraOutputs (*this, buffer);

        dsp.in = snapshotBool (rawIn, true);
        dsp.drive = snapshotFloat (rawDrive, 0.3f);
        dsp.output = snapshotFloat (rawOutput, 0.5f);

        const int channels = buffer.getNumChannels();
        dsp.process (channels > 0 ? buffer.getWritePointer (0) : nullptr,
                     channels > 1 ? buffer.getWritePointer (1) : nullptr, buffer.getNumSamples());

        drivenPeak.exchange (dsp.peak);
    }

    juce::AudioProcessorEditor* TapeSaturatorProcessor::createEditor() { return new TapeSaturatorEditor (*this); }

    void TapeSaturatorProcessor::getStateInformation (juce::MemoryBlock& destData) { writeRackState (parameters, destData); }
    void TapeSaturatorProcessor::setStateInformation (const void* data, int size) { readRackState (parameters, data, size); }
    bool TapeSaturatorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const { return isRackLayoutSupported (layouts); }
}
