/*
 * Connects De-Ess's parameters to its DSP. The layout declares in, freq, amount and listen, and
 * prepareToPlay sets the rate and clears the DSP state. Each block copies snapshots of the four
 * parameters into the DSP before processing, then publishes the resulting reduction for the
 * editor.
 */
#include "units/rack/deess/DeEssProcessor.h"

#include "units/ParameterMakers.h"
#include "units/rack/deess/DeEssEditor.h"

namespace vxui::DeEssUnit
{
    juce::String freqText (float x)
    {
        // x is clamped first. For example, 0.5 gives 6500 Hz, which shows as "6.5 kHz".
        return formatNumber ("%.1f kHz", (5000.0f * juce::jlimit (0.0f, 1.0f, x) + 4000.0f) / 1000.0f);
    }

    float freqValue (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        const float v = digitsNumber (t);
        // A number below 100 is taken as kHz, so "6.5" and "6.5 kHz" both give 6500 Hz, while
        // "7000" stays in Hz. 6500 Hz then maps to 0.5. Empty text reads 0 Hz and clamps to 0.
        const float hz = (t.containsChar ('k') || v < 100.0f) ? 1000.0f * v : v;
        return juce::jlimit (0.0f, 1.0f, (hz - 4000.0f) / 5000.0f);
    }

    juce::String listenText (bool on) { return on ? "LISTEN" : "OUT"; }

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout DeEssProcessor::createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeBoolParameter ({ "in", 1 }, "In", true));
        // The defaults here must match the fallbacks used in processChannels.
        layout.add (makeRackFloat ("freq", "Freq", 0.5f, "kHz", freqText, freqValue));
        layout.add (makeRackFloat ("amount", "Amount", 0.4f, "%", percentText, percentValue));
        // The listen value text is "LISTEN" or "OUT", through listenText.
        layout.add (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { "listen", 1 }, "Listen", false,
            juce::AudioParameterBoolAttributes().withStringFromValueFunction ([] (bool on, int) { return listenText (on); })));
        return layout;
    }

    DeEssProcessor::DeEssProcessor()
        : RackUnitProcessor ("De-Ess", "DeEss", createParameterLayout())
    {
    }

    DeEssProcessor::~DeEssProcessor() = default;

    void DeEssProcessor::prepareToPlay (double sampleRate, int)
    {
        dsp.sampleRate = rackSampleRate (sampleRate);
        dsp.reset();
        setLatencySamples (0);
        // Clears the published meter value so a stale reading does not carry over into the new
        // run.
        reductionDb.exchange (0.0f);
    }

    void DeEssProcessor::reset()
    {
        dsp.reset();
    }

    void DeEssProcessor::processChannels (float* left, float* right, int n)
    {
        // Each fallback equals the layout's default, so a missing or non-finite value acts as that
        // default.
        dsp.in = snapshotBool (rawIn, true);
        dsp.freq = snapshotFloat (rawFreq, 0.5f);
        dsp.amount = snapshotFloat (rawAmount, 0.4f);
        dsp.listen = snapshotBool (rawListen, false);

        dsp.process (left, right, n);

        // Published once per block, after processing, for the editor's refresh to read.
        reductionDb.exchange (dsp.reduction);
    }

    juce::AudioProcessorEditor* DeEssProcessor::createEditor() { return new DeEssEditor (*this); }
}
