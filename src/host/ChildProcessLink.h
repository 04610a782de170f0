#pragma once
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// The parent's end of a worker process that runs JUCE's ChildProcessWorker: the same protocol
// as JUCE's ChildProcessCoordinator (a named pipe with JUCE's framing, the start and kill
// messages, a ping every second in each direction), so the worker side stays JUCE's own.
//
// JUCE's coordinator hands every process it starts on Linux to a manager that only the message
// thread may touch, so starts made from worker threads queue up on the message thread. This
// one starts, pings and ends its process from whichever thread uses it, several at once, and
// collects the process itself when it ends it: nothing is left behind, not even a zombie.
//
// One thread at a time uses an object (launch, send, kill); messages and the loss of the
// connection arrive on the connection's own threads and must not call killWorkerProcess.
class ChildProcessLink
{
public:
    ChildProcessLink();

    // Ends the process. A subclass calls killWorkerProcess in its own destructor, so that no
    // callback reaches it while it is being destroyed.
    virtual ~ChildProcessLink();

    // Ends any earlier process, then starts the executable with one argument,
    // "--" + commandLineUniqueID + ":" + the pipe name, and sends the start message once the
    // process has connected. A process that is still starting (a loaded machine, a slow disk) is
    // waited for as long as it lives, up to startLimitMs (0 or less means 60000 ms), and until
    // shouldStop, asked every 50 ms, says true. timeoutMs (0 or less means 8000 ms) is the time-out
    // of the connection once it runs: a worker that sends nothing for that long counts as gone.
    // False when the pipe or the process could not be made, or the process ended, did not connect
    // in time or was stopped before it connected; nothing is left running then, and
    // getLaunchError says why.
    bool launchWorkerProcess (const juce::File& executable, const juce::String& commandLineUniqueID,
                              int timeoutMs = 0, int startLimitMs = 0,
                              const std::function<bool()>& shouldStop = {});

    // Why the last launch failed, in words that follow "the worker" ("ended before it
    // connected"); empty after a launch that worked.
    const juce::String& getLaunchError() const noexcept { return launchError; }

    // False when there is no connection or the message could not be written. Messages are
    // written whole, one at a time, never interleaved with the pings.
    bool sendMessageToWorker (const juce::MemoryBlock& message);

    // Sends the kill message, ends the process at once, collects it and closes the connection
    // (which reports the loss through handleConnectionLost).
    void killWorkerProcess();

    // The id of the running process; 0 when there is none.
    juce::int64 getProcessId() const noexcept { return processId.load(); }

    // A message from the worker (pings excluded), on the connection's thread.
    virtual void handleMessageFromWorker (const juce::MemoryBlock& message);

    // The worker has gone, stopped answering pings or was ended; may come more than once.
    virtual void handleConnectionLost();

private:
    class Connection;
    std::unique_ptr<Connection> connection;
    std::atomic<juce::int64> processId { 0 };
    bool started = false;
    juce::String launchError;

    JUCE_DECLARE_NON_COPYABLE (ChildProcessLink)
};
