#include "update/UpdateService.h"

#include "app/services/UntrustedText.h"
#include "update/UpdateRequest.h"
#include "update/UpdateState.h"

namespace otupdate
{
    namespace
    {
        constexpr int connectTimeoutMs = 8000;
        constexpr int maxRedirects = 3;
        constexpr size_t maxFeedBytes = 1048576;
        constexpr int readChunkBytes = 8192;
        constexpr juce::int64 freshForMs = 72000000;     // 20 hours since the last good fetch
        constexpr juce::int64 retryAfterMs = 3600000;    // one hour since the last attempt
        constexpr int stopWaitMs = 10000;

        // Names the host that was asked: the feed address may come from $ORVOTECH_UPDATE_FEED.
        juce::String unreachableText (const juce::String& address)
        {
            return "Could not reach " + getUrlHost (address) + ". Check your internet connection.";
        }
    }

    //==============================================================================
    class Service::Fetcher : public juce::Thread
    {
    public:
        explicit Fetcher (Service& s) : juce::Thread ("Orvotech update check"), owner (&s) {}

        ~Fetcher() override
        {
            signalThreadShouldExit();
            {
                const juce::ScopedLock sl (streamLock);
                if (stream != nullptr)
                    stream->cancel();
            }
            stopThread (stopWaitMs);
        }

        void run() override
        {
            GetRequest request;
            request.url = getFeedUrl();
            request.headers = "Accept: application/json\r\nCache-Control: no-cache\r\n";
            request.connectTimeoutMs = connectTimeoutMs;
            request.maxRedirects = maxRedirects;

            std::unique_ptr<juce::WebInputStream> web;
            const auto status = sendGetRequest (request, web,
                                                [this] (juce::WebInputStream* s) { const juce::ScopedLock sl (streamLock); stream = s; },
                                                [this] { return threadShouldExit(); });

            juce::String error;
            juce::MemoryBlock body;

            if (! threadShouldExit())
            {
                if (status <= 0)
                    error = unreachableText (request.url);
                else if (status != 200)
                    error = "The update server answered " + juce::String (status) + ".";
                else
                    readBody (*web, request.url, body, error);
            }

            {
                const juce::ScopedLock sl (streamLock);
                stream = nullptr;
            }
            web.reset();

            if (threadShouldExit())
                return;

            const auto now = juce::Time::currentTimeMillis();

            juce::var parsed;
            if (error.isEmpty())
            {
                // The cache keeps the feed one level down and is read with the same depth limit:
                // a feed taken here must fit there.
                untrusted::Limits limits;
                limits.maxBytes = maxFeedBytes;
                limits.maxDepth -= 1;
                if (untrusted::parseJson (body.getData(), body.getSize(), parsed, limits).isNotEmpty()
                     || ! isValidFeed (parsed))
                {
                    parsed = juce::var();
                    error = "The update feed could not be read.";
                }
            }

            // The cache keeps its earlier content when it cannot be rewritten (the state lock is
            // not to be had, or the disk refuses): the result is handed over all the same.
            rewriteJsonFile (getFeedCacheFile(), [&] (juce::var& cache)
            {
                auto* o = cache.getDynamicObject();
                o->setProperty ("attemptedAt", now);
                if (error.isEmpty())
                {
                    o->setProperty ("fetchedAt", now);
                    o->setProperty ("feed", parsed);
                }
            });

            owner->postResult (parsed, error, now);
        }

    private:
        // The body, read in chunks and refused past the size limit; a body that breaks off is no feed.
        void readBody (juce::WebInputStream& web, const juce::String& address, juce::MemoryBlock& body, juce::String& error)
        {
            juce::HeapBlock<char> chunk (readChunkBytes);
            while (! web.isExhausted() && ! threadShouldExit())
            {
                const auto n = web.read (chunk.get(), readChunkBytes);
                if (n <= 0)
                    break;
                body.append (chunk.get(), (size_t) n);
                if (body.getSize() > maxFeedBytes)
                {
                    error = "The update feed is unexpectedly large.";
                    return;
                }
            }

            // The answer broke off (the connection dropped or stalled past the timeout): what
            // arrived is not the feed.
            if (web.isError() && ! threadShouldExit())
                error = unreachableText (address);
        }

        Service* const owner;
        juce::CriticalSection streamLock;
        juce::WebInputStream* stream = nullptr;
    };

