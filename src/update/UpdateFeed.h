#pragma once
#include <juce_core/juce_core.h>

// Where the update feed comes from, which addresses the update code accepts, the feed's JSON
// format, the release one product's entry becomes, and how version numbers compare. Plain
// functions; nothing here does input or output except reading one environment variable.
namespace otupdate
{
    // One release of one product from the feed. An empty release (empty productId) stands for
    // no update.
    struct Release
    {
        juce::String productId;
        juce::String name;
        juce::String version;
        juce::String url;
        juce::String page;
        juce::String sha256;
        juce::String date;
        juce::int64 size = 0;
        juce::StringArray notes;
        bool critical = false;

        // A product id, a version above 0 and an installer address the update code accepts.
        // The checksum and the size are checked only before installing.
        bool isValid() const;
    };

    // The update site's host name, "https://" + host (the site root) and the default feed address.
    juce::String getSiteHost();
    juce::String getSiteRoot();
    juce::String getDefaultFeedUrl();

    // The feed address to fetch: $ORVOTECH_UPDATE_FEED (trimmed) when it is an allowed address,
    // else the default one. Read afresh on every call.
    juce::String getFeedUrl();

    // Plain http to this machine: the scheme http (any case), then a host that is exactly
    // 127.0.0.1 or localhost (any case) with an optional numeric port, and no user part; the
    // address ends there or goes on with a path, query or fragment.
    bool isLoopbackUrl (const juce::String& text);

    // https to anywhere, or plain http to this machine.
    bool isAllowedUrl (const juce::String& text);

    // Where a redirect leads: the answer's "Location" read against the address that gave it. An
    // absolute address (one with a scheme) stays as it is, "//host/..." takes the scheme of from,
    // "/path" the scheme and host of from, "?query" from's path, anything else is taken relative to
    // from's folder. Empty for an empty location. Whether the result may be followed is
    // isAllowedUrl's to say.
    juce::String resolveRedirect (const juce::String& from, const juce::String& location);

    // A text starting with "/" gets the site root in front; anything else is returned as it is.
    juce::String resolveSiteUrl (const juce::String& text);

    // The host an address names, without scheme, user part or port ("127.0.0.1" for
    // "http://127.0.0.1:8080/updates.json"): the name an error gives for a server it could not
    // reach. The update site's host for an address without one.
    juce::String getUrlHost (const juce::String& url);

    // An object whose "schema" converts to the integer 1 and whose "products" is an object.
    bool isValidFeed (const juce::var& feed);

    // The key of this program's entry under each product ("win": the only one the published
    // feed carries).
    juce::String getPlatformKey();

    // The valid release of the product for the platform key, or an empty release.
    Release parseRelease (const juce::var& feed, const juce::String& productId, const juce::String& platformKey);

    // Dotted decimal parts, an optional leading "v"/"V" dropped; each part is the value of its
    // leading digits (0 when it has none; saturated at the largest 32-bit value).
    juce::Array<int> parseVersion (const juce::String& text);

    // -1, 0 or 1; a missing part counts as 0, so 1.3 equals 1.3.0.
    int compareVersions (const juce::String& a, const juce::String& b);

    // A JSON object (juce::var counts arrays as objects too; this does not).
    bool isJsonObject (const juce::var& value);

    // A JSON string, number or boolean as text without its control characters; empty for
    // anything else.
    juce::String jsonText (const juce::var& value);

    // A JSON number (or numeric text) as a 64-bit integer; 0 when missing or not a number.
    // Doubles beyond the 64-bit range saturate instead of overflowing.
    juce::int64 toInt64 (const juce::var& value);
}
