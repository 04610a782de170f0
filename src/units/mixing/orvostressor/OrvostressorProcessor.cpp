/*
 * Binds the processor to its parameter layout and feeds two OrvostressorDsp channels. Each block
 * reads the parameter values once, copies them into every active channel's settings and processes
 * that channel in place, so the channels share settings but keep separate envelopes. prepareDsp
 * sets the sample rate and clears the envelopes before processing.
 */
#include "units/mixing/orvostressor/OrvostressorProcessor.h"

namespace forgeline
{
    OrvostressorProcessor::OrvostressorProcessor()
        : ForgelineProcessor ("ORVOSTRESSOR", "ORVOSTRESSOR", createParameterLayout()),
          input (rawParameter ("input")),
          attack (rawParameter ("attack")),
          release (rawParameter ("release")),
          output (rawParameter ("output")),
          ratio (rawParameter ("ratio"))
    {
    }

    juce::AudioProcessorValueTreeState::ParameterLayout OrvostressorProcessor::createParameterLayout()
    {
        // Defaults match the OrvostressorDsp member defaults, and the ratio labels follow the
        // order of OrvostressorDsp::ratios.
        ParameterVector v;
        v.push_back (makeBoolParameter (pid ("in"), "In", false));
        v.push_back (makeFloatParameter (pid ("input"), "Input", positionRange(), 0.35f));
        v.push_back (makeFloatParameter (pid ("attack"), "Attack", positionRange(), 0.3f));
        v.push_back (makeFloatParameter (pid ("release"), "Release", positionRange(), 0.4f));
        v.push_back (makeFloatParameter (pid ("output"), "Output", positionRange(), 0.5f));
        v.push_back (makeRatioChoiceParameter (pid ("ratio"),
                                               { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "RAD!" }, 3));
        return makeParameterVector (v.begin(), v.end());
    }

    void OrvostressorProcessor::prepareDsp (double sampleRate)
    {
        for (auto& d : dsp)
        {
            // A non-finite rate falls back to 48 kHz, and rates below 8 kHz are raised to 8 kHz.
            d.sampleRate = std::isfinite (sampleRate) ? juce::jmax (8000.0, sampleRate) : 48000.0;
            d.envelope = 0.0f;
        }
    }

    void OrvostressorProcessor::processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        const float in = input.get(), out = output.get(), att = attack.get(), rel = release.get();
        const int item = ratio.index();
        // dsp is indexed by channel, so numChannels must not exceed 2.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& d = dsp[ch];
            d.input = in;
            d.output = out;
            d.attack = att;
            d.release = rel;
            d.ratio = item;
            d.process (buffer.getWritePointer (ch), numSamples);
        }
    }
}
