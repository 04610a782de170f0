#include "host/CreateInstanceSync.h"

#include "app/services/UntrustedText.h"
#include "host/IdentifierBytes.h"
#include "host/LoadingDepth.h"
#include "host/PluginHost.h"
#include "platform/MessageLoop.h"

#include <atomic>

namespace
{
    constexpr juce::uint32 creationTimeoutMs = 30000;
    constexpr int sliceMs = 10;

    std::unique_ptr<juce::AudioPluginInstance> createWhileLoopRuns (PluginHost& host,
                                                                    const juce::PluginDescription& description,
                                                                    double sampleRate, int blockSize,
                                                                    juce::String& error)
    {
        // Shared between this wait and the completion callback; whichever lets go last frees
        // it, together with an instance that arrived after the wait gave up.
        struct Pending
        {
            std::unique_ptr<juce::AudioPluginInstance> instance;
            juce::String error;
            std::atomic<bool> done { false };
        };

        auto pending = std::make_shared<Pending>();

        host.getFormatManager().createPluginInstanceAsync (
            description, sampleRate, blockSize,
            [pending] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& text)
            {
                pending->instance = std::move (instance);
                pending->error = text;
                pending->done = true;
            });

        const auto start = juce::Time::getMillisecondCounter();
        {
            // Lowered again on every way out, also when something thrown escapes the loop.
            struct LoadingScope
            {
                LoadingScope() { ++loadingDepth; }
                ~LoadingScope() { --loadingDepth; }
            } loading;

            // Plug-in code runs inside these slices (the creation itself, its completion
            // callback): whatever it throws ends the wait at once and becomes a load error.
            auto* mm = juce::MessageManager::getInstance();
            while (! pending->done)
            {
                if (juce::Time::getMillisecondCounter() - start >= creationTimeoutMs || mm->hasStopMessageBeenSent())
                    break;
                platform::runMessageLoopFor (sliceMs, platform::OnHandlerException::rethrow);
            }
        }

        if (pending->done)
        {
            error = pending->error;
            return std::move (pending->instance);
        }

        error = "Timed out while loading " + description.name;
        return nullptr;
    }
}

std::unique_ptr<juce::AudioPluginInstance> createInstanceSync (PluginHost& host,
                                                               const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize,
                                                               juce::String& error)
{
    error = {};

    // A description restored byte for byte (from plugins.xml or a chain made elsewhere) may name
    // its file, format or plug-in by bytes that are not UTF-8. The formats read those as
    // characters, their files as juce::File paths (where a stray byte reads as another path, or
    // makes a text written past its end); the plug-in host cannot load such a plug-in. The
    // built-in units look their descriptions up by bytes.
    if (! sameBytes (description.pluginFormatName, "Internal")
        && ! (isUtf8Text (description.fileOrIdentifier) && isUtf8Text (description.pluginFormatName)
              && isUtf8Text (description.name)))
    {
        error = "The plug-in \"" + untrusted::plainText (description.name)
              + "\" cannot be loaded: its file, format or name is not UTF-8 text";
        return nullptr;
    }

    try
    {
        bool needsFreeMessageThread = false;
        for (auto* format : host.getFormatManager().getFormats())
        {
            if (sameBytes (format->getName(), description.pluginFormatName))
            {
                needsFreeMessageThread = format->requiresUnblockedMessageThreadDuringCreation (description);
                break;
            }
        }

        if (needsFreeMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread())
            return createWhileLoopRuns (host, description, sampleRate, blockSize, error);

        return host.getFormatManager().createPluginInstance (description, sampleRate, blockSize, error);
    }
    catch (...)
    {
        error = "The plug-in \"" + description.name + "\" threw an exception while loading";
        return nullptr;
    }
}
