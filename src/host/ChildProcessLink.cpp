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
    constexpr int defaultStartLimitMs = 60000;
    constexpr int startCheckMs = 50;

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
    // timeout: how long the worker may stay silent once it runs. The pipe's own time-out
    // (pipeTimeout) must outlast the wait for a slow start as well: its reading thread counts the
    // connection as lost when nothing at all arrives for that long.
    Connection (ChildProcessLink& o, int timeout, int pipeTimeout)
        : juce::InterprocessConnection (false, connectionMagic),
          juce::Thread ("VAZI DODU worker ping"),
          owner (o), timeoutMs (timeout), pipeTimeoutMs (pipeTimeout)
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
        return createPipe (pipeName, pipeTimeoutMs, true);
    }

    // True once the worker has sent anything (its first ping comes as soon as it has connected),
    // waiting up to waitMs for it.
    bool waitUntilHeard (int waitMs)
    {
        return heard.load() || (heardEvent.wait ((double) waitMs) && heard.load());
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

        if (! heard.exchange (true))
            heardEvent.signal();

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
    const int timeoutMs, pipeTimeoutMs;
    std::atomic<int> countdown { 0 };
    std::atomic<bool> heard { false };
    juce::WaitableEvent heardEvent { true };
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
                                            int timeoutMs, int startLimitMs, const std::function<bool()>& shouldStop)
{
    killWorkerProcess();
    launchError = {};

    const auto timeout = timeoutMs > 0 ? timeoutMs : defaultTimeoutMs;
    const auto startLimit = startLimitMs > 0 ? startLimitMs : defaultStartLimitMs;
    auto newConnection = std::make_unique<Connection> (*this, timeout, juce::jmax (timeout, startLimit + timeout));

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
    {
        launchError = "had no pipe to connect to";
        return false;
    }

    const auto pid = platform::startChildProcess ({ executable.getFullPathName(),
                                                    "--" + commandLineUniqueID + ":" + pipeName });
    if (pid <= 0)
    {
        launchError = "could not be started";
        return false;
    }

    processId = pid;
    connection = std::move (newConnection);

    // The start message can only be written once the worker has opened its end of the pipe, and
    // a worker that starts slowly must not be given up while it is still on its way: it is
    // waited for as long as it lives (up to the limit), and then told to start.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + startLimit;
    while (! connection->waitUntilHeard (startCheckMs))
    {
        if (! platform::isLiveDirectChild (pid))
            launchError = "ended before it connected";
        else if (shouldStop != nullptr && shouldStop())
            launchError = "was stopped before it connected";
        else if (juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            launchError = "did not connect within " + juce::String (startLimit / 1000) + " s";
        else
            continue;

        killWorkerProcess();
        return false;
    }

    if (! connection->isConnected() || ! connection->send ({ startMessage, specialMessageSize }))
    {
        launchError = "did not take its start message";
        killWorkerProcess();
        return false;
    }

    started = true;
    connection->startPinging();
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
