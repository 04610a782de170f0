/*
 * Tests drive the shared update service against a local feed server, pointing the feed address at
 * it through an environment variable and keeping the updates folder in a temporary directory. Each
 * check is forced. The message loop is then pumped until the counting listener sees exactly one
 * finished notification. After that the tests read the held release, the last error, the last
 * fetch time and the feed cache file. The fixture takes the shared service lazily and releases it
 * and its listener in TearDown, so the next test gets a new instance once no other holder remains.
 * Cases cover body size limits, redirects, timeouts, due times, cache adoption order and skipped
 * or critical releases.
 */
#include "update/UpdateService.h"
#include "update/UpdateSite.h"
#include "update/UpdateState.h"

#include "app/services/UntrustedText.h"
#include "support/TestSupport.h"
#include "update/FeedServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace otupdate;

namespace
{
    // Builds a one-product feed whose Windows release has the given version and critical flag; its
    // download url is relative and is later resolved against getSiteRoot().
    juce::String feedJson (const juce::String& version, bool critical = false)
    {
        return R"({"schema": 1, "products": {"vazidodu-desktop": {"name": "VAZI DODU", "date": "2026-05-01",
                  "critical": )" + juce::String (critical ? "true" : "false") + R"(, "notes": ["Faster"],
                  "win": {"version": ")" + version + R"(", "url": "/downloads/setup.exe", "size": 10}}}})";
    }

    // Counts finished notifications so a test can wait for one more than before and then confirm
    // that no second delivery arrived.
    struct CountingListener : Service::Listener
    {
        void updateCheckFinished() override { ++calls; }
        int calls = 0;
    };

    // Every feed address here is on this machine: the error names the host that was asked.
    const juce::String unreachable = "Could not reach 127.0.0.1. Check your internet connection.";

    struct UpdateServiceChecks : ::testing::Test
    {
        void SetUp() override
        {
            // Remembers any feed address set outside the test so TearDown can set it back after
            // pointFeedAt has changed it.
            if (const auto* old = std::getenv ("ORVOTECH_UPDATE_FEED"))
                savedFeedEnv = old;
            // Sends the state and feed cache files into this test's temporary folder, so cacheFile
            // and writeCache touch nothing else.
            setenv ("ORVOTECH_UPDATE_DIR", dir.dir.getFullPathName().toRawUTF8(), 1);
            ASSERT_TRUE (server.isRunning());
            // Every test starts with a good 1.4.0 feed at /files/feed.json on the local server.
            server.addFile ("feed.json", feedJson ("1.4.0"));
        }

        void TearDown() override
        {
            // The listener is removed before the pointer is dropped, because the listener member
            // is destroyed with the fixture while the service may outlive it.
            if (service != nullptr)
                service->removeListener (&listener);
            service.reset();
            unsetenv ("ORVOTECH_UPDATE_DIR");
            setenv ("ORVOTECH_UPDATE_FEED", savedFeedEnv.c_str(), 1);
        }

        void pointFeedAt (const juce::String& url) { setenv ("ORVOTECH_UPDATE_FEED", url.toRawUTF8(), 1); }

        // Takes the shared service on first use and registers the listener once; later calls
        // return the same instance until the pointer is reset.
        Service& svc()
        {
            if (service == nullptr)
            {
                service = Service::shared();
                service->addListener (&listener);
            }
            return *service;
        }

        // One forced check against a path of the server, waited for until its result is delivered.
        void checkAgainst (const juce::String& path) { checkAgainstUrl (server.url (path)); }

        // The check must be running as soon as it is forced and must deliver within 60 seconds;
        // the equality afterwards makes exactly one delivery the rule. An ASSERT failure here
        // returns only from this helper, not from the test.
        void checkAgainstUrl (const juce::String& url)
        {
            pointFeedAt (url);
            const auto before = listener.calls;
            svc().checkIfDue (true);
            ASSERT_TRUE (svc().isChecking());
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return listener.calls > before; }, 60000)) << url;
            EXPECT_EQ (listener.calls, before + 1);
            EXPECT_FALSE (svc().isChecking());
        }

        juce::var cacheFile() { return readJsonFile (getFeedCacheFile()); }

        // Times are offsets back from now, so a negative offset puts fetchedAt or attemptedAt in
        // the future; withFeed false leaves the feed member out.
        void writeCache (juce::int64 fetchedAgoMs, juce::int64 attemptedAgoMs, bool withFeed = true)
        {
            const auto now = juce::Time::currentTimeMillis();
            // The var built from this object takes reference-counted ownership of it, so it is
            // never deleted by hand.
            auto* o = new juce::DynamicObject();
            if (withFeed)
            {
                juce::var feed;
                untrusted::parseJson (feedJson ("1.4.0"), feed);
                o->setProperty ("feed", feed);
            }
            o->setProperty ("fetchedAt", now - fetchedAgoMs);
            o->setProperty ("attemptedAt", now - attemptedAgoMs);
            ASSERT_TRUE (writeJsonFile (getFeedCacheFile(), juce::var (o)));
        }

        vzdtest::TempDir dir;
        vzdtest::FeedServer server;
        std::shared_ptr<Service> service;
        CountingListener listener;
        std::string savedFeedEnv;
    };

    // One hour in milliseconds, the unit of fetchedAt and attemptedAt.
    constexpr juce::int64 hour = 3600000;
}

