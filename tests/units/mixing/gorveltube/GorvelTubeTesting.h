#pragma once
// Small helpers for the tube unit's tests.
#include "units/UnitTesting.h"
#include "units/mixing/gorveltube/GorvelTubeProcessor.h"

namespace vzdtest::gorvel
{
    inline juce::RangedAudioParameter& param (gtui::GorvelTubeProcessor& unit, const char* id)
    {
        auto* p = unit.getState().getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    // The parameter's value in its own units (dB, %, choice index, 0/1).
    inline float get (gtui::GorvelTubeProcessor& unit, const char* id) { return units::physicalValue (param (unit, id)); }

    // Sets a parameter from its value in its own units, as a host would.
    inline void set (gtui::GorvelTubeProcessor& unit, const char* id, float physical)
    {
        units::setPhysicalValue (param (unit, id), physical);
    }

    inline std::unique_ptr<gtui::GorvelTubeProcessor> make (double rate = 48000.0, int block = 512,
                                                           const std::function<void (gtui::GorvelTubeProcessor&)>& setUp = {})
    {
        return units::makePrepared<gtui::GorvelTubeProcessor> (rate, block, setUp);
    }

    using units::allFinite;
    using units::identical;
    using units::run;
    using units::signal;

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
