/*
 * Works out where the update feed comes from, which addresses are accepted, what one product's
 * release in the feed's JSON becomes, and how version numbers compare. getFeedUrl and
 * Release::isValid both lean on isAllowedUrl, which takes https anywhere and plain http only to a
 * loopback host. parseRelease reads values through toInt64 and jsonText, so a wrong JSON type
 * gives zero or empty text rather than an error. It then returns an empty Release unless isValid
 * holds. resolveRedirect and getUrlHost only work on strings; nothing here fetches anything.
 */
#include "update/UpdateFeed.h"
#include "update/UpdateSite.h"

#include "app/services/UntrustedText.h"
#include "platform/Environment.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace otupdate
{
    juce::String getSiteHost()       { return updateSiteHost; }
    juce::String getSiteRoot()       { return "https://" + getSiteHost(); }
    juce::String getDefaultFeedUrl() { return getSiteRoot() + "/updates.json"; }

    juce::String getFeedUrl()
    {
        // a value that is not UTF-8 text is no address
        const auto value = platform::environmentText ("ORVOTECH_UPDATE_FEED").trim();
        // An environment value that is not an allowed address is dropped without a word, and the
        // default feed is used instead.
        if (value.isNotEmpty() && isAllowedUrl (value))
            return value;
        return getDefaultFeedUrl();
    }

    bool isLoopbackUrl (const juce::String& text)
    {
        // The host is read out of the address, not matched as a prefix: "http://localhost:80@host/"
        // begins like a loopback address but names another host behind a user part.
        if (! text.startsWithIgnoreCase ("http://"))
            return false;

        const auto rest = text.substring (7);
        const auto end = rest.indexOfAnyOf ("/?#");
        const auto authority = end < 0 ? rest : rest.substring (0, end);

        auto host = authority;
        const auto colon = authority.indexOfChar (':');
        if (colon >= 0)
        {
            host = authority.substring (0, colon);
            const auto port = authority.substring (colon + 1);
            // The length cap keeps getIntValue from overflowing. "localhost:" fails because the
            // port is empty, and "localhost:0" fails the range check below.
            if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))
                return false;
            const auto number = port.getIntValue();
            if (number < 1 || number > 65535)
                return false;
        }

        // Anything else in the authority (a user part, a second colon, a backslash, blanks)
        // leaves a host that is not exactly one of these two.
        return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost");
    }

    bool isAllowedUrl (const juce::String& text)
    {
        return text.startsWithIgnoreCase ("https://") || isLoopbackUrl (text);
    }

    juce::String resolveRedirect (const juce::String& from, const juce::String& location)
    {
        const auto target = location.trim();
        if (target.isEmpty())
            return {};

        // A scheme: a letter, then letters, digits, "+", "-" or ".", then a colon.
        const auto colon = target.indexOfChar (':');
        if (colon > 0 && juce::CharacterFunctions::isLetter (target[0])
            && target.substring (0, colon).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
            return target;

        const auto schemeEnd = from.indexOf ("://");
        // Without "://" the base has no scheme or host to resolve against, so no target can be
        // formed.
        if (schemeEnd <= 0)
            return {};
        if (target.startsWith ("//"))
            return from.substring (0, schemeEnd + 1) + target;

        const auto authorityStart = schemeEnd + 3;
        const auto pathStart = from.indexOfAnyOf ("/?#", authorityStart);
        const auto origin = pathStart < 0 ? from : from.substring (0, pathStart);
        if (target.startsWithChar ('/'))
            return origin + target;

        const auto queryStart = from.indexOfAnyOf ("?#", authorityStart);
        // The path lies between the origin and any query or fragment; in the example above it is
        // "/b/c".
        const auto path = from.substring (origin.length(), queryStart < 0 ? from.length() : queryStart);
        if (target.startsWithChar ('?') || target.startsWithChar ('#'))
            return origin + (path.isEmpty() ? "/" : path) + target;

        const auto folder = path.containsChar ('/') ? path.upToLastOccurrenceOf ("/", true, false) : juce::String ("/");
        return origin + folder + target;
    }

    juce::String resolveSiteUrl (const juce::String& text)
    {
        return text.startsWithChar ('/') ? getSiteRoot() + text : text;
    }

    juce::String getUrlHost (const juce::String& url)
    {
        auto rest = url.trim();
        if (rest.contains ("://"))
            rest = rest.fromFirstOccurrenceOf ("://", false, false);
        else if (rest.startsWith ("//"))
            rest = rest.substring (2);
        else
            return getSiteHost();   // a path on the update site, or no address at all

        const auto end = rest.indexOfAnyOf ("/?#");
        auto host = (end < 0 ? rest : rest.substring (0, end)).fromLastOccurrenceOf ("@", false, false);
        if (host.startsWithChar ('['))
            host = host.upToFirstOccurrenceOf ("]", true, false);   // an IPv6 address keeps its colons
        else
            host = host.upToFirstOccurrenceOf (":", false, false);
        return host.isNotEmpty() ? host : getSiteHost();
    }

    juce::int64 toInt64 (const juce::var& value)
    {
        // JSON numbers with a fraction or exponent arrive as doubles.
        if (value.isDouble())
            return untrusted::saturatedInteger ((double) value);
        // A boolean converts to 0 or 1.
        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value;
        if (value.isString())
            return value.toString().trim().getLargeIntValue();
        return 0;
    }

    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }

    juce::String jsonText (const juce::var& value)
    {
        // every text of the feed and the state files is shown or compared, never laid out with
        // its control characters
        return value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool()
                   ? untrusted::plainText (value.toString()) : juce::String();
    }

    bool isValidFeed (const juce::var& feed)
    {
        // Because the schema goes through toInt64, 1, 1.0, "1" and true all pass.
        return isJsonObject (feed)
            && toInt64 (feed.getProperty ("schema", {})) == 1
            && isJsonObject (feed.getProperty ("products", {}));
    }

    juce::String getPlatformKey() { return "win"; }

    namespace
    {
        juce::String textOf (const juce::var& object, const char* key)
        {
            return jsonText (object.getProperty (key, {}));
        }
    }

    Release parseRelease (const juce::var& feed, const juce::String& productId, const juce::String& platformKey)
    {
        if (! isValidFeed (feed) || productId.isEmpty())
            return {};

        const auto product = feed.getProperty ("products", {}).getProperty (productId, {});
        if (! isJsonObject (product))
            return {};

        const auto platform = product.getProperty (platformKey, {});
        if (platformKey.isEmpty() || ! isJsonObject (platform))
            return {};

        Release r;
        r.productId = productId;
        r.name = textOf (product, "name");
        // The page is made absolute first and cleared below when not allowed. The url is not
        // cleared, but a disallowed url makes isValid fail and the whole release empty.
        r.page = resolveSiteUrl (textOf (product, "page"));
        r.date = textOf (product, "date");
        r.critical = untrusted::switchOf (product.getProperty ("critical", false));

        if (const auto* notes = product.getProperty ("notes", {}).getArray())
            for (const auto& note : *notes)
            {
                const auto line = jsonText (note).trim();
                if (line.isNotEmpty())
                    r.notes.add (line);
            }

        r.version = textOf (platform, "version").trim();
        r.url = resolveSiteUrl (textOf (platform, "url").trim());
        // Lower-cased so that it can be compared with the lower-case hex that AppUpdater::digestOf
        // produces.
        r.sha256 = textOf (platform, "sha256").trim().toLowerCase();
        r.size = toInt64 (platform.getProperty ("size", {}));

        if (! isAllowedUrl (r.page))
            r.page = {};

        // Any release that isValid rejects becomes the empty release, which stands for no update.
        return r.isValid() ? r : Release {};
    }

    bool Release::isValid() const
    {
        return productId.isNotEmpty()
            && version.isNotEmpty()
            && compareVersions (version, "0") > 0
            && isAllowedUrl (url);
    }

    juce::Array<int> parseVersion (const juce::String& text)
    {
        auto t = text.trim();
        if (t.startsWithChar ('v') || t.startsWithChar ('V'))
            t = t.substring (1);

        juce::Array<int> parts;
        if (t.isEmpty())
            return parts;

        juce::StringArray pieces;
        // Example: "1..2" gives the pieces "1", "" and "2", which parse to [1, 0, 2].
        pieces.addTokens (t, ".", {});   // keeps empty pieces between two dots

        for (const auto& piece : pieces)
        {
            juce::int64 value = 0;
            // Only the leading digits count, so "3rc1" gives 3 and "rc" gives 0.
            for (auto p = piece.getCharPointer(); ! p.isEmpty() && *p >= '0' && *p <= '9'; ++p)
            {
                value = value * 10 + (int) (*p - '0');
                // The value is 64-bit, so one more digit cannot overflow it before this check
                // saturates it.
                if (value > std::numeric_limits<int>::max())
                {
                    value = std::numeric_limits<int>::max();
                    break;
                }
            }
            parts.add ((int) value);
        }
        return parts;
    }

    int compareVersions (const juce::String& a, const juce::String& b)
    {
        const auto pa = parseVersion (a);
        const auto pb = parseVersion (b);
        // The shorter list is padded with zeros. Parts compare as numbers, not text: "1.10"
        // against "1.9" compares 10 with 9 and returns 1.
        for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
        {
            const auto x = i < pa.size() ? pa.getUnchecked (i) : 0;
            const auto y = i < pb.size() ? pb.getUnchecked (i) : 0;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }
}