TEST_F (UpdateServiceChecks, GoodFeedIsAdoptedCachedAndAskedForAsJson)
{
    // Before any check no feed is held and the fetch time reads as 0.
    EXPECT_EQ (svc().getLastFetchTime(), 0);
    EXPECT_FALSE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid());

    checkAgainst ("/files/feed.json");

    EXPECT_EQ (svc().getLastError(), juce::String());
    const auto fetched = svc().getLastFetchTime();
    EXPECT_GT (fetched, 0);
    const auto release = svc().findUpdate ("vazidodu-desktop", "1.3.0", false);
    ASSERT_TRUE (release.isValid());
    EXPECT_EQ (release.version, "1.4.0");
    EXPECT_EQ (release.url, getSiteRoot() + "/downloads/setup.exe");

    // The cache holds the feed and both times.
    const auto cache = cacheFile();
    EXPECT_EQ (toInt64 (cache["fetchedAt"]), fetched);
    EXPECT_EQ (toInt64 (cache["attemptedAt"]), fetched);
    EXPECT_EQ (parseRelease (cache["feed"], "vazidodu-desktop", "win").version, "1.4.0");

    // One GET of the feed with the two headers.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["method"].toString(), "GET");
    EXPECT_EQ (requests[0]["path"].toString(), "/files/feed.json");
    EXPECT_EQ (requests[0]["headers"]["accept"].toString(), "application/json");
    EXPECT_EQ (requests[0]["headers"]["cache-control"].toString(), "no-cache");
}

// 1,048,576 bytes (one megabyte) is accepted with or without a length header, and a chain of three
// redirects is followed to its end.
TEST_F (UpdateServiceChecks, BodiesUpToOneMegabyteWithOrWithoutLengthAndThreeRedirects)
{
    for (const auto* path : { "/padded/1048576/feed.json", "/nolength/feed.json", "/redirect/3/feed.json" })
    {
        checkAgainst (path);
        EXPECT_EQ (svc().getLastError(), juce::String()) << path;
        EXPECT_TRUE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid()) << path;
    }

    // The redirects were followed to the end, every hop asked with the same headers.
    juce::StringArray paths;
    for (const auto& r : server.requests())
    {
        paths.add (r["path"].toString());
        EXPECT_EQ (r["headers"]["accept"].toString(), "application/json") << r["path"].toString();
        EXPECT_EQ (r["headers"]["cache-control"].toString(), "no-cache") << r["path"].toString();
    }
    // The /redirect/3 path answers with /redirect/2, then /redirect/1, then /redirect/0, which
    // serves the feed: three hops, then six requests in all.
    EXPECT_EQ (paths, juce::StringArray ({ "/padded/1048576/feed.json", "/nolength/feed.json", "/redirect/3/feed.json",
                                           "/redirect/2/feed.json", "/redirect/1/feed.json", "/redirect/0/feed.json" }));
}

