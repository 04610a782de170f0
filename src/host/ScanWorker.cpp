// The scan child: this program started with "--pluginscan:<pipe>" serves the parent's scan
// requests, one plug-in file at a time, and answers each with the types it found as XML.
#include "host/PluginHost.h"

#include "platform/Processes.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
    class ScanWorker : public juce::ChildProcessWorker,
                       private juce::AsyncUpdater
    {
    public:
        ScanWorker()
        {
            formatManager.addDefaultFormats();
        }

        ~ScanWorker() override
        {
            cancelPendingUpdate();
        }

        void handleMessageFromCoordinator (const juce::MemoryBlock& request) override
        {
            if (request.getSize() == 0)
                return;

            auto [name, id] = parseScanRequest (request);
            auto* format = findFormat (name);

            if (format != nullptr && ! id.startsWith ("OTTEST:"))
            {
                juce::PluginDescription description;
                description.fileOrIdentifier = id;
                description.pluginFormatName = name;

                // Such a format needs the message thread free while it works, so it is
                // examined here on the connection thread.
                if (format->requiresUnblockedMessageThreadDuringCreation (description))
                {
                    sendResults (scanOne (format, id));
                    return;
                }
            }

            {
                const std::lock_guard<std::mutex> lock (mutex);
                queue.emplace_back (name, id);
            }
            triggerAsyncUpdate();
        }

        void handleConnectionMade() override
        {
            const auto greeting = "PID:" + juce::String (platform::currentProcessId());
            sendMessageToCoordinator (juce::MemoryBlock (greeting.toRawUTF8(), greeting.getNumBytesAsUTF8()));
        }

        void handleConnectionLost() override
        {
            // The parent has gone or stopped answering: shut down normally, and end the
            // process regardless once 5 seconds have passed.
            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
                mm->stopDispatchLoop();

            std::thread ([]
                         {
                             std::this_thread::sleep_for (std::chrono::milliseconds (5000));
                             std::_Exit (0);
                         }).detach();
        }

    private:
        void handleAsyncUpdate() override
        {
            for (;;)
            {
                std::pair<juce::String, juce::String> next;
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    if (queue.empty())
                        return;
                    next = queue.front();
                    queue.pop_front();
                }

                sendResults (scanOne (findFormat (next.first), next.second));
            }
        }

        juce::AudioPluginFormat* findFormat (const juce::String& name) const
        {
            for (auto* format : formatManager.getFormats())
                if (format->getName() == name)
                    return format;
            return nullptr;
        }

        std::unique_ptr<juce::OwnedArray<juce::PluginDescription>> scanOne (juce::AudioPluginFormat* format,
                                                                            const juce::String& id)
        {
            auto results = std::make_unique<juce::OwnedArray<juce::PluginDescription>>();

            // Identifiers that let the parent's watchdog be tried out.
            if (id == "OTTEST:hang")
            {
                juce::Thread::sleep (60000);
                return results;
            }

            if (id == "OTTEST:crash")
                std::abort();

            if (format == nullptr)
                return results;

            try
            {
                format->findAllTypesForFile (*results, id);
            }
            catch (...)
            {
                results->clear();
            }

            return results;
        }

        void sendResults (const std::unique_ptr<juce::OwnedArray<juce::PluginDescription>>& results)
        {
            juce::XmlElement list ("LIST");
            for (auto* description : *results)
                list.addChildElement (description->createXml().release());

            const auto text = list.toString();
            sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        std::mutex mutex;
        std::deque<std::pair<juce::String, juce::String>> queue;
        juce::AudioPluginFormatManager formatManager;

        JUCE_DECLARE_NON_COPYABLE (ScanWorker)
    };
}

std::unique_ptr<juce::ChildProcessWorker> createScanWorker (const juce::String& commandLine)
{
    if (! isScanChildCommandLine (commandLine))
        return nullptr;

    auto worker = std::make_unique<ScanWorker>();
    if (! worker->initialiseFromCommandLine (commandLine, "pluginscan"))
        return nullptr;

    return worker;
}

juce::MemoryBlock makeScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream out;
    out.writeString (formatName);        // UTF-8 with its zero byte
    out.writeString (fileOrIdentifier);
    return out.getMemoryBlock();
}

std::pair<juce::String, juce::String> parseScanRequest (const juce::MemoryBlock& request)
{
    juce::MemoryInputStream in (request, false);
    auto name = in.readString();
    auto id = in.readString();
    return { name, id };
}
