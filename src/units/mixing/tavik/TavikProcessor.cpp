/*
 * Binds the TAVIK parameters to two TavikDsp channels. Each block copies the current control
 * values into every processed channel before running it. A state restore either loads the saved
 * tree or converts the older peak-reduction parameter set.
 */
#include "units/mixing/tavik/TavikProcessor.h"

namespace forgeline
{
    TavikProcessor::TavikProcessor()
        : ForgelineProcessor ("TAVIK", "TAVIK", createParameterLayout()),
          thresh (rawParameter ("thresh")),
          ratio (rawParameter ("ratio")),
          attack (rawParameter ("attack")),
          release (rawParameter ("release")),
          gain (rawParameter ("gain")),
          opto (rawParameter ("opto"))
    {
    }

    juce::AudioProcessorValueTreeState::ParameterLayout TavikProcessor::createParameterLayout()
    {
        ParameterVector v;
        v.push_back (makeBoolParameter (pid ("in"), "In", false));
        v.push_back (makeFloatParameter (pid ("thresh"), "Thresh", positionRange(), 0.6f));
        v.push_back (makeRatioChoiceParameter (pid ("ratio"), { "1.5:1", "2:1", "2.5:1", "3:1", "4:1", "6:1", "10:1" }, 1));
        v.push_back (makeFloatParameter (pid ("attack"), "Attack", positionRange(), 0.35f));
        v.push_back (makeFloatParameter (pid ("release"), "Release", positionRange(), 0.4f));
        v.push_back (makeFloatParameter (pid ("gain"), "Gain", positionRange(), 0.25f));
        v.push_back (makeBoolParameter (pid ("opto"), "Opto", true));
        return makeParameterVector (v.begin(), v.end());
    }

    void TavikProcessor::prepareDsp (double sampleRate)
    {
        for (auto& d : dsp)
        {
            // A non-finite rate becomes 48000 Hz, and a finite one is raised to at least 8000 Hz.
            // The detector and the reduction restart from silence.
            d.sampleRate = std::isfinite (sampleRate) ? juce::jmax (8000.0, sampleRate) : 48000.0;
            d.meanSquare = 0.0f;
            d.gainReductionDb = 0.0f;
        }
    }

    void TavikProcessor::processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        const float thr = thresh.get(), att = attack.get(), rel = release.get(), makeup = gain.get();
        // The ratio is passed as an item index; TavikDsp clamps it to 0..6 and looks up the ratio.
        const int item = ratio.index();
        const bool isOpto = opto.on();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& d = dsp[ch];
            d.thresh = thr;
            d.attack = att;
            d.release = rel;
            d.gain = makeup;
            d.ratio = item;
            d.opto = isOpto;
            d.process (buffer.getWritePointer (ch), numSamples);
        }
    }

    void TavikProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        const auto xml = readStateXml (data, sizeInBytes);
        if (xml == nullptr)
            return;

        float peakReduction = 0.0f, unused = 0.0f;
        // The state counts as legacy only if the XML has peakreduction and lacks thresh; a state
        // with both is restored as saved. A null XML leaves everything unchanged.
        if (readLegacyParam (xml.get(), "peakreduction", peakReduction) && ! readLegacyParam (xml.get(), "thresh", unused))
            migrateOlderState (*xml, peakReduction);
        else
            restoreTree (*xml);
    }

    void TavikProcessor::migrateOlderState (const juce::XmlElement& xml, float peakReduction)
    {
        // The older set took a peak-reduction amount and a 0..+12 dB gain; the rest of its sound
        // (3:1, 10 ms attack, 300 ms release, optical) is what the current controls are set to.
        // Other parameters keep their values. A stored value that is not a number gives the
        // parameter's default.
        float oldGain = 0.0f, in = 0.0f;
        readLegacyParam (&xml, "gain", oldGain);
        const bool hasIn = readLegacyParam (&xml, "in", in);

        float newThresh = 0.6f;
        if (std::isfinite (peakReduction))
        {
            // The reduction amount maps to a threshold. For example, q = 0 gives about -4.35 dB
            // (stored as 0.891) and q = 1 about -22.86 dB (0.429), so more reduction means a lower
            // threshold.
            const double q = juce::jlimit (0.0, 1.0, (double) peakReduction);
            const double thresholdDb = 20.0 * std::log10 (0.3 / (2.6 * q + 0.35)) - 3.01;
            newThresh = (float) juce::jlimit (0.0, 1.0, (thresholdDb + 40.0) / 40.0);
        }
        setParameterRawValue ("thresh", newThresh);
        // The old gain spanned 12 dB of the new 18 dB range, so full old gain becomes 0.667.
        setParameterRawValue ("gain", std::isfinite (oldGain) ? juce::jlimit (0.0f, 1.0f, oldGain) * 12.0f / 18.0f : 0.25f);
        // These raw values follow TavikDsp's mappings. Ratio item 3 is 3:1, attack (10 - 0.5) /
        // 79.5 gives 10 ms, and release (300 - 50) / 1450 gives 300 ms.
        setParameterRawValue ("ratio", 3.0f);
        setParameterRawValue ("attack", 0.11949685f);
        setParameterRawValue ("release", 0.1724138f);
        setBoolParameterValue ("opto", true);
        // IN is set only when the old state stored it, and a non-finite stored value turns it off.
        if (hasIn)
            setBoolParameterValue ("in", std::isfinite (in) && in > 0.5f);
    }
}