TEST_F (UpdateServiceChecks, FailuresKeepTheEarlierFeedAndSayWhy)
{
    server.addFile ("schema2.json", R"({"schema": 2, "products": {}})");
    server.addFile ("notjson.txt", "<html>maintenance</html>");
    // One and a half million spaces inside braces, well past the one-megabyte limit, served
    // without a length through /nolength.
    server.addFile ("big.json", "{" + juce::String::repeatedString (" ", 1500000) + "}");

    checkAgainst ("/files/feed.json");
    ASSERT_EQ (svc().getLastError(), juce::String());
    const auto goodFetch = svc().getLastFetchTime();
    auto lastAttempt = toInt64 (cacheFile()["attemptedAt"]);

    struct Case { juce::String url; juce::String error; };
    // Status codes are quoted as they are. An empty body, non-JSON text and an unknown schema all
    // read as unreadable. One byte past 1,048,576, or an unlengthed body over the limit, is too
    // large. A fourth redirect reports its 302, and a closed port is unreachable.
    const Case cases[] = {
        { server.url ("/status/404"), "The update server answered 404." },
        { server.url ("/status/503"), "The update server answered 503." },
        { server.url ("/empty"), "The update feed could not be read." },
        { server.url ("/files/notjson.txt"), "The update feed could not be read." },
        { server.url ("/files/schema2.json"), "The update feed could not be read." },
        { server.url ("/padded/1048577/feed.json"), "The update feed is unexpectedly large." },
        { server.url ("/nolength/big.json"), "The update feed is unexpectedly large." },
        { server.url ("/redirect/4/feed.json"), "The update server answered 302." },
        { "http://127.0.0.1:" + juce::String (vzdtest::unusedLoopbackPort()) + "/updates.json", unreachable },
    };
    for (const auto& c : cases)
    {
        checkAgainstUrl (c.url);
        EXPECT_EQ (svc().getLastError(), c.error) << c.url;

        // The held feed, its time and the cached feed stay; the attempt is recorded.
        EXPECT_EQ (svc().getLastFetchTime(), goodFetch) << c.url;
        EXPECT_TRUE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid()) << c.url;
        const auto cache = cacheFile();
        EXPECT_EQ (toInt64 (cache["fetchedAt"]), goodFetch) << c.url;
        EXPECT_TRUE (isValidFeed (cache["feed"])) << c.url;
        // attemptedAt never goes backwards; equal values are allowed because two checks can fall
        // in the same millisecond.
        EXPECT_GE (toInt64 (cache["attemptedAt"]), lastAttempt) << c.url;
        lastAttempt = toInt64 (cache["attemptedAt"]);
    }

    // A good check afterwards clears the error.
    checkAgainst ("/files/feed.json");
    EXPECT_EQ (svc().getLastError(), juce::String());
    EXPECT_GE (svc().getLastFetchTime(), goodFetch);
}

