#pragma once
// Small helpers for the BRISALO tests.
#include "units/UnitTesting.h"
#include "units/mixing/brisalo/BrisaloProcessor.h"

#include <cmath>

namespace vzdtest::brisalo
{
    inline juce::RangedAudioParameter& param (brui::BrisaloProcessor& unit, const char* id)
    {
        auto* p = unit.parameters.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // The parameter's value in its own units (dB, 0..1 amount, choice index, 0/1).
    inline float get (brui::BrisaloProcessor& unit, const char* id) { return units::physicalValue (param (unit, id)); }

    // Sets a parameter from its value in its own units, as a host would.
    inline void set (brui::BrisaloProcessor& unit, const char* id, float physical)
    {
        units::setPhysicalValue (param (unit, id), physical);
    }

    inline std::unique_ptr<brui::BrisaloProcessor> make (double rate = 48000.0, int block = 512,
                                                         const std::function<void (brui::BrisaloProcessor&)>& setUp = {})
    {
        return units::makePrepared<brui::BrisaloProcessor> (rate, block, setUp);
    }

    inline void useMonoLayout (brui::BrisaloProcessor& unit)
    {
        unit.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono());
        unit.setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono());
    }

    using units::allFinite;
    using units::run;
    using units::signal;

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
}
