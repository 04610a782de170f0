#pragma once
// Helpers shared by the tests of the built-in units: a unit made and prepared, its parameters
// set in their own units, a buffer run through it block by block, a repeatable test signal and
// checks on what comes out.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace vzdtest::units
{
    // A parameter's value in its own units (dB, %, 0..1 amount, choice index, 0/1).
    inline float physicalValue (juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getValue());
    }

    // Sets a parameter from its value in its own units, as a host would.
    inline void setPhysicalValue (juce::RangedAudioParameter& p, float physical)
    {
        p.setValueNotifyingHost (p.convertTo0to1 (physical));
    }

    // A new unit, prepared at the rate and block size; setUp runs before preparation.
    template <typename Unit>
    std::unique_ptr<Unit> makePrepared (double rate, int block, const std::function<void (Unit&)>& setUp)
    {
        auto unit = std::make_unique<Unit>();
        if (setUp)
            setUp (*unit);
        unit->setRateAndBufferSizeDetails (rate, block);
        unit->prepareToPlay (rate, block);
        return unit;
    }

    // Runs the whole buffer through the unit in place, in blocks of the given size.
    inline void run (juce::AudioProcessor& unit, juce::AudioBuffer<float>& buffer, int block = 512)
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

    inline bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = 0; k < b.getNumSamples(); ++k)
                if (! std::isfinite (b.getSample (c, k)))
                    return false;
        return true;
    }

    // The same shape and the same bits in every sample (NaN payloads and signed zeros included).
    inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}
