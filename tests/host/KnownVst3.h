#pragma once
// Real VST3 plug-ins for tests: scanned in-process into a host's known list, as a scan would.
#include "host/IdentifierBytes.h"
#include "host/PluginHost.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace vzdtest
{
    // The system's VST3 folder where the test plug-ins live.
    inline juce::String vst3Path (const juce::String& name) { return "/usr/lib/vst3/" + name + ".vst3"; }

    // A ready instance of the plug-in, made directly by JUCE's VST3 format (no host involved).
    inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& name)
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != "VST3")
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, vst3Path (name));
            if (types.isEmpty())
                return nullptr;
            juce::String error;
            return formats.createPluginInstance (*types[0], 48000, 512, error);
        }
        return nullptr;
    }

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

    // Copies the plug-in's bundle into parent/folder, the folder named by the given bytes (they
    // need not be UTF-8), and adds its types from there to the host's known list: the first
    // type, or an empty one.
    inline juce::PluginDescription addKnownVst3Copy (PluginHost& host, const juce::String& name,
                                          const juce::File& parent, const std::string& folder)
    {
        namespace fs = std::filesystem;
        const auto target = fs::path (bytesOf (parent.getFullPathName())) / folder;
        std::error_code error;
        fs::create_directories (target, error);
        fs::copy (fs::path (bytesOf (vst3Path (name))), target / bytesOf (name + ".vst3"),
                  fs::copy_options::recursive, error);
        if (error)
            return {};

        // the path as the host keeps it: its bytes in a juce::String
        const auto path = stringOfBytes ((target / bytesOf (name + ".vst3")).native());
        for (auto* format : host.getFormatManager().getFormats())
        {
            if (format->getName() != "VST3")
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, path);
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
