/*
 * Stands in for a plug-in in chain tests. It declares at most one input and one output bus from
 * channel counts and reports a given latency. Each block is either multiplied by a fixed gain or
 * handed to onProcess. Counters record prepare and process calls and the channel count of the last
 * block, so tests can see how the chain drove it.
 */
#pragma once
// A tiny in-process plug-in for chain tests: configurable buses and latency, a fixed gain.
#include <juce_audio_processors/juce_audio_processors.h>

namespace vzdtest
{
    class FakePlugin : public juce::AudioPluginInstance
    {
    public:
        FakePlugin (int ins, int outs, int latency = 0, float gainToApply = 1.0f)
            : juce::AudioPluginInstance (makeBuses (ins, outs)), gain (gainToApply)
        {
            setLatencySamples (latency);
        }

        // A count of zero leaves that bus out, and any other count gets the canonical channel set
        // for it, such as stereo for 2.
        static BusesProperties makeBuses (int ins, int outs)
        {
            BusesProperties props;
            if (ins > 0) props = props.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (ins), true);
            if (outs > 0) props = props.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outs), true);
            return props;
        }

        // Accepts only the layout it was made with.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return false; }

        void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Fake"; d.pluginFormatName = "Test"; }
        const juce::String getName() const override { return "Fake"; }
        void prepareToPlay (double, int) override { ++prepareCount; }
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            ++processCount;
            lastChannels = buffer.getNumChannels();
            // When onProcess is set it replaces the gain entirely.
            if (onProcess) onProcess (buffer);
            else buffer.applyGain (gain);
        }
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        // Public fields that tests set and read directly; gain applies only while onProcess is
        // empty.
        float gain;
        int prepareCount = 0, processCount = 0, lastChannels = 0;
        std::function<void (juce::AudioBuffer<float>&)> onProcess;
    };
}
