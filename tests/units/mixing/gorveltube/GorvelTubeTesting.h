#pragma once
// Small helpers for the tube unit's tests.
#include "units/mixing/gorveltube/GorvelTubeProcessor.h"

#include <cmath>
#include <functional>
#include <memory>

namespace vzdtest::gorvel
{
    inline juce::RangedAudioParameter& param (gtui::GorvelTubeProcessor& unit, const char* id)
    {
        auto* p = unit.getState().getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // The parameter's value in its own units (dB, %, choice index, 0/1).
    inline float get (gtui::GorvelTubeProcessor& unit, const char* id)
    {
        auto& p = param (unit, id);
        return p.convertFrom0to1 (p.getValue());
    }

    // Sets a parameter from its value in its own units, as a host would.
    inline void set (gtui::GorvelTubeProcessor& unit, const char* id, float physical)
    {
        auto& p = param (unit, id);
        p.setValueNotifyingHost (p.convertTo0to1 (physical));
    }

    inline std::unique_ptr<gtui::GorvelTubeProcessor> make (double rate = 48000.0, int block = 512,
                                                           const std::function<void (gtui::GorvelTubeProcessor&)>& setUp = {})
    {
        auto unit = std::make_unique<gtui::GorvelTubeProcessor>();
        if (setUp)
            setUp (*unit);
        unit->setRateAndBufferSizeDetails (rate, block);
        unit->prepareToPlay (rate, block);
        return unit;
    }

    // Runs the whole buffer through the unit in blocks of the given size.
    inline void run (gtui::GorvelTubeProcessor& unit, juce::AudioBuffer<float>& buffer, int block)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            unit.processBlock (view, midi);
        }
    }

    // A deterministic test signal: a sine with some noise, a little different per channel.
    inline juce::AudioBuffer<float> signal (int channels, int samples, double rate, float amplitude = 0.5f,
                                            double hz = 220.0, int seed = 1)
    {
        juce::AudioBuffer<float> b (channels, samples);
        juce::Random r (seed);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
                b.setSample (c, k, amplitude * (0.8f * (float) std::sin (6.283185307179586 * hz * (k + 7 * c) / rate)
                                                + 0.2f * (r.nextFloat() * 2.0f - 1.0f)));
        return b;
    }

    // Every setting of the unit switched on and pushed hard.
    inline void everyStageOn (gtui::GorvelTubeProcessor& unit)
    {
        set (unit, "source", 4);
        set (unit, "subsource", 2);
        set (unit, "input", 12.0f);
        set (unit, "load", 2);
        set (unit, "tube", 4);
        set (unit, "saturation", 90.0f);
        set (unit, "air", 80.0f);
        set (unit, "fatter", 80.0f);
        set (unit, "hype", 1);
        set (unit, "mix", 70.0f);
        set (unit, "output", 6.0f);
    }
}
