#include "update/UpdateRequest.h"

#include "update/UpdateFeed.h"

namespace otupdate
{
    namespace
    {
        bool isRedirect (int status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }
    }

    int sendGetRequest (const GetRequest& request, std::unique_ptr<juce::WebInputStream>& stream,
                        const std::function<void (juce::WebInputStream*)>& publish,
                        const std::function<bool()>& shouldStop)
    {
        auto address = request.url;
        for (int hop = 0;; ++hop)
        {
            // The redirects are ours to follow: the network layer follows none.
            auto next = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
            next->withConnectionTimeout (request.connectTimeoutMs).withNumRedirectsToFollow (0);
            if (request.headers.isNotEmpty())
                next->withExtraHeaders (request.headers);

            publish (next.get());
            stream = std::move (next);   // the previous hop's stream goes only after the new one is known

            if (shouldStop())
                return 0;

            // A refused or timed-out connection still "connects" with no status (curl ends the
            // transfer with an error and answers 0), so the status decides.
            const bool connected = stream->connect (nullptr);
            const int status = stream->getStatusCode();
            if (! connected || status <= 0)
                return 0;

            if (! isRedirect (status) || hop >= request.maxRedirects)
                return status;

            const auto target = resolveRedirect (address, stream->getResponseHeaders().getValue ("Location", {}));
            if (target.isEmpty())
                return status;
            if (! isAllowedUrl (target))
                return 0;
            address = target;
        }
    }
}
