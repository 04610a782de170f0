/*
 * Shared test helpers for driving units through raw parameter values, building constant and sine
 * buffers, measuring levels, and wrapping hand-written XML as a binary saved state. setRaw
 * converts a raw value to the normalised form and sets it through the host notification path. raw
 * reads the value tree's atomic value back out. binaryState and restore together feed a typed-in
 * state to setStateInformation.
 */
#pragma once
// Helpers shared by the forgeline unit tests.
#include "units/UnitTesting.h"
#include "units/mixing/forgeline/ForgelineProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace fltest
{
    // Sets a parameter to a raw value (a float's position, a choice's item index, 0/1 for a
    // switch) through the host's path, as automation would.
    inline void setRaw (forgeline::ForgelineProcessor& unit, const char* id, float rawValue)
    {
        auto* p = unit.parameters.getParameter (id);
        // For example, raw 2 on a three-item choice converts to normalised 1.0 before it is set.
        p->setValueNotifyingHost (p->convertTo0to1 (rawValue));
    }

    inline float raw (forgeline::ForgelineProcessor& unit, const char* id)
    {
        return unit.parameters.getRawParameterValue (id)->load();
    }

    inline void switchIn (forgeline::ForgelineProcessor& unit) { setRaw (unit, "in", 1.0f); }

    using vzdtest::units::run;

    inline juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
        return b;
    }

    // Every channel carries the same phase, starting at 0 for k = 0.
    inline juce::AudioBuffer<float> sine (int channels, int samples, double freq, double rate, float amplitude)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
                b.setSample (c, k, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * k / rate));
        return b;
    }

    // The floor of 1e-30 makes silence read -600 dB instead of -infinity.
    inline double dB (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-30)); }

    // The range is half-open [start, end); an empty range divides by 1 and returns 0.
    inline double rms (const juce::AudioBuffer<float>& b, int channel, int start, int end)
    {
        double sum = 0;
        for (int k = start; k < end; ++k)
            sum += (double) b.getSample (channel, k) * b.getSample (channel, k);
        return std::sqrt (sum / std::max (1, end - start));
    }

    // Returns 0 for an empty range.
    inline double peak (const juce::AudioBuffer<float>& b, int channel, int start, int end)
    {
        double m = 0;
        for (int k = start; k < end; ++k)
            m = std::max (m, (double) std::abs (b.getSample (channel, k)));
        return m;
    }

    // A saved state written by hand, wrapped as the units store theirs.
    inline juce::MemoryBlock binaryState (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        auto xml = juce::parseXML (xmlText);
        jassert (xml != nullptr);
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    inline void restore (juce::AudioProcessor& unit, const juce::String& xmlText)
    {
        const auto block = binaryState (xmlText);
        unit.setStateInformation (block.getData(), (int) block.getSize());
    }
}
