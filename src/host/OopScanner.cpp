#include "host/OopScanner.h"

#include "app/services/UntrustedText.h"
#include "host/ChildProcessLink.h"
#include "host/CrashListEntry.h"
#include "host/XmlAttributeBytes.h"
#include "platform/Processes.h"

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>

namespace
{
    std::mutex executableMutex;
    juce::File executableOverride;
    std::atomic<int> connectionTimeoutOverride { 0 };
    std::atomic<int> startLimitOverride { 0 };
    std::atomic<int> failingSends { 0 };

    // True, once, for each send a test asked to fail.
    bool takeFailingSend()
    {
        for (auto n = failingSends.load(); n > 0;)
            if (failingSends.compare_exchange_weak (n, n - 1))
                return true;
        return false;
    }

    // The watchdog's fixed steps.
    constexpr int checkIntervalMs = 1000;
    constexpr int waitStepMs = 50;
    constexpr int absoluteCapMs = 2700000;   // 45 minutes, whatever the child does
    constexpr juce::int64 progressCpuMs = 1000;

    // The scanner whose lists lock this thread holds through a ScopedListsLock, if any.
    thread_local const PluginHost::OopScanner* listsLockHolder = nullptr;

    // The process id of a greeting's bytes after "PID:": leading spaces, an optional sign and at
    // most 18 digits (nothing that could overflow); 0 when they say anything else.
    juce::int64 greetingProcessId (const char* text, size_t size)
    {
        size_t i = 0;
        while (i < size && text[i] == ' ')
            ++i;
        const bool negative = i < size && text[i] == '-';
        if (i < size && (text[i] == '-' || text[i] == '+'))
            ++i;

        juce::int64 value = 0;
        size_t digits = 0;
        for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            if (++digits > 18)
                return 0;
            value = value * 10 + (text[i] - '0');
        }
        return negative ? -value : value;
    }

    // A reason a scan child gave, as one line of the scan log.
    juce::String oneLine (const juce::String& reason)
    {
        juce::String line;
        for (auto c : xmlbytes::standIn (reason))
            line << (c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);
        line = line.trim();
        return line.length() > 500 ? line.substring (0, 500) + juce::String::fromUTF8 ("\xe2\x80\xa6") : line;
    }
}

//==============================================================================
// The parent's end of one scan child.
class PluginHost::OopScanner::Child : public ChildProcessLink
{
public:
    enum Outcome { reply = 0, crashedOutcome = 1, noProgress = 2, cancelledOutcome = 3 };

    Child() = default;

    ~Child() override
    {
        kill();
    }

    bool start (const juce::File& executable, int connectionTimeoutMs, int startLimitMs,
                const std::function<bool()>& shouldStop)
    {
        return launchWorkerProcess (executable, "pluginscan", connectionTimeoutMs, startLimitMs, shouldStop);
    }

