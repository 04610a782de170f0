#pragma once
// A small processor standing in for a built-in unit in the host tests.
#include <juce_audio_processors/juce_audio_processors.h>

namespace vzdtest
{
    // A parameter without an id, to check the ids the wrapper makes up.
    struct PlainParam final : juce::AudioProcessorParameter
    {
        // Starts equal to getDefaultValue, so an untouched parameter reports its default.
        float value = 0.25f;
        float getValue() const override { return value; }
        void setValue (float v) override { value = v; }
        float getDefaultValue() const override { return 0.25f; }
        juce::String getName (int) const override { return "Plain"; }
        juce::String getLabel() const override { return "u"; }
        float getValueForText (const juce::String& t) const override { return t.getFloatValue(); }
        juce::String getText (float v, int) const override { return "plain " + juce::String (v, 2); }
    };

    struct OwnEditor final : juce::AudioProcessorEditor
    {
        explicit OwnEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
        {
            setResizable (true, false);
            // The starting size of 320 by 210 lies inside these limits of 100 to 900 wide and 80
            // to 700 high. No corner resizer is added.
            setResizeLimits (100, 80, 900, 700);
            setSize (320, 210);
        }
    };

    // Stereo main bus in and out plus a side-chain input that is off by default. Its gain
    // parameter scales the audio; its state is the gain value.
    class TestProcessor final : public juce::AudioProcessor
    {
    public:
        // Passing false makes hasEditor return false and createEditor return null.
        explicit TestProcessor (bool withEditor = true)
            : juce::AudioProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                        .withInput ("Sidechain", juce::AudioChannelSet::mono(), false)
                                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
              ownEditor (withEditor)
        {
            // addParameter takes ownership, so these raw pointers stay valid as long as the
            // processor does. The parameters are indexed in the order they are added: gain 0, on
            // 1, bypass 2, plain 3.
            addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                                                juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
            addParameter (on = new juce::AudioParameterBool (juce::ParameterID { "on", 1 }, "On", true));
            addParameter (bypass = new juce::AudioParameterBool (juce::ParameterID { "bypass", 1 }, "Bypass", false));
            addParameter (plain = new PlainParam());
            // This latency holds until prepareToPlay replaces it with latencyOnPrepare.
            setLatencySamples (64);
        }

        const juce::String getName() const override { return "Test Unit"; }
        void prepareToPlay (double sr, int bs) override { preparedRate = sr; preparedBlock = bs; setLatencySamples (latencyOnPrepare); }
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
        {
            ++processCalls;
            // Applies to all channels. For example, a gain of 0.5 halves every sample.
            b.applyGain (gain->get());
        }
        bool isBusesLayoutSupported (const BusesLayout& l) const override
        {
            // The side-chain bus is not checked, so layouts with it on and with it off are both
            // accepted.
            return l.getMainInputChannelSet() == l.getMainOutputChannelSet() && ! l.getMainOutputChannelSet().isDisabled();
        }
        double getTailLengthSeconds() const override { return 1.5; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return ownEditor ? new OwnEditor (*this) : nullptr; }
        bool hasEditor() const override { return ownEditor; }
        int getNumPrograms() override { return 3; }
        int getCurrentProgram() override { return program; }
        void setCurrentProgram (int i) override { program = i; }
        const juce::String getProgramName (int i) override { return "Program " + juce::String (i); }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock& dest) override
        {
            // The stream replaces dest's contents with four bytes, not appending to them.
            juce::MemoryOutputStream (dest, false).writeFloat (gain->get());
        }
        void setStateInformation (const void* data, int size) override
        {
            juce::MemoryInputStream in (data, (size_t) size, false);
            *gain = in.readFloat();
        }
        // Exposes the bypass parameter to the host as the processor's bypass parameter.
        juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterBool* on = nullptr;
        juce::AudioParameterBool* bypass = nullptr;
        PlainParam* plain = nullptr;
        bool ownEditor = true;
        int program = 0;
        int processCalls = 0;
        // This differs from the constructor's 64, so preparing the processor visibly changes its
        // latency.
        int latencyOnPrepare = 128;
        double preparedRate = 0;
        int preparedBlock = 0;
    };
}
