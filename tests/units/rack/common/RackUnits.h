/*
 * Lists the seven rack units once each, in a fixed order, with the facts every unit's tests
 * compare against: identity and names, editor size, tail, parameter ids with normalised defaults,
 * a factory, a reader for the DSP's sample rate, and a dialled setting that changes the sound.
 * rackUnits builds the table once, on its first call, and every caller shares it. Tests load units
 * in this order and index the table by position (1 the Gate, 2 the De-Ess, 4 the Dimension), so
 * reordering the entries changes what those indices refer to.
 */
#pragma once
// The seven rack units as a table, for the tests that every unit must pass.
#include "units/rack/deess/DeEssProcessor.h"
#include "units/rack/dimension/DimensionProcessor.h"
#include "units/rack/gate/GateProcessor.h"
#include "units/rack/omaster/OMasterProcessor.h"
#include "units/rack/preamp/PreampProcessor.h"
#include "units/rack/springreverb/SpringReverbProcessor.h"
#include "units/rack/tapesaturator/TapeSaturatorProcessor.h"

#include <functional>
#include <memory>
#include <vector>

namespace racktest
{
    // One row per unit; each field is filled by aggregate initialisation in the order declared
    // here, so the rows below must list their values in this same order.
    struct RackUnitInfo
    {
        const char* uri;
        const char* registryName;
        const char* name;        // getName
        const char* stateType;
        int designWidth, designHeight;
        // Written as float literals widened to double, so they match bit for bit a float tail
        // widened the same way.
        double tail;             // at the defaults
        // Parameter ids in the unit's parameter order; defaults lines up with it index by index,
        // and "in" comes first with a default of 1.0.
        std::vector<const char*> ids;
        std::vector<float> defaults;
        std::function<std::unique_ptr<juce::AudioProcessor>()> create;
        std::function<float (juce::AudioProcessor&)> dspRate;
        // a setting away from the defaults that changes the sound, as (id, normalised value)
        std::vector<std::pair<const char*, float>> dialled;
    };

    template <typename P>
    std::function<std::unique_ptr<juce::AudioProcessor>()> creator()
    {
        // A capture-free lambda that makes a new unit on every call.
        return [] { return std::make_unique<P>(); };
    }

    template <typename P>
    std::function<float (juce::AudioProcessor&)> rateOf()
    {
        // The reference dynamic_cast throws std::bad_cast when given a processor of another type,
        // so each reader fits only its own unit.
        return [] (juce::AudioProcessor& p) { return dynamic_cast<P&> (p).getDsp().sampleRate; };
    }

    inline const std::vector<RackUnitInfo>& rackUnits()
    {
        using namespace vxui;
        // A function-local static, built on the first call and shared after that.
        static const std::vector<RackUnitInfo> units {
            { "orvotech://preamp", "Preamp", "Preamp", "Preamp", 720, 320, 0.0,
              { "in", "drive", "iron", "air" }, { 1.0f, 0.3f, 0.3f, 0.3f },
              creator<PreampUnit::PreampProcessor>(), rateOf<PreampUnit::PreampProcessor>(),
              { { "drive", 0.8f }, { "iron", 0.65f }, { "air", 0.1f } } },
            { "orvotech://gate", "Gate", "Gate", "Gate", 740, 310, 0.0,
              { "in", "threshold", "attack", "release", "range" }, { 1.0f, 0.35f, 0.5f, 0.5f, 0.5f },
              creator<GateUnit::GateProcessor>(), rateOf<GateUnit::GateProcessor>(),
              { { "threshold", 0.9f }, { "attack", 0.2f }, { "release", 0.7f }, { "range", 0.8f } } },
            { "orvotech://de-ess", "De-Ess", "De-Ess", "DeEss", 640, 300, 0.0,
              { "in", "freq", "amount", "listen" }, { 1.0f, 0.5f, 0.4f, 0.0f },
              creator<DeEssUnit::DeEssProcessor>(), rateOf<DeEssUnit::DeEssProcessor>(),
              { { "freq", 0.2f }, { "amount", 0.9f } } },
            { "orvotech://tape-saturator", "SPOOLIX", "Tape Saturator", "TapeSaturator", 660, 300, (double) 0.37142858f,
              { "in", "drive", "output" }, { 1.0f, 0.3f, 0.5f },
              creator<TapeSaturatorUnit::TapeSaturatorProcessor>(), rateOf<TapeSaturatorUnit::TapeSaturatorProcessor>(),
              { { "drive", 0.9f }, { "output", 0.35f } } },
            { "orvotech://dimension", "Dimension", "Dimension", "Dimension", 720, 310, (double) 0.03f,
              { "in", "rate", "depth", "mix", "width" }, { 1.0f, 0.3f, 0.4f, 0.3f, 0.0f },
              creator<DimensionUnit::DimensionProcessor>(), rateOf<DimensionUnit::DimensionProcessor>(),
              { { "rate", 0.7f }, { "depth", 0.9f }, { "mix", 0.6f }, { "width", 0.8f } } },
            { "orvotech://spring-reverb", "Spring Reverb", "Spring Reverb", "SpringReverb", 720, 320, -1.0,
              { "in", "dwell", "tone", "mix" }, { 1.0f, 0.4f, 0.5f, 0.25f },
              creator<SpringReverbUnit::SpringReverbProcessor>(), rateOf<SpringReverbUnit::SpringReverbProcessor>(),
              { { "dwell", 0.8f }, { "tone", 0.2f }, { "mix", 0.6f } } },
            { "orvotech://omaster", "O'Master", "O'Master", "OMaster", 680, 300, (double) 0.015f,
              { "in", "air", "tone", "wide" }, { 1.0f, 0.3f, 0.5f, 0.35f },
              creator<OMasterUnit::OMasterProcessor>(), rateOf<OMasterUnit::OMasterProcessor>(),
              { { "air", 0.8f }, { "tone", 0.2f }, { "wide", 0.9f } } },
        };
        return units;
    }
}
