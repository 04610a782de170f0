#pragma once
// A processor that does nothing, for tests and benchmarks that need a unit only for its
// parameters: the audio passes untouched, and it has no programs, state, MIDI or editor. A
// subclass adds its parameters and its name.
#include <juce_audio_processors/juce_audio_processors.h>

namespace vzdtest
{
    class StubProcessor : public juce::AudioProcessor
    {
    public:
        StubProcessor() = default;
        explicit StubProcessor (const BusesProperties& buses) : juce::AudioProcessor (buses) {}

        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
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
    };
}