// Redirects to another host, to ftp or to a file URL are refused like an unreachable feed, while a
// redirect to localhost on the same port is followed.
TEST_F (UpdateServiceChecks, RedirectsLeadOnlyWhereTheFeedAddressCouldPoint)
{
    // Another host reached over plain http: what a network attacker on the way would redirect to.
    vzdtest::FeedServer elsewhere ("127.0.0.2");
    ASSERT_TRUE (elsewhere.isRunning());
    elsewhere.addFile ("feed.json", feedJson ("9.0.0"));
    server.addFile ("feed15.json", feedJson ("1.5.0"));

    const auto redirectTo = [&] (const juce::String& target)
    {
        // The whole target URL is escaped into a single path segment for the server's /redirectto
        // route.
        return server.url ("/redirectto/" + juce::URL::addEscapeChars (target, true));
    };

    checkAgainst ("/files/feed.json");
    ASSERT_EQ (svc().getLastError(), juce::String());
    const auto goodFetch = svc().getLastFetchTime();

    // Refused: the check fails as an unreachable feed would, the held and cached feed stay, and
    // the refused address is never asked.
    for (const auto& target : { elsewhere.url ("/files/feed.json"),
                                "ftp://127.0.0.1:" + juce::String (vzdtest::unusedLoopbackPort()) + "/feed.json",
                                juce::String ("file://") + getFeedCacheFile().getFullPathName() })
    {
        checkAgainstUrl (redirectTo (target));
        EXPECT_EQ (svc().getLastError(), unreachable) << target;
        EXPECT_EQ (svc().getLastFetchTime(), goodFetch) << target;
        EXPECT_EQ (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).version, "1.4.0") << target;
        EXPECT_EQ (parseRelease (cacheFile()["feed"], "vazidodu-desktop", "win").version, "1.4.0") << target;
    }
    // Shows that the refused host was never contacted, not merely that its answer was dropped.
    EXPECT_TRUE (elsewhere.requests().isEmpty());

    // Allowed: the loopback host by name (and, through /redirect/N, a path on the same host).
    const auto port = server.url ("").fromLastOccurrenceOf (":", false, false);
    checkAgainstUrl (redirectTo ("http://localhost:" + port + "/files/feed15.json"));
    EXPECT_EQ (svc().getLastError(), juce::String());
    EXPECT_EQ (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).version, "1.5.0");
    EXPECT_EQ (server.requests().getLast()["path"].toString(), "/files/feed15.json");
    EXPECT_EQ (server.requests().getLast()["headers"]["accept"].toString(), "application/json");
}

// The check has to end within the helper's 60-second wait, so the service gives up before the
// server's 60-second silence ends. With no earlier feed, only attemptedAt reaches the cache.
TEST_F (UpdateServiceChecks, ServerSilentPastTheTimeoutIsUnreachable)
{
    checkAgainst ("/slow/60/feed.json");
    EXPECT_EQ (svc().getLastError(), unreachable);
    EXPECT_EQ (svc().getLastFetchTime(), 0);
    const auto cache = cacheFile();
    EXPECT_GT (toInt64 (cache["attemptedAt"]), 0);
    EXPECT_FALSE (cache.hasProperty ("fetchedAt"));
    EXPECT_FALSE (cache.hasProperty ("feed"));
}

TEST_F (UpdateServiceChecks, AnswerThatBreaksOffIsNotTakenForTheFeed)
{
    // A body that stops part-way is reported as unreachable, not as unreadable, and nothing is
    // adopted.
    checkAgainst ("/stall/feed.json");
    EXPECT_EQ (svc().getLastError(), unreachable);
    EXPECT_EQ (svc().getLastFetchTime(), 0);
}

TEST_F (UpdateServiceChecks, OneFetchAtATime)
{
    pointFeedAt (server.url ("/slow/5/feed.json"));
    // Neither a second startCheck nor a forced checkIfDue during a fetch starts another request;
    // the single request counted below shows this.
    svc().startCheck();
    EXPECT_TRUE (svc().isChecking());
    svc().startCheck();
    svc().checkIfDue (true);
    EXPECT_TRUE (svc().isChecking());

    // Nothing handed over yet: a delivery now tells nobody and leaves the check running.
    svc().handleAsyncUpdate();
    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (svc().isChecking());

    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return listener.calls > 0; }, 60000));
    // Pumping 200 ms more after the first notification shows that no duplicate delivery follows.
    vzdtest::pumpMessages (200);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (server.requests().size(), 1);
    EXPECT_EQ (svc().getLastError(), juce::String());

    // Once it has ended the next check runs.
    checkAgainst ("/files/feed.json");
    EXPECT_EQ (server.requests().size(), 2);
}

