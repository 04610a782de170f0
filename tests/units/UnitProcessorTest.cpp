// The frame every built-in unit shares, each unit made as the host makes it for a chain: units at
// rest wake nobody, and the state a SAVE writes holds every value their parameters were given, on
// whichever thread and by whichever way (the unit's own change, a host's automation).
#include "host/BuiltinFxFormat.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    struct Unit
    {
        const BuiltinFxEntry* entry;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    std::vector<Unit> everyBuiltInUnit()
    {
        std::vector<Unit> units;
        for (const auto& entry : builtinFxRegistry)
        {
            units.push_back ({ &entry, createBuiltinInstance (entry.factory(), makeBuiltinDescription (entry)) });
            units.back().instance->prepareToPlay (48000.0, 512);
        }
        return units;
    }

    // An end of the parameter's range away from its value: a value every parameter takes as it
    // is, switches and choices included.
    float otherValue (const juce::AudioProcessorParameter& p) { return p.getValue() < 0.5f ? 1.0f : 0.0f; }
}

// Each unit's parameter state used to copy its values into its tree on a timer that woke the
// message thread twice a second and more at rest, for every unit in every chain.
TEST (UnitProcessor, UnitsAtRestWakeNobody)
{
    const auto units = everyBuiltInUnit();
    ASSERT_TRUE (vzdtest::deliverPostedMessages());   // what making them posted

    const int windowMs = 3000;
    const int wakes = vzdtest::wakesWhileWaiting (windowMs);
    ASSERT_GE (wakes, 0) << "the thread's wake-ups could not be read";
    EXPECT_LE (wakes, 2) << units.size() << " units at rest woke the message thread " << wakes << " times in "
                         << windowMs << " ms";
}

// The state is read back into a new unit of the kind: each parameter has the value it was given
// just before, with no message delivered in between.
TEST (UnitProcessor, TheSavedStateHoldsEveryValueGivenOnAnyThread)
{
    struct Way
    {
        const char* name;
        // sets one parameter of the hosted unit (its index in the unit's list) to a value
        std::function<void (juce::AudioPluginInstance&, int, float)> set;
    };
    const Way ways[] = {
        { "a host's automation, on the audio thread", [] (juce::AudioPluginInstance& unit, int index, float value)
          {
              std::thread ([&] { unit.getHostedParameter (index)->setValue (value); }).join();
          } },
        { "the unit's own change, on the audio thread", [] (juce::AudioPluginInstance& unit, int index, float value)
          {
              std::thread ([&] { unit.getHostedParameter (index)->setValueNotifyingHost (value); }).join();
          } },
        { "a change on the message thread", [] (juce::AudioPluginInstance& unit, int index, float value)
          {
              unit.getHostedParameter (index)->setValueNotifyingHost (value);
          } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        auto units = everyBuiltInUnit();
        ASSERT_TRUE (vzdtest::deliverPostedMessages());
        for (auto& unit : units)
        {
            SCOPED_TRACE (unit.entry->name);
            auto& instance = *unit.instance;
            const auto& params = instance.getParameters();
            // Twice over, so that the second state is written after one was written already.
            for (int round = 0; round < 2; ++round)
            {
                for (int i = 0; i < params.size(); ++i)
                    way.set (instance, i, otherValue (*params[i]));

                juce::MemoryBlock state;
                instance.getStateInformation (state);
                auto restored = createBuiltinInstance (unit.entry->factory(), makeBuiltinDescription (*unit.entry));
                restored->setStateInformation (state.getData(), (int) state.getSize());
                ASSERT_EQ (restored->getParameters().size(), params.size());
                for (int i = 0; i < params.size(); ++i)
                    EXPECT_NEAR (restored->getParameters()[i]->getValue(), params[i]->getValue(), 1.0e-6f)
                        << "round " << round << ", " << instance.getHostedParameter (i)->getParameterID();
            }
        }
    }
}
