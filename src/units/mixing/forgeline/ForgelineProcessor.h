#pragma once
// The frame the forgeline units share: the units' common frame with its buses named "In" and
// "Out", the "in" switch that leaves the audio untouched while off, parameters read once per
// block, the reader of older states' values; no editor, no latency.
#include "units/UnitProcessor.h"
#include "units/mixing/forgeline/ForgelineParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace forgeline
{
    // The value of one parameter of a saved state's XML: the first "PARAM" child (tag ignoring
    // case) whose "id" equals id exactly; its "value" read as a number (untrusted::readNumber),
    // 0 when it has none, NaN when it is no finite number.
    // False, with out untouched, when there is no XML or no such child.
    bool readLegacyParam (const juce::XmlElement* xml, const juce::String& id, float& out);

    class ForgelineProcessor : public units::UnitProcessor
    {
    public:
        ~ForgelineProcessor() override;

        void prepareToPlay (double sampleRate, int maximumBlockSize) override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
        using juce::AudioProcessor::processBlock;

        // Sets a bool parameter through the host-notifying path when its state differs.
        void setBoolParameterValue (const juce::String& id, bool value);

        using units::UnitProcessor::parameters;

    protected:
        ForgelineProcessor (const char* name, const char* stateType,
                            juce::AudioProcessorValueTreeState::ParameterLayout layout);

        // The raw value of one parameter as the audio thread reads it: a float's position, a
        // choice's item index, 0 or 1 for a bool. A value that is not finite (a host may send
        // anything) reads as the parameter's default.
        struct RawParameter
        {
            const std::atomic<float>* value = nullptr;
            float fallback = 0.0f;

            float get() const noexcept
            {
                const float v = value->load (std::memory_order_relaxed);
                return std::isfinite (v) ? v : fallback;
            }
            int index() const noexcept { return (int) get(); }   // truncation toward zero
            bool on() const noexcept { return get() != 0.0f; }
        };

        RawParameter rawParameter (const char* id) const;

        // The unit's part of preparation and of the block; the block comes here only with "in"
        // on, at least one sample and at least one channel (numChannels is 1 or 2).
        virtual void prepareDsp (double sampleRate) = 0;
        virtual void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) = 0;

        // The saved state's XML when its root names this unit (ignoring case), else null.
        std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes) const;

        // Replaces the parameter tree by the one in the XML; parameters missing from it, and
        // those whose stored value is not a finite number, return to their defaults.
        void restoreTree (const juce::XmlElement& xml);

        // Sets a parameter to a raw value (a float's position or a choice's item index) through
        // the host-notifying path, only when its value differs.
        void setParameterRawValue (const juce::String& id, float rawValue);

    private:
        RawParameter inSwitch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForgelineProcessor)
    };
}