    //==============================================================================
    std::shared_ptr<Service> Service::shared()
    {
        static juce::SpinLock spin;
        static std::weak_ptr<Service> instance;

        const juce::SpinLock::ScopedLockType hold (spin);
        if (auto live = instance.lock())
            return live;

        auto created = std::make_shared<Service>();
        instance = created;
        return created;
    }

    Service::Service()
    {
        loadCachedFeed();
    }

    Service::~Service()
    {
        // Deleting the fetcher cancels its request and waits for its thread; a check cut short
        // this way writes and reports nothing.
        auto old = std::move (fetcher);
        old.reset();
        cancelPendingUpdate();
        listeners.clear();
    }

    void Service::startCheck()
    {
        // A check whose result has been delivered may still be returning from its thread (handing
        // its result over is the last thing it does): a check asked for now waits for that
        // instead of being dropped without a word.
        if (fetcher != nullptr && fetcher->isThreadRunning() && (checking || ! fetcher->waitForThreadToExit (10000)))
            return;

        fetcher.reset();
        checking = true;
        fetcher = std::make_unique<Fetcher> (*this);

        if (! fetcher->startThread (juce::Thread::Priority::low))
        {
            checking = false;
            const juce::ScopedLock sl (lock);
            lastError = "Could not start the update check.";
        }
    }

    void Service::postResult (const juce::var& newFeed, const juce::String& error, juce::int64 time)
    {
        {
            const juce::ScopedLock sl (lock);
            pendingFeed = newFeed;
            pendingError = error;
            pendingTime = time;
            hasPending = true;
        }
        triggerAsyncUpdate();
    }

    void Service::handleAsyncUpdate()
    {
        {
            const juce::ScopedLock sl (lock);
            if (! hasPending)
                return;

            hasPending = false;
            lastError = pendingError;
            if (pendingError.isEmpty() && isValidFeed (pendingFeed))
            {
                feed = pendingFeed;
                fetchedAt = pendingTime;
            }
            pendingFeed = juce::var();
        }

        checking = false;
        listeners.call ([] (Listener& l) { l.updateCheckFinished(); });
    }

    void Service::checkIfDue (bool force)
    {
        loadCachedFeed();

        if (checking)
            return;

        if (force)
        {
            startCheck();
            return;
        }

        if (! isAutoCheckEnabled())
            return;

        const auto cache = readFeedCache();
        const auto lastFetch = toInt64 (cache.getProperty ("fetchedAt", {}));
        const auto lastAttempt = toInt64 (cache.getProperty ("attemptedAt", {}));
        const auto now = juce::Time::currentTimeMillis();

        if (now - lastFetch >= freshForMs && now - lastAttempt >= retryAfterMs)
            startCheck();
    }

    void Service::loadCachedFeed()
    {
        const auto cache = readFeedCache();   // takes and leaves the state lock
        const auto cachedFeed = cache.getProperty ("feed", {});
        const auto cachedAt = toInt64 (cache.getProperty ("fetchedAt", {}));

        if (! isValidFeed (cachedFeed))
            return;

        const juce::ScopedLock sl (lock);
        if (fetchedAt < cachedAt)
        {
            feed = cachedFeed;
            fetchedAt = cachedAt;
        }
    }

    Release Service::findUpdate (const juce::String& productId, const juce::String& currentVersion, bool includeSkipped)
    {
        Release release;
        {
            const juce::ScopedLock sl (lock);
            release = parseRelease (feed, productId, getPlatformKey());
        }

        if (! release.isValid() || compareVersions (release.version, currentVersion) <= 0)
            return {};

        // The state lock is taken only now, with the service lock released.
        if (! includeSkipped && ! release.critical && isSkipped (release.productId, release.version))
            return {};

        return release;
    }

    Release Service::getRelease (const juce::String& productId)
    {
        const juce::ScopedLock sl (lock);
        return parseRelease (feed, productId, "win");
    }

    juce::int64 Service::getLastFetchTime()
    {
        const juce::ScopedLock sl (lock);
        return fetchedAt;
    }

    juce::String Service::getLastError()
    {
        const juce::ScopedLock sl (lock);
        return lastError;
    }

    void Service::addListener (Listener* listener)    { listeners.add (listener); }
    void Service::removeListener (Listener* listener) { listeners.remove (listener); }
}