    bool send (const juce::MemoryBlock& block)
    {
        if (takeFailingSend())
            return false;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (crashed)
                return false;
        }
        return sendMessageToWorker (block);
    }

    bool hasCrashed()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return crashed;
    }

    int waitForResult (int timeoutMs, const std::function<bool()>& shouldExit,
                       std::unique_ptr<juce::XmlElement>& out)
    {
        using Clock = std::chrono::steady_clock;
        using Ms = std::chrono::milliseconds;

        const auto startTime = Clock::now();
        const auto cap = startTime + Ms (juce::jmax (timeoutMs, absoluteCapMs));
        auto lastProgress = startTime;
        auto lastCpu = platform::getProcessCpuTimeMs (pid.load());
        auto nextCheck = startTime + Ms (checkIntervalMs);

        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            if (resultReady)
            {
                resultReady = false;
                out = std::move (result);
                return reply;
            }

            if (crashed)
                return crashedOutcome;

            if (shouldExit())
                return cancelledOutcome;

            auto now = Clock::now();

            if (now >= nextCheck)
            {
                const auto cpu = platform::getProcessCpuTimeMs (pid.load());
                nextCheck = now + Ms (checkIntervalMs);

                // Progress is the child's own processor time: a whole second of it since the
                // last progress moves the deadline on.
                if (cpu >= 0 && (lastCpu < 0 || cpu - lastCpu >= progressCpuMs))
                {
                    lastCpu = cpu;
                    lastProgress = now;
                }
            }

            const auto deadline = lastProgress + Ms (timeoutMs);
            if (now >= deadline || now >= cap)
                return noProgress;

            const auto wakeUp = std::min ({ deadline, cap, now + Ms (waitStepMs) });
            condition.wait_until (lock, wakeUp);
        }
    }

    // Sends the child the signal that ends it, without waiting for it to go: kill() then
    // collects it. The id is the one this link started and has not collected yet, so it is
    // still ours.
    void signalEnd()
    {
        const auto started = getProcessId();
        if (started > 0 && platform::isLiveDirectChild (started))
            platform::terminateProcessById (started);
    }

    // Ends the child process for good.
    void kill()
    {
        // Only a process that is still a live direct child of this program is signalled, so
        // a stale or foreign id can never end somebody else's process.
        const auto oldPid = pid.exchange (0);
        if (oldPid > 0 && platform::isLiveDirectChild (oldPid))
            platform::terminateProcessById (oldPid);

        killWorkerProcess();

        const std::lock_guard<std::mutex> lock (mutex);
        crashed = true;
        condition.notify_all();
    }

    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        // The bytes are looked at as bytes: they come from another process and need not be
        // UTF-8, and no text is made of them before they are checked.
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto size = block.getSize();

        if (size >= 4 && std::memcmp (bytes, "PID:", 4) == 0)
        {
            // The greeting is taken once, and only when it is UTF-8 naming a live process that
            // is a direct child of this program: the id is later probed and may be killed.
            if (greetingTaken.exchange (true) || ! untrusted::isValidUtf8 (bytes, size))
                return;

            const auto claimed = greetingProcessId (bytes + 4, size - 4);
            if (claimed > 0 && platform::isLiveDirectChild (claimed))
                pid = claimed;
            return;
        }

        auto reply = untrusted::parseXml (bytes, size);
        if (reply != nullptr)
            xmlbytes::restoreAttributes (*reply);
        const std::lock_guard<std::mutex> lock (mutex);
        result = std::move (reply);
        resultReady = true;
        condition.notify_all();
    }

    void handleConnectionLost() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        crashed = true;
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_ptr<juce::XmlElement> result;
    bool resultReady = false;
    bool crashed = false;
    std::atomic<juce::int64> pid { 0 };
    std::atomic<bool> greetingTaken { false };

    JUCE_DECLARE_NON_COPYABLE (Child)
};

//==============================================================================
PluginHost::OopScanner::OopScanner (PluginHost& h) : host (h) {}

PluginHost::OopScanner::~OopScanner()
{
    releaseAllChildren();
}

void PluginHost::OopScanner::setChildExecutable (const juce::File& executable)
{
    const std::lock_guard<std::mutex> lock (executableMutex);
    executableOverride = executable;
}

void PluginHost::OopScanner::setChildConnectionTimeoutMs (int timeoutMs)
{
    connectionTimeoutOverride = juce::jmax (0, timeoutMs);
}

void PluginHost::OopScanner::setChildStartLimitMs (int limitMs)
{
    startLimitOverride = juce::jmax (0, limitMs);
}

void PluginHost::OopScanner::setFailingSendsForTesting (int count)
{
    failingSends = juce::jmax (0, count);
}

