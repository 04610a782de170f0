#include "host/ChildProcessLink.h"

#include "platform/Processes.h"

#include <mutex>
#include <utility>

namespace
{
    // What JUCE's ChildProcessWorker expects of its parent.
    constexpr juce::uint32 connectionMagic = 0x712baf04;
    constexpr size_t specialMessageSize = 8;
    const char* const startMessage = "__ipc_st";
    const char* const killMessage = "__ipc_k_";
    const char* const pingMessage = "__ipc_p_";
    constexpr int defaultTimeoutMs = 8000;

    bool isPing (const juce::MemoryBlock& message)
    {
        return message.getSize() == specialMessageSize && message.matches (pingMessage, specialMessageSize);
    }
}

//==============================================================================
// The pipe (callbacks on its own reading thread) and the ping thread.
class ChildProcessLink::Connection final : public juce::InterprocessConnection,
                                           private juce::Thread
{
public:
    Connection (ChildProcessLink& o, int timeout)
        : juce::InterprocessConnection (false, connectionMagic),
          juce::Thread ("VAZI DODU worker ping"),
          owner (o), timeoutMs (timeout)
    {
        pingReceived();
    }

    ~Connection() override
    {
        stopThread (10000);
        disconnect (-1, Notify::no);
    }

    bool open (const juce::String& pipeName)
    {
        return createPipe (pipeName, timeoutMs, true);
    }

    void startPinging()
    {
        startThread (juce::Thread::Priority::low);
    }

    bool send (const juce::MemoryBlock& message)
    {
        const std::lock_guard<std::mutex> lock (sendMutex);
        return sendMessage (message);
    }

    void close()
    {
        stopThread (10000);
        disconnect();
    }

private:
    void connectionMade() override {}

    void connectionLost() override
    {
        owner.handleConnectionLost();
    }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        pingReceived();

        if (! isPing (message))
            owner.handleMessageFromWorker (message);
    }

    // Either side counts the other as gone when no ping came for the time-out.
    void pingReceived() noexcept
    {
        countdown = timeoutMs / 1000 + 1;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (--countdown <= 0 || ! send ({ pingMessage, specialMessageSize }))
            {
                owner.handleConnectionLost();
                return;
            }

            wait (1000);
        }
    }

    ChildProcessLink& owner;
    const int timeoutMs;
    std::atomic<int> countdown { 0 };
    std::mutex sendMutex;

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

//==============================================================================
ChildProcessLink::ChildProcessLink() = default;

ChildProcessLink::~ChildProcessLink()
{
    killWorkerProcess();
}

void ChildProcessLink::handleMessageFromWorker (const juce::MemoryBlock&) {}
void ChildProcessLink::handleConnectionLost() {}

bool ChildProcessLink::launchWorkerProcess (const juce::File& executable, const juce::String& commandLineUniqueID,
                                            int timeoutMs)
{
    killWorkerProcess();

    auto newConnection = std::make_unique<Connection> (*this, timeoutMs > 0 ? timeoutMs : defaultTimeoutMs);

    // The pipe exists before the process starts, so the worker never waits for it. A name
    // that is taken (by chance) is not shared: another one is drawn.
    juce::String pipeName;
    juce::Random random;
    for (int attempt = 0; attempt < 4 && pipeName.isEmpty(); ++attempt)
    {
        const auto name = "p" + juce::String::toHexString (random.nextInt64());
        if (newConnection->open (name))
            pipeName = name;
    }

    if (pipeName.isEmpty())
        return false;

    const auto pid = platform::startChildProcess ({ executable.getFullPathName(),
                                                    "--" + commandLineUniqueID + ":" + pipeName });
    if (pid <= 0)
        return false;

    processId = pid;
    connection = std::move (newConnection);

    if (! connection->isConnected())
    {
        killWorkerProcess();
        return false;
    }

    // As JUCE's coordinator does, the start counts once the pipe is up: a worker that does not
    // take the start message in time fails its first request instead.
    connection->startPinging();
    started = connection->send ({ startMessage, specialMessageSize });
    return true;
}

bool ChildProcessLink::sendMessageToWorker (const juce::MemoryBlock& message)
{
    return connection != nullptr && connection->send (message);
}

void ChildProcessLink::killWorkerProcess()
{
    // Only a worker that took the start message is told; writing to one that never opened its
    // end would wait for the whole time-out.
    if (connection != nullptr && std::exchange (started, false))
        connection->send ({ killMessage, specialMessageSize });

    platform::endChildProcess (processId.exchange (0));

    if (connection != nullptr)
    {
        connection->close();
        connection.reset();
    }
}
