/*
 * Connects the compressor's parameters to its DSP. The constructor caches raw readers for seven
 * controls, and the base class owns the "in" switch. The layout declares their stepped choices and
 * defaults, and preparation hands the rate to the DSP and then clears its running state. Each
 * block copies the current settings into the DSP before running it in mono or linked stereo, so a
 * control change takes effect at the next block.
 */
#include "units/mixing/clasko/ClaskoProcessor.h"

namespace forgeline
{
    // The base constructor has already built the parameter tree from createParameterLayout, so
    // every id looked up here must appear in that layout.
    ClaskoProcessor::ClaskoProcessor()
        : ForgelineProcessor ("CLASKO", "CLASKO", createParameterLayout()),
          threshold (rawParameter ("threshold")),
          ratio (rawParameter ("ratio")),
          attack (rawParameter ("attack")),
          release (rawParameter ("release")),
          makeup (rawParameter ("makeup")),
          mix (rawParameter ("mix")),
          schpf (rawParameter ("schpf"))
    {
    }

    ClaskoProcessor::~ClaskoProcessor() = default;

    juce::AudioProcessorValueTreeState::ParameterLayout ClaskoProcessor::createParameterLayout()
    {
        ParameterVector v;
        v.push_back (makeBoolParameter (pid ("in"), "In", false));
        v.push_back (makeFloatParameter (pid ("threshold"), "Threshold", positionRange(), 0.6f));
        // Only the item index reaches the DSP, so the order of these texts is their meaning: the
        // default 1 is "2:1" and index 4 is AUTO.
        v.push_back (makeRatioChoiceParameter (pid ("ratio"), { "1.5:1", "2:1", "4:1", "10:1", "AUTO" }, 1));
        v.push_back (makeChoiceParameter (pid ("attack"), "Attack", { "0.1", "0.3", "1", "3", "10", "30" }, 3));
        v.push_back (makeChoiceParameter (pid ("release"), "Release", { "0.1", "0.3", "0.6", "1.2", "AUTO" }, 4));
        v.push_back (makeFloatParameter (pid ("makeup"), "Make-Up", positionRange(), 0.15f));
        v.push_back (makeMixParameter (pid ("mix"), positionRange(), 1.0f));
        v.push_back (makeChoiceParameter (pid ("schpf"), "SC HPF", { "OFF", "60", "90", "150" }, 1));
        return makeParameterVector (v.begin(), v.end());
    }

    void ClaskoProcessor::prepareDsp (double sampleRate)
    {
        dsp.prepare (sampleRate);
        dsp.clearRunningState();
    }

    void ClaskoProcessor::processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        // A threshold position of 0..1 maps to -40..0 dB; the default 0.6 gives 40 * 0.6 - 40 =
        // -16 dB.
        dsp.thresholdDb = 40.0f * threshold.get() - 40.0f;
        dsp.ratio = ratio.index();
        dsp.attack = attack.index();
        dsp.release = release.index();
        dsp.schpf = schpf.index();
        // A make-up position of 0..1 maps to 0..18 dB; the default 0.15 gives 2.7 dB.
        dsp.makeupDb = 18.0f * makeup.get();
        dsp.mix = mix.get();

        // numChannels is only 1 or 2 here, so any channel beyond the second is never touched.
        if (numChannels == 1)
            dsp.processMono (buffer.getWritePointer (0), numSamples);
        else
            dsp.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);
    }
}
