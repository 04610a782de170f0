#pragma once
// Small helpers for the BRISALO tests.
#include "units/mixing/brisalo/BrisaloProcessor.h"

#include <cmath>
#include <functional>
#include <memory>

namespace vzdtest::brisalo
{
    inline juce::RangedAudioParameter& param (brui::BrisaloProcessor& unit, const char* id)
    {
        auto* p = unit.parameters.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // The parameter's value in its own units (dB, 0..1 amount, choice index, 0/1).
    inline float get (brui::BrisaloProcessor& unit, const char* id)
    {
        auto& p = param (unit, id);
        return p.convertFrom0to1 (p.getValue());
    }

    // Sets a parameter from its value in its own units, as a host would.
    inline void set (brui::BrisaloProcessor& unit, const char* id, float physical)
    {
        auto& p = param (unit, id);
        p.setValueNotifyingHost (p.convertTo0to1 (physical));
    }

    inline std::unique_ptr<brui::BrisaloProcessor> make (double rate = 48000.0, int block = 512,
                                                         const std::function<void (brui::BrisaloProcessor&)>& setUp = {})
    {
        auto unit = std::make_unique<brui::BrisaloProcessor>();
        if (setUp)
            setUp (*unit);
        unit->setRateAndBufferSizeDetails (rate, block);
        unit->prepareToPlay (rate, block);
        return unit;
    }

    inline void useMonoLayout (brui::BrisaloProcessor& unit)
    {
        unit.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono());
        unit.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono());
    }

    // Runs the whole buffer through the unit in blocks of the given size.
    inline void run (brui::BrisaloProcessor& unit, juce::AudioBuffer<float>& buffer, int block)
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

    // White noise of the given peak.
    inline juce::AudioBuffer<float> noise (int channels, int samples, float peak, int seed = 7)
    {
        juce::AudioBuffer<float> b (channels, samples);
        juce::Random r (seed);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
                b.setSample (c, k, peak * (r.nextFloat() * 2.0f - 1.0f));
        return b;
    }

    // Every control of the unit pushed to its top, Tube + Air, the loudest output.
    inline void everythingUp (brui::BrisaloProcessor& unit)
    {
        set (unit, "mode", 1);
        for (const char* id : { "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone", "tubeMix", "depth",
                                "phoneTranslate", "mix" })
            set (unit, id, 1.0f);
        set (unit, "outputGain", 12.0f);
    }

    inline bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = 0; k < b.getNumSamples(); ++k)
                if (! std::isfinite (b.getSample (c, k)))
                    return false;
        return true;
    }
}