TEST_F (UpdateServiceChecks, ChecksAreDueAfterTwentyHoursAndOneHourSinceTheLastAttempt)
{
    pointFeedAt (server.url ("/files/feed.json"));
    struct Case { const char* what; juce::int64 fetchedAgo, attemptedAgo; bool enabled, due; };
    // A check is due only when the fetch is over 20 hours old and the attempt over an hour old. 21
    // hours fetched but 30 minutes tried fails the attempt rule, and 19 hours fails the fetch
    // rule. Future times are not due, and disabled automatic checks block unforced ones.
    const Case cases[] = {
        { "fetched 19 hours ago", 19 * hour, 19 * hour, true, false },
        { "fetched 21 hours ago, tried 30 minutes ago", 21 * hour, hour / 2, true, false },
        { "fetched 21 hours ago, tried 2 hours ago", 21 * hour, 2 * hour, true, true },
        { "times in the future", -5 * hour, -5 * hour, true, false },
        { "automatic checks off", 21 * hour, 2 * hour, false, false },
    };
    int expectedRequests = 0;
    for (const auto& c : cases)
    {
        // The cache is rewritten for each case, because a real fetch in an earlier case replaces
        // its times.
        writeCache (c.fetchedAgo, c.attemptedAgo);
        setAutoCheckEnabled (c.enabled);
        const auto before = listener.calls;
        svc().checkIfDue (false);
        EXPECT_EQ (svc().isChecking(), c.due) << c.what;
        if (c.due)
        {
            ++expectedRequests;
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return listener.calls > before; }, 60000)) << c.what;
        }
        EXPECT_EQ (server.requests().size(), expectedRequests) << c.what;
    }

    // No cache at all: due. Forced: checks even with automatic checks off.
    getFeedCacheFile().deleteFile();
    setAutoCheckEnabled (true);
    svc().checkIfDue (false);
    EXPECT_TRUE (svc().isChecking());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! svc().isChecking(); }, 60000));

    // With a fresh cache and automatic checks off, only the force flag starts this check, which
    // brings the request count to two above the loop's.
    writeCache (0, 0);
    setAutoCheckEnabled (false);
    svc().checkIfDue (true);
    EXPECT_TRUE (svc().isChecking());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! svc().isChecking(); }, 60000));
    EXPECT_EQ (server.requests().size(), expectedRequests + 2);
}

TEST_F (UpdateServiceChecks, CachedFeedIsAdoptedOnlyWhenNewer)
{
    // Without "fetchedAt" a cached feed is never taken (0 is not newer than 0).
    writeCache (0, 0);
    {
        auto cache = cacheFile();
        // Without fetchedAt, the cached feed is valid but its time counts as 0.
        cache.getDynamicObject()->removeProperty ("fetchedAt");
        ASSERT_TRUE (writeJsonFile (getFeedCacheFile(), cache));
    }
    EXPECT_FALSE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid());
    EXPECT_EQ (svc().getLastFetchTime(), 0);

    writeCache (hour, hour);
    // Re-reads the cache into the running service, which adopts it only when the cached fetchedAt
    // is above the held fetch time.
    svc().loadCachedFeed();
    ASSERT_TRUE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid());
    const auto adopted = svc().getLastFetchTime();
    EXPECT_EQ (adopted, toInt64 (cacheFile()["fetchedAt"]));

    // An older cache (another process wrote an earlier fetch) changes nothing; a newer one wins,
    // and an invalid cached feed is ignored whatever its time.
    writeCache (2 * hour, 2 * hour);
    svc().loadCachedFeed();
    EXPECT_EQ (svc().getLastFetchTime(), adopted);

    auto newer = cacheFile();
    juce::var feed2;
    untrusted::parseJson (feedJson ("1.5.0"), feed2);
    newer.getDynamicObject()->setProperty ("feed", feed2);
    newer.getDynamicObject()->setProperty ("fetchedAt", adopted + 1000);
    ASSERT_TRUE (writeJsonFile (getFeedCacheFile(), newer));
    svc().loadCachedFeed();
    EXPECT_EQ (svc().getLastFetchTime(), adopted + 1000);
    EXPECT_EQ (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).version, "1.5.0");

    // An invalid feed with a newer time is not adopted, so the fetch time stays at adopted + 1000.
    newer.getDynamicObject()->setProperty ("feed", juce::var ("not a feed"));
    newer.getDynamicObject()->setProperty ("fetchedAt", adopted + 5000);
    ASSERT_TRUE (writeJsonFile (getFeedCacheFile(), newer));
    svc().loadCachedFeed();
    EXPECT_EQ (svc().getLastFetchTime(), adopted + 1000);

    // A fresh service starts from the cache.
    service->removeListener (&listener);
    service.reset();
    // The cache is written before the next svc() call, so the new instance picks it up without
    // loadCachedFeed.
    writeCache (hour, hour);
    EXPECT_EQ (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).version, "1.4.0");
}

