#pragma once
// Helpers for the rack units' tests: making a prepared unit, setting its parameters as a host
// would, running buffers through it in blocks, and the test signals (sines, DC, impulses, silence).
#include "app/services/UntrustedText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace racktest
{
    constexpr double pi = 3.14159265358979323846;

    inline juce::RangedAudioParameter* param (juce::AudioProcessor& unit, const juce::String& id)
    {
        for (auto* p : unit.getParameters())
            if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p); withId != nullptr && withId->getParameterID() == id)
                return withId;
        return nullptr;
    }

    // Sets a parameter's normalised value through the host's path.
    inline void set (juce::AudioProcessor& unit, const juce::String& id, float normalised)
    {
        if (auto* p = param (unit, id))
            p->setValueNotifyingHost (normalised);
    }

    template <typename Unit>
    std::unique_ptr<Unit> make (double rate = 48000.0, int block = 512, int channels = 2,
                                const std::vector<std::pair<const char*, float>>& values = {})
    {
        auto unit = std::make_unique<Unit>();
        if (channels == 1)
        {
            unit->setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono());
            unit->setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono());
        }
        for (auto& [id, v] : values)
            set (*unit, id, v);
        unit->setRateAndBufferSizeDetails (rate, block);
        unit->prepareToPlay (rate, block);
        return unit;
    }

    // Runs the whole buffer through the unit in blocks of the given size (0: one block).
    inline void run (juce::AudioProcessor& unit, juce::AudioBuffer<float>& buffer, int block = 0)
    {
        juce::MidiBuffer midi;
        const int n = buffer.getNumSamples();
        if (block <= 0)
            block = juce::jmax (1, n);
        for (int start = 0; start < n; start += block)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           juce::jmin (block, n - start));
            unit.processBlock (view, midi);
        }
    }

    // Runs the buffer in blocks whose sizes follow the list round and round.
    inline void runVarying (juce::AudioProcessor& unit, juce::AudioBuffer<float>& buffer, const std::vector<int>& sizes)
    {
        juce::MidiBuffer midi;
        size_t k = 0;
        for (int start = 0; start < buffer.getNumSamples(); ++k)
        {
            const int len = juce::jmin (sizes[k % sizes.size()], buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, len);
            unit.processBlock (view, midi);
            start += len;
        }
    }

    // The test signals, the same on every channel unless said otherwise.
    enum class Signal { silence, dc, impulse, sine, sineLoud, tone8k };

    inline const char* nameOf (Signal s)
    {
        switch (s)
        {
            case Signal::silence:  return "silence";
            case Signal::dc:       return "DC 0.5";
            case Signal::impulse:  return "impulse";
            case Signal::sine:     return "sine 440 Hz at 0.5";
            case Signal::sineLoud: return "sine 100 Hz at 1.0";
            case Signal::tone8k:   return "sine 7 kHz at 0.6";
        }
        return "";
    }

    inline juce::AudioBuffer<float> make (Signal s, int channels, int n, double rate = 48000.0)
    {
        juce::AudioBuffer<float> b (channels, n);
        b.clear();
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < n; ++k)
            {
                // the right channel a little different, so that channel mix-ups show
                const double offset = c == 1 ? 0.3 : 0.0;
                float v = 0.0f;
                switch (s)
                {
                    case Signal::silence:  v = 0.0f; break;
                    case Signal::dc:       v = c == 1 ? -0.25f : 0.5f; break;
                    case Signal::impulse:  v = k == 3 + c ? 1.0f : 0.0f; break;
                    case Signal::sine:     v = (float) (0.5 * std::sin (2 * pi * 440.0 * k / rate + offset)); break;
                    case Signal::sineLoud: v = (float) std::sin (2 * pi * 100.0 * k / rate + offset); break;
                    case Signal::tone8k:   v = (float) (0.6 * std::sin (2 * pi * 7000.0 * k / rate + offset)); break;
                }
                b.setSample (c, k, v);
            }
        return b;
    }

    inline std::vector<double> channel (const juce::AudioBuffer<float>& b, int c)
    {
        std::vector<double> out ((size_t) b.getNumSamples());
        for (int k = 0; k < b.getNumSamples(); ++k)
            out[(size_t) k] = b.getSample (c, k);
        return out;
    }

    // The largest difference between a channel of the buffer and the expected samples.
    inline double maxError (const juce::AudioBuffer<float>& b, int c, const std::vector<double>& expected)
    {
        double e = 0;
        for (int k = 0; k < b.getNumSamples(); ++k)
            e = std::max (e, std::abs ((double) b.getSample (c, k) - expected[(size_t) k]));
        return e;
    }

    inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int k = 0; k < a.getNumSamples(); ++k)
                if (a.getSample (c, k) != b.getSample (c, k))
                    return false;
        return true;
    }

    inline juce::MemoryBlock stateOf (juce::AudioProcessor& unit)
    {
        juce::MemoryBlock m;
        unit.getStateInformation (m);
        return m;
    }

    // A unit's state in JUCE's binary wrapper, made from XML text.
    inline juce::MemoryBlock stateFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock m;
        if (auto xml = untrusted::parseXml (xmlText))
            juce::AudioProcessor::copyXmlToBinary (*xml, m);
        return m;
    }
}
