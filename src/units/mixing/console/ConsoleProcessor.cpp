/*
 * Turns six 0..1 band positions into dB gains and drives two ConsoleDsp channels with them. Band
 * ids and names come from two parallel tables, and each band defaults to the centre of its travel.
 * Preparation sets the rate and zeroes the filter states on both channels. Each block converts the
 * positions to dB once and gives the same gains to every channel present.
 */
#include "units/mixing/console/ConsoleProcessor.h"

namespace forgeline
{
    namespace
    {
        // Both tables are indexed by band, lowest first, in the order of ConsoleDsp::centres.
        const char* const bandIds[ConsoleDsp::numBands] = { "b80", "b220", "b500", "b1k2", "b3k2", "b8k" };
        const char* const bandNames[ConsoleDsp::numBands] = { "80 Hz", "220 Hz", "500 Hz", "1.2 kHz", "3.2 kHz", "8 kHz" };
    }

    ConsoleProcessor::ConsoleProcessor()
        : ForgelineProcessor ("VARLO Q", "VARLOQ", createParameterLayout())
    {
        // rawParameter needs the tree that the base constructor has just built from this layout.
        for (int b = 0; b < ConsoleDsp::numBands; ++b)
            bands[b] = rawParameter (bandIds[b]);
    }

    juce::AudioProcessorValueTreeState::ParameterLayout ConsoleProcessor::createParameterLayout()
    {
        ParameterVector v;
        v.push_back (makeBoolParameter (pid ("in"), "In", false));
        for (int b = 0; b < ConsoleDsp::numBands; ++b)
            v.push_back (makeFloatParameter (pid (bandIds[b]), bandNames[b], positionRange(), 0.5f));
        return makeParameterVector (v.begin(), v.end());
    }

    void ConsoleProcessor::prepareDsp (double sampleRate)
    {
        // A host that reports no usable rate gets the engine's default rather than filters
        // built for a rate of zero.
        const auto rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? (float) sampleRate : 48000.0f;
        // Both channels are reset, even if only one will later be processed.
        for (auto& d : dsp)
        {
            d.sampleRate = rate;
            for (int b = 0; b < ConsoleDsp::numBands; ++b)
                d.z1[b] = d.z2[b] = 0.0f;
        }
    }

    void ConsoleProcessor::processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        // Positions map to -12..+12 dB, so 0.75 gives +6 dB; the gains are worked out once and
        // shared by the channels.
        float gains[ConsoleDsp::numBands];
        for (int b = 0; b < ConsoleDsp::numBands; ++b)
            gains[b] = 24.0f * bands[b].get() - 12.0f;

        // In a mono block only dsp[0] runs, and dsp[1] keeps whatever state it had.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& d = dsp[ch];
            for (int b = 0; b < ConsoleDsp::numBands; ++b)
                d.gainDb[b] = gains[b];
            d.process (buffer.getWritePointer (ch), numSamples);
        }
    }
}
