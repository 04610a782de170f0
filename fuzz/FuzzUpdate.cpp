// What the update service reads: the input as the address in ORVOTECH_UPDATE_FEED (up to its
// first zero byte), as the body of the feed a check fetched, as "feed.json" and as "state.json".
// An address taken is UTF-8 and one the update code accepts; a feed taken from a body is cached
// and adopted from the cache by a fresh service, and the release it gives has UTF-8 texts; the
// state is read as the update pill and panel read it, one choice is kept, and it reads back.
#include "app/services/UntrustedText.h"
#include "host/IdentifierBytes.h"
#include "update/UpdateFeed.h"
#include "update/UpdateService.h"
#include "update/UpdateState.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    const char* const product = "vazidodu-desktop";
    const char feedName[] = "ORVOTECH_UPDATE_FEED=";
    std::vector<char> feedVariable (sizeof (feedName) + 65536, 0);

    void expectText (const juce::String& text)
    {
        if (! isUtf8Text (text))
            std::abort();
    }

    void expectRelease (const otupdate::Release& release)
    {
        for (const auto* text : { &release.productId, &release.name, &release.version, &release.url, &release.page,
                                  &release.sha256, &release.date })
            expectText (*text);
        for (const auto& note : release.notes)
            expectText (note);
        if (release.productId.isNotEmpty() && ! release.isValid())
            std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzfolders::makePrivateHome ("update");
    setenv ("ORVOTECH_UPDATE_DIR", (std::string (std::getenv ("HOME")) + "/updates").c_str(), 1);
    std::memcpy (feedVariable.data(), feedName, sizeof (feedName));
    putenv (feedVariable.data());
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace otupdate;
    const auto* bytes = reinterpret_cast<const char*> (data);

    // the address (written into the variable's own text: setenv keeps every value it was given)
    {
        const auto length = strnlen (bytes, juce::jmin (size, feedVariable.size() - sizeof (feedName)));
        std::memcpy (feedVariable.data() + sizeof (feedName) - 1, bytes, length);
        feedVariable[sizeof (feedName) - 1 + length] = 0;
        const auto url = getFeedUrl();
        if (! isUtf8Text (url) || ! isAllowedUrl (url))
            std::abort();
        expectText (getUrlHost (url));
    }

    // the body of a fetched feed, as the fetch takes it and the cache keeps it
    {
        untrusted::Limits limits;
        limits.maxBytes = 1u << 20;   // the fetch's limit
        limits.maxDepth -= 1;
        juce::var feed;
        if (untrusted::parseJson (data, size, feed, limits).isEmpty() && isValidFeed (feed))
        {
            expectRelease (parseRelease (feed, product, getPlatformKey()));
            if (auto* products = feed["products"].getDynamicObject())
                for (const auto& p : products->getProperties())
                    expectRelease (parseRelease (feed, p.name.toString(), getPlatformKey()));

            const auto stored = rewriteJsonFile (getFeedCacheFile(), [&] (juce::var& cache)
            {
                cache.getDynamicObject()->setProperty ("fetchedAt", 1);
                cache.getDynamicObject()->setProperty ("feed", feed);
            });
            if (stored)
            {
                Service fresh;
                fresh.loadCachedFeed();
                if (fresh.getLastFetchTime() != 1)
                    std::abort();   // a feed taken from a body must fit in the cache
                expectRelease (fresh.getRelease (product));
                expectRelease (fresh.findUpdate (product, "0.0.1", true));
            }
        }
    }

    // "feed.json" and "state.json" as they are
    if (! getFeedCacheFile().replaceWithData (data, size) || ! getStateFile().replaceWithData (data, size))
        std::abort();
    {
        Service service;
        service.loadCachedFeed();
        const auto release = service.findUpdate (product, "0.0.1", false);
        expectRelease (release);
        expectRelease (service.getRelease (product));
        const auto version = release.version.isNotEmpty() ? release.version : juce::String ("1.2.3");
        isAutoCheckEnabled();
        isSkipped (product, version);
        isSnoozed (product, version);
        readState();

        if (skipVersion (product, version) && ! isSkipped (product, version))
            std::abort();
        if (snooze (product, version, 3) && ! isSnoozed (product, version))
            std::abort();
    }
    return 0;
}
