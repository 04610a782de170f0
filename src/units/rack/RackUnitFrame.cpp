/*
 * Implements the shared rack helpers and the base processor's block: the parameter factory, the
 * sample-rate floor, text parsing and formatting, the per-block parameter snapshots and output
 * clearing. processBlock clears the extra outputs first, then passes only the first two channel
 * pointers and the block length to the unit's processChannels, so a unit never handles the buffer
 * itself.
 */
#include "units/rack/RackUnitFrame.h"

#include "units/ParameterMakers.h"

#include <cmath>
#include <cstdio>

namespace vxui
{
    std::unique_ptr<juce::AudioParameterFloat> makeRackFloat (const char* id, const char* name, float defaultValue,
                                                              const char* label,
                                                              std::function<juce::String (float)> toText,
                                                              std::function<float (const juce::String&)> fromText)
    {
        // The int argument JUCE passes to the string function is ignored. toText is captured by
        // copy, so the lambda stays valid after this call returns.
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withLabel (label)
                              .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })
                              .withValueFromStringFunction (std::move (fromText));
        // The range is 0..1 in steps of 0.0001 for every unit, so defaultValue is already
        // normalised. For example, 0.4 shows as "40 %" through percentText.
        return makeFloatParameterWithText ({ id, 1 }, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f),
                                           defaultValue, attributes);
    }

    float rackSampleRate (double sampleRate) noexcept
    {
        // NaN fails the comparison and infinity fails isfinite, so both fall to 8000. For example,
        // 44100 passes through as 44100.0f.
        return sampleRate >= 8000.0 && std::isfinite (sampleRate) ? (float) sampleRate : 8000.0f;
    }

    juce::String percentText (float value)
    {
        // Example: 0.456 becomes 45.6, rounds to 46, and reads "46 %".
        return juce::String ((int) std::round (100.0f * value)) + " %";
    }

    float percentValue (const juce::String& text)
    {
        // Example: "46 %" reads 46 and gives 0.46. "150" gives 1.5, which is clamped to 1.
        return juce::jlimit (0.0f, 1.0f, leadingNumber (text) / 100.0f);
    }

    float leadingNumber (const juce::String& text)
    {
        const auto v = text.getFloatValue();
        // A NaN reading is turned into 0, so the text functions never pass a NaN to a parameter.
        return std::isnan (v) ? 0.0f : v;
    }

    float digitsNumber (const juce::String& text)
    {
        // Example: "4.5 kHz" keeps "4.5" and reads 4.5. A minus sign is dropped as well, so "-3"
        // reads 3.
        return leadingNumber (text.retainCharacters ("0123456789."));
    }

    juce::String formatNumber (const char* format, double value)
    {
        char text[64];
        // format must consume exactly one double. Text longer than 63 characters is truncated by
        // snprintf.
        std::snprintf (text, sizeof (text), format, value);
        return juce::String::fromUTF8 (text);
    }

    float snapshotFloat (const std::atomic<float>* raw, float fallback) noexcept
    {
        // A null pointer reads as the fallback, which then goes through the same finiteness check
        // and clamp.
        const float v = raw != nullptr ? raw->load (std::memory_order_relaxed) : fallback;
        if (! std::isfinite (v))
            return fallback;
        return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }

    bool snapshotBool (const std::atomic<float>* raw, bool fallback) noexcept
    {
        // With no pointer, the fallback becomes 1 or 0, so the 0.5 threshold below returns it
        // unchanged.
        const float v = raw != nullptr ? raw->load (std::memory_order_relaxed) : (fallback ? 1.0f : 0.0f);
        // Only NaN falls back. Plus infinity reads as on and minus infinity as off.
        if (std::isnan (v))
            return fallback;
        return v >= 0.5f;
    }

    void clearExtraOutputs (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer) noexcept
    {
        // The loop stops at whichever is smaller, the output count or the buffer's channels, so a
        // buffer with fewer channels than outputs is never indexed past its end.
        const int end = juce::jmin (processor.getTotalNumOutputChannels(), buffer.getNumChannels());
        for (int ch = processor.getTotalNumInputChannels(); ch < end; ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());
    }

    //==============================================================================
    RackUnitProcessor::RackUnitProcessor (const juce::String& name, const juce::Identifier& stateType,
                                          juce::AudioProcessorValueTreeState::ParameterLayout layout, double tail)
        : units::UnitProcessor ({ name, stateType, "Input", "Output", tail }, std::move (layout))
    {
    }

    RackUnitProcessor::~RackUnitProcessor() = default;

    void RackUnitProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        juce::ScopedNoDenormals noDenormals;
        // Cleared before processChannels, so the output channels the unit does not write carry
        // silence rather than whatever the buffer held.
        clearExtraOutputs (*this, buffer);

        const int channels = buffer.getNumChannels();
        // With a mono buffer, right is null. With no channels, both pointers are null, so every
        // DSP must accept a null left.
        processChannels (channels > 0 ? buffer.getWritePointer (0) : nullptr,
                         channels > 1 ? buffer.getWritePointer (1) : nullptr, buffer.getNumSamples());
    }
}
