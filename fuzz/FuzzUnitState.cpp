// A built-in unit's saved state as a project carries it: the input is the state's XML text,
// wrapped as the framework wraps it, offered to every built-in unit (the rack units, the
// forgeline units with their migrations of older states, the two that keep a program number).
// Whatever it holds, every parameter ends finite and within its range.
#include "host/BuiltinFxFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    struct World
    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::vector<std::unique_ptr<juce::AudioProcessor>> units;
    };

    World* world = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    world = new World();
    for (const auto& entry : builtinFxRegistry)
        if (auto unit = entry.factory())
            world->units.push_back (std::move (unit));
    if (world->units.size() != (size_t) numBuiltinFx)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    // the wrapper copyXmlToBinary writes: magic, length, the text and its zero
    juce::MemoryBlock state (8 + size + 1, true);
    auto* bytes = static_cast<char*> (state.getData());
    const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
    const juce::uint32 length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) size);
    std::memcpy (bytes, &magic, 4);
    std::memcpy (bytes + 4, &length, 4);
    if (size > 0)
        std::memcpy (bytes + 8, data, size);

    for (auto& unit : world->units)
    {
        unit->setStateInformation (state.getData(), (int) state.getSize());
        for (auto* p : unit->getParameters())
        {
            const auto v = p->getValue();
            if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
                std::abort();
        }
        if (unit->getCurrentProgram() < 0 || unit->getCurrentProgram() >= juce::jmax (1, unit->getNumPrograms()))
            std::abort();
    }
    return 0;
}
