/*
 * Runs the REDOLO tape echo. It builds a five-parameter layout, and on each block it copies the
 * time, feedback, mix and tone values into each channel's RedoloDsp. Its state restore fills in a
 * tone for states saved without one. prepareDsp must run before processDsp, because it sets each
 * loop's sample rate and clears the loop.
 */
#include "units/mixing/redolo/RedoloProcessor.h"

namespace forgeline
{
    RedoloProcessor::RedoloProcessor()
        : ForgelineProcessor ("REDOLO", "REDOLO", createParameterLayout()),
          time (rawParameter ("time")),
          feedback (rawParameter ("feedback")),
          mix (rawParameter ("mix")),
          tone (rawParameter ("tone"))
    {
    }

    juce::AudioProcessorValueTreeState::ParameterLayout RedoloProcessor::createParameterLayout()
    {
        ParameterVector v;
        v.push_back (makeBoolParameter (pid ("in"), "In", false));
        v.push_back (makeFloatParameter (pid ("time"), "Time", positionRange(), 0.35f));
        v.push_back (makeFloatParameter (pid ("feedback"), "Feedback", positionRange(), 0.35f));
        v.push_back (makeMixParameter (pid ("mix"), positionRange(), 0.3f));
        v.push_back (makeFloatParameter (pid ("tone"), "Tone", positionRange(), 0.5f));
        return makeParameterVector (v.begin(), v.end());
    }

    // A non-finite rate falls back to 48000 Hz. A finite rate is held within 8000 Hz to 1 MHz, so
    // 4000 Hz prepares as 8000.
    void RedoloProcessor::prepareDsp (double sampleRate)
    {
        // Above 1 MHz the wow alone would outgrow the loop; no real device runs there.
        const double rate = std::isfinite (sampleRate) ? juce::jlimit (8000.0, 1.0e6, sampleRate) : 48000.0;
        for (auto& d : dsp)
        {
            d.sampleRate = (float) rate;
            d.reset();
        }
    }

    void RedoloProcessor::processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        // The parameters are read once per block, so a change lands at the next block boundary and
        // every channel sees the same values.
        const float t = time.get(), fb = feedback.get(), m = mix.get(), tn = tone.get();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& d = dsp[ch];
            d.time = t;
            d.feedback = fb;
            d.mix = m;
            d.tone = tn;
            d.process (buffer.getWritePointer (ch), numSamples);
        }
    }

    void RedoloProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        const auto xml = readStateXml (data, sizeInBytes);
        if (xml == nullptr)
            return;

        // The older set had "time" but no "tone"; its repeats darkened at just under 3.5 kHz.
        float unused = 0.0f;
        // Both reads go to the raw XML before it is restored. A state that lacks both names, or
        // that has tone, is restored as saved.
        const bool toneMissing = readLegacyParam (xml.get(), "time", unused) && ! readLegacyParam (xml.get(), "tone", unused);

        restoreTree (*xml);
        if (toneMissing)
            setParameterRawValue ("tone", 0.3714f);
    }
}
