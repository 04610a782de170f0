#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The one way the update code asks the network: a GET whose redirects it follows itself, one
// hop at a time, and only to addresses the update code accepts (otupdate::isAllowedUrl, the same
// rule as for the feed address), so that an answer from anywhere on the way cannot send the
// request to plain http on another host.
namespace otupdate
{
    struct GetRequest
    {
        juce::String url;
        juce::String headers;        // extra request headers, each line ending in CR LF; sent on every hop
        int connectTimeoutMs = 0;
        int maxRedirects = 0;        // redirects followed at most; one more is answered as it came
    };

    // Connects to request.url and follows its redirects (301, 302, 303, 307 and 308 with a
    // "Location"). stream receives the stream of the final answer. Before each stream connects,
    // publish is called with it (from this thread, so that another thread can cancel it: a
    // cancelled stream fails to connect or stops reading); shouldStop is asked before each hop.
    // Returns the final answer's HTTP status, or 0 when there is none: no connection, stopped,
    // or a redirect to an address that is not accepted (that address is never asked).
    int sendGetRequest (const GetRequest& request, std::unique_ptr<juce::WebInputStream>& stream,
                        const std::function<void (juce::WebInputStream*)>& publish,
                        const std::function<bool()>& shouldStop);
}