juce::File PluginHost::OopScanner::getChildExecutable()
{
    {
        const std::lock_guard<std::mutex> lock (executableMutex);
        if (executableOverride != juce::File())
            return executableOverride;
    }
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

PluginHost::OopScanner::ScopedListsLock::ScopedListsLock (OopScanner& s) : scanner (s)
{
    scanner.listsLock.enter();
    jassert (listsLockHolder == nullptr);
    listsLockHolder = &scanner;
}

PluginHost::OopScanner::ScopedListsLock::~ScopedListsLock()
{
    listsLockHolder = nullptr;
    scanner.listsLock.exit();
}

namespace
{
    // Lets go of the lists lock for the time a file is examined, when this thread holds it.
    class ScopedListsUnlock
    {
    public:
        ScopedListsUnlock (const PluginHost::OopScanner& s, juce::CriticalSection& l)
            : scanner (listsLockHolder == &s ? &s : nullptr), lock (l)
        {
            if (scanner != nullptr)
            {
                listsLockHolder = nullptr;
                lock.exit();
            }
        }

        ~ScopedListsUnlock()
        {
            if (scanner != nullptr)
            {
                lock.enter();
                listsLockHolder = scanner;
            }
        }

    private:
        const PluginHost::OopScanner* scanner;
        juce::CriticalSection& lock;
    };
}

bool PluginHost::OopScanner::shouldExit() const
{
    return cancelled.load() || CustomScanner::shouldExit();
}

void PluginHost::OopScanner::scanFinished()
{
    releaseAllChildren();
}

void PluginHost::OopScanner::releaseAllChildren()
{
    std::vector<std::unique_ptr<Child>> children;
    {
        const juce::ScopedLock lock (poolLock);
        children.swap (pool);
    }

    // All are signalled before any is waited for, so that they go down side by side.
    for (auto& child : children)
        child->signalEnd();

    for (auto& child : children)
        child->kill();

    children.clear();
}

std::unique_ptr<PluginHost::OopScanner::Child> PluginHost::OopScanner::takeChild (juce::String& whyNone)
{
    {
        juce::ScopedLock lock (poolLock);
        while (! pool.empty())
        {
            auto child = std::move (pool.back());
            pool.pop_back();

            const juce::ScopedUnlock unlock (poolLock);
            if (! child->hasCrashed())
                return child;

            child->kill();
            child.reset();
        }
    }

    // Started right here on the job's thread: the three jobs start their children side by
    // side, without waiting for the message thread or for each other. A child that starts
    // slowly (a loaded machine, a cold disk) is waited for while it lives, up to the start limit
    // of its own: the no-progress limit of a file is about examining a file, and a short one
    // must not give up a child that is still on its way.
    auto child = std::make_unique<Child>();
    if (! child->start (getChildExecutable(), connectionTimeoutOverride.load(), startLimitOverride.load(),
                        [this] { return shouldExit(); }))
    {
        whyNone = child->getLaunchError();
        return nullptr;
    }

    ++childrenStarted;
    return child;
}

bool PluginHost::OopScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                                 juce::OwnedArray<juce::PluginDescription>& results,
                                                 const juce::String& fileOrIdentifier)
{
    // The calling job holds the lists lock around this call; the file is examined without it.
    const ScopedListsUnlock unlocked (*this, listsLock);

    if (shouldExit())
        return true;

    juce::String whyNoChild;
    auto child = takeChild (whyNoChild);

    if (child == nullptr)
    {
        if (shouldExit())
            return true;

        // No child could be started. With work not yet saved a crash here would lose it: the
        // file is left for the next scan.
        if (! host.mayScanInProcess ([this] { return shouldExit(); }))
        {
            if (! shouldExit())
                appendScanLog ("skipped   the scan helper " + whyNoChild + ", and with work unsaved the file is not examined in this process "
                               + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " will retry next scan  " + fileOrIdentifier);
            return true;
        }

        // Nothing would be lost: the file is examined here, marked in the crash list so that a
        // crash of this process skips the file at the next start. Where the list cannot be
        // written such a crash would come again at every start: the file is left for the next
        // scan.
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        juce::String loadError;
        {
            const CrashListEntry entry (PluginHost::getCrashedListFile(), fileOrIdentifier);
            if (! entry.isMarked())
            {
                appendScanLog ("skipped   the scan helper " + whyNoChild + ", and as " + PluginHost::getCrashedListFile().getFileName()
                               + " could not be written the file is not examined in this process "
                               + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " will retry next scan  " + fileOrIdentifier);
                return true;
            }
            loadError = findTypesInFile (format, fileOrIdentifier, results);
        }
        const auto secs = juce::String ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0, 1) + " s";
        const auto where = "in this process: the scan helper " + whyNoChild + "  " + fileOrIdentifier;

        if (loadError.isEmpty())
        {
            appendScanLog ("ok        " + juce::String (results.size()) + " type(s)  " + secs + "  " + where);
            return true;
        }

        appendScanLog ("blacklist cannot load (" + oneLine (loadError) + ")  " + where);
        return false;
    }

    const auto request = makeScanRequest (format.getName(), fileOrIdentifier);

    if (! child->send (request))
    {
        // Once more with another child. When that fails as well the file is left for the next
        // scan (it is not skipped for good), and the log says why it was not examined.
        child->kill();
        child = takeChild (whyNoChild);

        juce::String why;
        if (child == nullptr)
        {
            why = whyNoChild;
        }
        else if (! child->send (request))
        {
            child->kill();
            why = "did not take the request";
        }

        if (why.isNotEmpty())
        {
            if (! shouldExit())
                appendScanLog ("skipped   the scan helper " + why + " " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                               + " will retry next scan  " + fileOrIdentifier);
            return true;
        }
    }

    const auto timeoutMs = host.getScanTimeoutMs (fileOrIdentifier);
    const auto isShell = isShellPluginIdentifier (fileOrIdentifier);

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<juce::XmlElement> reply;
    const auto outcome = child->waitForResult (timeoutMs, [this] { return shouldExit(); }, reply);
    const auto secs = juce::String ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0, 1) + " s";

    switch (outcome)
    {
        case Child::reply:
        {
            const auto loadError = reply != nullptr ? reply->getStringAttribute ("loadError") : juce::String();
            if (loadError.isNotEmpty())
            {
                // The file's library does not load on this machine: skipped, with the reason.
                appendScanLog ("blacklist cannot load after " + secs + " (" + oneLine (loadError) + ")  " + fileOrIdentifier);
                returnToPool (std::move (child));
                return false;
            }

            int found = 0;
            if (reply != nullptr)
            {
                for (auto* element : reply->getChildIterator())
                {
                    auto description = std::make_unique<juce::PluginDescription>();
                    if (description->loadFromXml (*element))
                    {
                        results.add (description.release());
                        ++found;
                    }
                }
            }

            appendScanLog ("ok        " + juce::String (found) + " type(s)  " + secs + "  " + fileOrIdentifier);
            returnToPool (std::move (child));
            return true;
        }

        case Child::crashedOutcome:
            appendScanLog ("blacklist helper crashed after " + secs + "  " + fileOrIdentifier);
            child->kill();
            return false;

        case Child::noProgress:
            child->kill();
            if (isShell)
            {
                appendScanLog ("skipped   shell made no progress for " + juce::String (timeoutMs / 1000)
                               + " s (after " + secs + ") " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                               + " will retry next scan  " + fileOrIdentifier);
                return true;
            }
            appendScanLog ("blacklist no progress for " + juce::String (timeoutMs / 1000)
                           + " s (after " + secs + ")  " + fileOrIdentifier);
            return false;

        case Child::cancelledOutcome:
        default:
            appendScanLog ("cancelled " + secs + "  " + fileOrIdentifier);
            child->kill();
            return true;
    }
}

void PluginHost::OopScanner::returnToPool (std::unique_ptr<Child> child)
{
    const juce::ScopedLock lock (poolLock);
    if (cancelled.load())
        child.reset();   // ends it
    else
        pool.push_back (std::move (child));
}
