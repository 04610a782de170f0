#pragma once
#include "update/UpdateFeed.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace otupdate
{
    // The one update-feed service of the process. It holds the latest feed (cached in
    // "feed.json" so that a fresh start and other processes see it), runs at most one background
    // check of the feed at a time on its "Orvotech update check" thread, and says whether a given
    // product has a release newer than a given version that the user should be told about.
    // Everything but postResult and the fetch thread runs on the message thread; listeners are
    // told on the message thread after every finished check.
    class Service : public juce::AsyncUpdater
    {
    public:
        struct Listener
        {
            virtual ~Listener() = default;
            virtual void updateCheckFinished() = 0;
        };

        // The live service, created when no holder keeps one alive.
        static std::shared_ptr<Service> shared();

        Service();
        ~Service() override;

        // Starts a fetch unless one is running.
        void startCheck();

        // Reloads the cache, then starts a fetch when forced, or when automatic checks are on,
        // the last good fetch is 20 hours old and the last attempt one hour old.
        void checkIfDue (bool force);

        // Adopts the feed of "feed.json" when it was fetched later than the one held.
        void loadCachedFeed();

        // The release of the product newer than currentVersion that the user should be told
        // about (a skipped one only when includeSkipped or when it is critical), or an empty one.
        Release findUpdate (const juce::String& productId, const juce::String& currentVersion, bool includeSkipped);

        // The feed's release for the product, whatever its version.
        Release getRelease (const juce::String& productId);

        juce::int64 getLastFetchTime();
        juce::String getLastError();
        bool isChecking() const { return checking.load(); }

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        // The fetch thread's hand-over of a finished attempt.
        void postResult (const juce::var& newFeed, const juce::String& error, juce::int64 time);

        // Delivers a handed-over result (normally through the async update).
        void handleAsyncUpdate() override;

        class Fetcher;

    private:
        juce::CriticalSection lock;
        juce::var feed;
        juce::int64 fetchedAt = 0;
        juce::String lastError;
        juce::var pendingFeed;
        juce::String pendingError;
        juce::int64 pendingTime = 0;
        bool hasPending = false;
        std::atomic<bool> checking { false };
        std::unique_ptr<Fetcher> fetcher;
        juce::ListenerList<Listener> listeners;

        JUCE_DECLARE_NON_COPYABLE (Service)
    };
}