TEST_F (UpdateServiceChecks, WhichReleaseTheUserIsToldAbout)
{
    writeCache (hour, hour);
    svc().loadCachedFeed();

    EXPECT_TRUE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid());
    EXPECT_FALSE (svc().findUpdate ("vazidodu-desktop", "1.4.0", false).isValid());
    // "v1.4" compares equal to 1.4.0, so it is not behind the feed's release.
    EXPECT_FALSE (svc().findUpdate ("vazidodu-desktop", "v1.4", false).isValid());
    // A running 1.5.0 is already newer than the feed, so nothing is offered even with skipped
    // releases included.
    EXPECT_FALSE (svc().findUpdate ("vazidodu-desktop", "1.5.0", true).isValid());
    EXPECT_FALSE (svc().findUpdate ("other-product", "0.1", true).isValid());
    EXPECT_EQ (svc().getRelease ("vazidodu-desktop").version, "1.4.0");   // whatever the running version
    EXPECT_FALSE (svc().getRelease ("other-product").isValid());

    // Skipped and not critical: hidden unless skipped ones are asked for. Snoozing is not looked at.
    skipVersion ("vazidodu-desktop", "1.4.0");
    snooze ("vazidodu-desktop", "1.4.0", 1);
    EXPECT_FALSE (svc().findUpdate ("vazidodu-desktop", "1.3.0", false).isValid());
    EXPECT_TRUE (svc().findUpdate ("vazidodu-desktop", "1.3.0", true).isValid());

    // A critical release is offered even when skipped.
    server.addFile ("critical.json", feedJson ("1.4.0", true));
    checkAgainst ("/files/critical.json");
    const auto critical = svc().findUpdate ("vazidodu-desktop", "1.3.0", false);
    ASSERT_TRUE (critical.isValid());
    EXPECT_TRUE (critical.critical);
}

TEST_F (UpdateServiceChecks, ServiceGoneMidCheckWritesAndReportsNothing)
{
    pointFeedAt (server.url ("/slow/60/feed.json"));
    svc().startCheck();
    // Waits only until the server has the request, so the service is released while the 60-second
    // answer is still pending.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return server.requests().size() == 1; }, 20000));

    // The last holder lets go while the request waits for its answer.
    std::weak_ptr<Service> weak = service;
    service->removeListener (&listener);
    service.reset();
    // Expiry shows that the fixture held the last reference, so the pending fetch did not keep the
    // service alive.
    EXPECT_TRUE (weak.expired());

    vzdtest::pumpMessages (300);
    EXPECT_EQ (listener.calls, 0);
    // No cache file appears, so the abandoned check did not even record its attempt time.
    EXPECT_FALSE (getFeedCacheFile().exists());

    // The next holder gets a fresh service; while it is held, everybody shares it.
    auto a = Service::shared();
    auto b = Service::shared();
    // Two calls while one is held return the same instance, and it is not checking, so the
    // abandoned fetch did not carry over.
    EXPECT_EQ (a.get(), b.get());
    EXPECT_FALSE (a->isChecking());
}
