#pragma once
// Real VST3 plug-ins for tests: scanned in-process into a host's known list, as a scan would.
#include "host/PluginHost.h"

namespace vzdtest
{
    // The system's VST3 folder where the test plug-ins live.
    inline juce::String vst3Path (const juce::String& name) { return "/usr/lib/vst3/" + name + ".vst3"; }

    // Adds the plug-in's types to the host's known list; the first type, or an empty one.
    inline juce::PluginDescription addKnownVst3 (PluginHost& host, const juce::String& name)
    {
        for (auto* format : host.getFormatManager().getFormats())
        {
            if (format->getName() != "VST3")
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, vst3Path (name));
            for (auto* t : types)
                host.getKnownPlugins().addType (*t);
            if (! types.isEmpty())
                return *types[0];
        }
        return {};
    }

    // Automatable, non-program parameter values: what a state round trip must keep.
    inline std::vector<float> stateParameters (juce::AudioProcessor& p)
    {
        std::vector<float> values;
        for (auto* param : p.getParameters())
            if (param->isAutomatable() && ! param->isMetaParameter()
                && ! param->getName (64).containsIgnoreCase ("program"))
                values.push_back (param->getValue());
        return values;
    }

    // Moves every such parameter away from its default, differently for each.
    inline void moveParameters (juce::AudioProcessor& p, float seed)
    {
        int i = 0;
        for (auto* param : p.getParameters())
            if (param->isAutomatable() && ! param->isMetaParameter()
                && ! param->getName (64).containsIgnoreCase ("program"))
            {
                auto v = std::fmod (seed + 0.17f * (float) i++, 1.0f);
                const int steps = param->getNumSteps();
                if (steps > 1 && steps < 1000)   // stepped: a value the plug-in can hold
                    v = std::round (v * (float) (steps - 1)) / (float) (steps - 1);
                param->setValueNotifyingHost (v);
            }
    }
}
