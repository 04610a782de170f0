/*
 * Tests how the update feed is read and what it is allowed to point at. Plain http is accepted
 * only to a loopback host with a usable port, and https to any host. Redirects are resolved
 * against the address that answered. The feed address comes from ORVOTECH_UPDATE_FEED with a
 * fallback to the site default. A product's platform entry becomes a Release whose texts are
 * trimmed and stripped of control characters, with site-relative links made absolute. Versions
 * become integer parts compared with missing parts as zero, and JSON numbers become int64
 * saturated at the range. The helpers parse feed text through the untrusted JSON reader, and a
 * scoped guard sets and restores the override variable around each case.
 */
#include "update/UpdateFeed.h"

#include "app/services/UntrustedText.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <limits>
#include <string>

using namespace otupdate;

namespace
{
    // untrusted::parseJson returns an empty string on success. A message fails the current test
    // and prints the text, but the var is still returned so the test can go on.
    juce::var json (const juce::String& text)
    {
        juce::var v;
        EXPECT_EQ (untrusted::parseJson (text, v), juce::String()) << text;
        return v;
    }

    // A feed with one product of this program; platform and product members can be replaced.
    juce::String feedText (const juce::String& product, const juce::String& platformKey, const juce::String& platform)
    {
        // Builds {"schema": 1, "products": {"vazidodu-desktop": {<product>, "<key>":
        // {<platform>}}}}. The comma is added only when product members are given, so feedText
        // ({}, "win", p) still yields valid JSON with the platform entry alone.
        return R"({"schema": 1, "products": {"vazidodu-desktop": {)" + product
             + (product.isEmpty() ? "" : ", ") + "\"" + platformKey + "\": {" + platform + "}}}}";
    }

    // The padded version and upper-case checksum show trimming and lowercasing: the parsed release
    // reads "1.4.0" and "abcdef0123".
    const juce::String goodPlatform = R"("version": " 1.4.0 ", "url": "https://dl.example.org/setup.exe",
                                         "sha256": " ABCDEF0123 ", "size": 1234)";

    // Sets ORVOTECH_UPDATE_FEED for one scope, or unsets it when given nullptr, and puts back
    // exactly what was there before.
    struct ScopedFeedOverride
    {
        explicit ScopedFeedOverride (const char* value)
        {
            // The getenv pointer can go stale once setenv runs, so the old value is copied into a
            // std::string first.
            if (const auto* old = std::getenv ("ORVOTECH_UPDATE_FEED")) { had = true; previous = old; }
            if (value != nullptr) setenv ("ORVOTECH_UPDATE_FEED", value, 1);
            else unsetenv ("ORVOTECH_UPDATE_FEED");
        }
        ~ScopedFeedOverride()
        {
            // If the variable existed it is re-set, otherwise removed, so later tests do not
            // inherit a case's value.
            if (had) setenv ("ORVOTECH_UPDATE_FEED", previous.c_str(), 1);
            else unsetenv ("ORVOTECH_UPDATE_FEED");
        }
        bool had = false;
        std::string previous;
    };
}

TEST (UpdateFeed, LoopbackAddressIsParsedNotMatchedAsPrefix)
{
    struct Case { const char* url; bool loopback; };
    const Case cases[] = {
        { "http://127.0.0.1/updates.json", true },
        { "http://127.0.0.1:8080/updates.json", true },
        { "http://localhost:8080/x", true },
        { "http://localhost/", true },
        { "HTTP://LocalHost:65535/feed?x=1", true },
        { "http://127.0.0.1", true },
        { "http://localhost?x", true },
        { "http://127.0.0.1#frag", true },
        // a user part puts the real host after the "@"
        { "http://localhost:80@elsewhere.example/x", false },
        { "http://127.0.0.1@elsewhere.example/", false },
        { "http://127.0.0.1:80@elsewhere.example/", false },
        { "http://user@localhost/", false },
        { "http://localhost\\@elsewhere.example/", false },
        // host names that merely begin like a loopback one
        { "http://localhost.elsewhere.example/", false },
        { "http://127.0.0.1.elsewhere.example/", false },
        { "http://localhostx/", false },
        { "http://127.0.0.10/", false },
        // the port must be a number a connection can use
        { "http://localhost:/x", false },
        { "http://localhost:0/x", false },
        { "http://localhost:65536/x", false },
        { "http://localhost:8080x/x", false },
        { "http://localhost:80:81/x", false },
        { "http://localhost: 80/x", false },
        // other schemes and hosts
        { "https://127.0.0.1/", false },
        { "ftp://127.0.0.1/", false },
        { "http://elsewhere.example/", false },
        { " http://127.0.0.1/", false },
        { "", false },
    };
    // The URL goes into the failure message so a failing case can be named.
    for (const auto& c : cases)
        EXPECT_EQ (isLoopbackUrl (c.url), c.loopback) << c.url;

    // isAllowedUrl accepts https to any host, and http only where isLoopbackUrl holds. A user-part
    // trick and the file scheme are refused.
    EXPECT_TRUE (isAllowedUrl ("HTTPS://anything.example/x"));
    EXPECT_TRUE (isAllowedUrl ("http://127.0.0.1:1/"));
    EXPECT_FALSE (isAllowedUrl ("http://localhost:80@elsewhere.example/x"));
    EXPECT_FALSE (isAllowedUrl ("http://elsewhere.example/feed.json"));
    EXPECT_FALSE (isAllowedUrl ("file:///etc/passwd"));
}

TEST (UpdateFeed, RedirectTargetsAreReadAgainstTheAnsweringAddress)
{
    // Each case pairs the address that answered with its Location header, the target it should
    // resolve to, and whether that target may be fetched.
    struct Case { const char* from; const char* location; const char* target; bool allowed; };
    // Resolution rules, as the cases show. An absolute location is kept as written. "//host" takes
    // the answering scheme. "/path" keeps scheme, host and port. A bare name replaces the last
    // path segment. "?v=2" replaces the query and drops the fragment. The location is trimmed
    // first, and a blank one resolves to "".
    const Case cases[] = {
        { "https://a.example/x/feed.json", "https://b.example/y", "https://b.example/y", true },
        { "https://a.example/x/feed.json", " //b.example/y ", "https://b.example/y", true },
        { "http://127.0.0.1:8080/x/feed.json?q=1", "/files/f", "http://127.0.0.1:8080/files/f", true },
        { "http://127.0.0.1:8080/x/feed.json?q=1", "other.json", "http://127.0.0.1:8080/x/other.json", true },
        { "http://127.0.0.1:8080/x/feed.json#top", "?v=2", "http://127.0.0.1:8080/x/feed.json?v=2", true },
        { "http://localhost:8080", "a/b:c", "http://localhost:8080/a/b:c", true },
        // Where an https feed must not be sent: plain http elsewhere (named in any case or
        // reached without a scheme of its own), other schemes.
        { "https://a.example/feed.json", "http://evil.example/feed.json", "http://evil.example/feed.json", false },
        { "https://a.example/feed.json", "HTTP://127.0.0.1.evil.example/", "HTTP://127.0.0.1.evil.example/", false },
        { "http://localhost/feed.json", "//evil.example/feed.json", "http://evil.example/feed.json", false },
        { "https://a.example/feed.json", "file:///etc/passwd", "file:///etc/passwd", false },
        { "https://a.example/feed.json", "ftp://a.example/feed.json", "ftp://a.example/feed.json", false },
        { "https://a.example/feed.json", "", "", false },
        { "https://a.example/feed.json", "   ", "", false },
    };
    for (const auto& c : cases)
    {
        // Resolving does not filter anything: an http loopback feed redirected to "//evil.example"
        // resolves to plain http elsewhere. Only the isAllowedUrl check that follows refuses it.
        const auto target = resolveRedirect (c.from, c.location);
        EXPECT_EQ (target, c.target) << c.from << " + " << c.location;
        EXPECT_EQ (isAllowedUrl (target), c.allowed) << target;
    }
}

TEST (UpdateFeed, FeedAddressOverrideOnlyWhenAllowed)
{
    const auto fallback = getDefaultFeedUrl();
    EXPECT_TRUE (fallback.startsWith ("https://"));
    EXPECT_TRUE (fallback.endsWith ("/updates.json"));
    EXPECT_EQ (fallback, getSiteRoot() + "/updates.json");
    EXPECT_EQ (getSiteRoot(), "https://" + getSiteHost());

    struct Case { const char* value; juce::String expected; };
    // A value that passes isAllowedUrl is used after trimming, with its case kept as given.
    // Anything refused, blank or unset gives the fallback.
    const Case cases[] = {
        { "  HTTPS://feeds.example.org/u.json \t", "HTTPS://feeds.example.org/u.json" },
        { "http://localhost:8123/updates.json", "http://localhost:8123/updates.json" },
        { "http://127.0.0.1/updates.json", "http://127.0.0.1/updates.json" },
        { "http://localhost.elsewhere.example/updates.json", fallback },
        { "http://localhost:80@elsewhere.example/x", fallback },
        { "http://elsewhere.example/updates.json", fallback },
        { "ftp://127.0.0.1/updates.json", fallback },
        { "   ", fallback },
        { nullptr, fallback },
    };
    for (const auto& c : cases)
    {
        // The guard lives for one iteration, so each case starts from the original environment.
        ScopedFeedOverride env (c.value);
        EXPECT_EQ (getFeedUrl(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

// The environment holds bytes, not text: an address that is not UTF-8 is no address, and is
// never read as characters (which wrote past the text made of it, as long as the bytes after a
// stray 0xF0).
TEST (UpdateFeed, AFeedAddressThatIsNotUtf8IsIgnored)
{
    // A four-byte and a three-byte lead byte followed by plain letters, a single Latin-1 byte, and
    // a lone continuation byte. None is valid UTF-8, so each must fall back to the default.
    const std::string values[] = {
        "https://x.example/\xf0" + std::string (67, 'A'),
        "https://x.example/\xe0" + std::string (67, 'A'),
        "https://x.example/caf\xe9.json",
        "  https://x.example/\x80u.json  ",
    };
    for (const auto& value : values)
    {
        ScopedFeedOverride env (value.c_str());
        // The value is printed as hex because it is not valid text.
        EXPECT_EQ (getFeedUrl(), getDefaultFeedUrl()) << juce::String::toHexString (value.data(), (int) value.size());
    }
}

TEST (UpdateFeed, HostNamedInErrors)
{
    struct Case { const char* url; juce::String host; };
    // getUrlHost drops the scheme, any user part before "@", the port, path, query and fragment.
    // It keeps the host's case and an IPv6 address's brackets. A relative or empty URL names the
    // site host.
    const Case cases[] = {
        { "https://updates.orvotech.example/updates.json", "updates.orvotech.example" },
        { "http://127.0.0.1:8123/updates.json", "127.0.0.1" },
        { "HTTP://LOCALHOST:8123", "LOCALHOST" },
        { "https://dl.example.org?x=1", "dl.example.org" },
        { "https://someone@mirror.example.org:8443/setup.exe#top", "mirror.example.org" },
        { "https://[::1]:8443/updates.json", "[::1]" },
        { "/downloads/setup.exe", getSiteHost() },
        { "", getSiteHost() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getUrlHost (c.url), c.host) << c.url;
}

TEST (UpdateFeed, FeedValidity)
{
    // The schema may be the number 1 or the string "1". A 2, a missing schema, 1e300, a products
    // array or a non-object is refused.
    EXPECT_TRUE (isValidFeed (json (R"({"schema": 1, "products": {}})")));
    EXPECT_TRUE (isValidFeed (json (R"({"schema": "1", "products": {}})")));
    EXPECT_FALSE (isValidFeed (json (R"({"schema": 2, "products": {}})")));
    EXPECT_FALSE (isValidFeed (json (R"({"products": {}})")));
    EXPECT_FALSE (isValidFeed (json (R"({"schema": 1, "products": []})")));
    EXPECT_FALSE (isValidFeed (json (R"({"schema": 1e300, "products": {}})")));
    EXPECT_FALSE (isValidFeed (json ("[1]")));
    EXPECT_FALSE (isValidFeed ({}));

    // parseRelease on an invalid feed returns an empty release rather than reading the entry
    // anyway.
    const auto arrayProducts = json (R"({"schema": 1, "products": [{"win": {"version": "2"}}]})");
    EXPECT_TRUE (parseRelease (arrayProducts, "vazidodu-desktop", "win").productId.isEmpty());
    const auto schema2 = json (R"({"schema": 2, "products": {"vazidodu-desktop": {"win": {"version": "2", "url": "https://x.example/s"}}}})");
    EXPECT_TRUE (parseRelease (schema2, "vazidodu-desktop", "win").productId.isEmpty());
}

TEST (UpdateFeed, ReleaseFromProductAndPlatformEntries)
{
    // Non-string notes are turned into text (7 becomes "7") and blank notes are dropped after
    // trimming. Unknown members such as "ignored" are passed over, and the relative page
    // "/vazidodu" is joined to the site root.
    const auto feed = json (feedText (R"("name": "VAZI DODU", "page": "/vazidodu", "date": "2026-05-01",
                                         "critical": true, "notes": ["  Faster ", "", "   ", 7])",
                                      "win", goodPlatform + R"(, "ignored": 1)"));
    const auto r = parseRelease (feed, "vazidodu-desktop", getPlatformKey());
    ASSERT_TRUE (r.isValid());
    EXPECT_EQ (r.productId, "vazidodu-desktop");
    EXPECT_EQ (r.name, "VAZI DODU");
    EXPECT_EQ (r.version, "1.4.0");
    EXPECT_EQ (r.url, "https://dl.example.org/setup.exe");
    EXPECT_EQ (r.page, getSiteRoot() + "/vazidodu");
    EXPECT_EQ (r.sha256, "abcdef0123");
    EXPECT_EQ (r.date, "2026-05-01");
    EXPECT_EQ (r.size, 1234);
    EXPECT_EQ (r.notes, juce::StringArray ({ "Faster", "7" }));
    EXPECT_TRUE (r.critical);
    EXPECT_EQ (getPlatformKey(), "win");

    // Missing optional members: empty texts, size 0, no notes, not critical.
    const auto bare = parseRelease (json (feedText ({}, "win", R"("version": "2", "url": "/downloads/setup.exe")")),
                                    "vazidodu-desktop", "win");
    ASSERT_TRUE (bare.isValid());
    EXPECT_EQ (bare.url, getSiteRoot() + "/downloads/setup.exe");
    EXPECT_TRUE (bare.name.isEmpty() && bare.page.isEmpty() && bare.sha256.isEmpty() && bare.date.isEmpty());
    EXPECT_EQ (bare.size, 0);
    EXPECT_TRUE (bare.notes.isEmpty());
    EXPECT_FALSE (bare.critical);

    // Another product or platform key, or an empty product id: no release.
    EXPECT_FALSE (parseRelease (feed, "other-product", "win").isValid());
    // An empty product id matches nothing, even though the feed has a product.
    EXPECT_FALSE (parseRelease (feed, "", "win").isValid());
    EXPECT_FALSE (parseRelease (feed, "vazidodu-desktop", "mac").isValid());
    // The feed offers only a "linux" entry, so asking for "win" yields a release with no id and no
    // version.
    const auto noWin = parseRelease (json (feedText (R"("name": "VAZI DODU")", "linux", goodPlatform)),
                                     "vazidodu-desktop", "win");
    EXPECT_TRUE (noWin.productId.isEmpty());
    EXPECT_TRUE (noWin.version.isEmpty());
}

TEST (UpdateFeed, ReleaseValidityByVersionAndAddresses)
{
    // platform and product are member lists for feedText; page is the page the release should end
    // up with.
    struct Case { juce::String platform; juce::String product; bool valid; juce::String page; };
    const juce::String url = R"("url": "https://dl.example.org/s.exe")";
    // A version needs at least one nonzero part: "V0" parses to {0} and is refused, while "0.0.1"
    // is accepted. The download URL must pass isAllowedUrl, so non-loopback http and the "@" trick
    // invalidate the release.
    const Case cases[] = {
        { R"("version": "0", )" + url, {}, false, {} },
        { R"("version": "0.0.0", )" + url, {}, false, {} },
        { R"("version": "V0", )" + url, {}, false, {} },
        { R"("version": "", )" + url, {}, false, {} },
        { url, {}, false, {} },
        { R"("version": "0.0.1", )" + url, {}, true, {} },
        { R"("version": "1.4", "url": "http://dl.example.org/s.exe")", {}, false, {} },
        { R"("version": "1.4", "url": "http://localhost:80@dl.example.org/s.exe")", {}, false, {} },
        { R"("version": "1.4", "url": "http://127.0.0.1:8000/s.exe")", {}, true, {} },
        { R"("version": "1.4", "url": "")", {}, false, {} },
        // a page that is not allowed is dropped, the release stays
        { R"("version": "1.4", )" + url, R"("page": "http://www.example.org/notes")", true, {} },
        { R"("version": "1.4", )" + url, R"x("page": "javascript:alert(1)")x", true, {} },
        { R"("version": "1.4", )" + url, R"("page": "https://www.example.org/notes")", true, "https://www.example.org/notes" },
    };
    for (const auto& c : cases)
    {
        const auto r = parseRelease (json (feedText (c.product, "win", c.platform)), "vazidodu-desktop", "win");
        EXPECT_EQ (r.isValid(), c.valid) << c.platform << " " << c.product;
        EXPECT_EQ (r.page, c.page) << c.product;
        // A refused release comes back cleared, with no product id, not merely flagged invalid.
        if (! c.valid)
        {
            EXPECT_TRUE (r.productId.isEmpty());
        }
    }

    // isValid needs a product id, a version and a URL. Setting those three is enough, and clearing
    // the id alone makes it invalid again.
    Release r;
    EXPECT_FALSE (r.isValid());
    r.productId = "p"; r.version = "1.0"; r.url = "https://x.example/s.exe";
    EXPECT_TRUE (r.isValid());
    r.productId = {};
    EXPECT_FALSE (r.isValid());
}

TEST (UpdateFeed, VersionsReadAndCompare)
{
    // A leading "v" and spaces are dropped and the text is split on ".". Each part yields its
    // leading ASCII digits, or 0 without them: "0-beta.rc1.12a" gives 0 ("0-beta"), 0 ("rc1") and
    // 12 ("12a"). Empty parts give 0, and a part too large for int is clamped to 2147483647.
    EXPECT_EQ (parseVersion ("1.2.3"), juce::Array<int> ({ 1, 2, 3 }));
    EXPECT_EQ (parseVersion (" v1.10 "), juce::Array<int> ({ 1, 10 }));
    EXPECT_EQ (parseVersion ("1..2"), juce::Array<int> ({ 1, 0, 2 }));
    EXPECT_EQ (parseVersion ("0-beta.rc1.12a"), juce::Array<int> ({ 0, 0, 12 }));
    EXPECT_EQ (parseVersion ("1."), juce::Array<int> ({ 1, 0 }));
    EXPECT_TRUE (parseVersion ("").isEmpty());
    EXPECT_TRUE (parseVersion ("v").isEmpty());
    EXPECT_EQ (parseVersion ("99999999999999.1"), juce::Array<int> ({ 2147483647, 1 }));
    EXPECT_EQ (parseVersion ("٣.1"), juce::Array<int> ({ 0, 1 }));   // only ASCII digits count

    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "1.2.10", "1.2.9", 1 },
        { "2", "2.0.0.0", 0 },
        { "1.3.0", "V1.3.1", -1 },
        { "1.3", "1.3.0", 0 },
        { "v1.10", "1.9", 1 },
        { "1.3.0-beta", "1.3.0", 0 },
        { "", "0", 0 },
        { "0.0.1", "0", 1 },
        { "99999999999", "2147483647", 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Each pair is also checked reversed, so the order of the arguments must flip only the
        // sign.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// A control character in a release's texts (U+001C..U+001E end a paragraph for the bidi
// algorithm but not a line) made the framework's text layout read past its buffers when the
// note was drawn. The feed's texts lose them where the feed is read.
TEST (UpdateFeed, ReleaseTextsLoseTheirControlCharacters)
{
    const auto release = parseRelease (json (feedText (R"("name": "VAZI\u001c DODU", "date": "2025\u0007-01-02", "page": "/n\u001dotes",
                                                          "notes": ["Faster\u001c saves", "\u001e", "Two\nlines\u0085"])",
                                                       "win", R"("version": "1.4\u001c.0", "url": "https://dl.example.org/set\u001fup.exe",
                                                                 "sha256": "AB\u001fCD", "size": 1)")),
                                       "vazidodu-desktop", "win");
    ASSERT_TRUE (release.isValid());
    EXPECT_EQ (release.name, "VAZI DODU");
    EXPECT_EQ (release.date, "2025-01-02");
    EXPECT_EQ (release.page, getSiteRoot() + "/notes");
    EXPECT_EQ (release.notes, juce::StringArray ({ "Faster saves", "Twolines" }));
    EXPECT_EQ (release.version, "1.4.0");
    EXPECT_EQ (release.url, "https://dl.example.org/setup.exe");
    EXPECT_EQ (release.sha256, "abcd");

    // No assertion follows: the cleaned notes are drawn into an offscreen image, and the test
    // passes if that drawing completes.
    juce::Image panel (juce::Image::ARGB, 400, 120, true);
    juce::Graphics g (panel);
    for (const auto& note : release.notes)
        g.drawFittedText (note, panel.getBounds(), juce::Justification::topLeft, 4);
}

TEST (UpdateFeed, SizeAndTimesReadSafely)
{
    // toInt64 reads JSON numbers and trimmed numeric strings, and saturates at the int64 range.
    // Arrays and a void var give 0.
    EXPECT_EQ (toInt64 (json (R"({"n": 12345678901234})").getProperty ("n", {})), 12345678901234);
    EXPECT_EQ (toInt64 (json (R"({"n": 1e300})").getProperty ("n", {})), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (toInt64 (json (R"({"n": -1e300})").getProperty ("n", {})), std::numeric_limits<juce::int64>::min());
    EXPECT_EQ (toInt64 (json (R"({"n": " 42 "})").getProperty ("n", {})), 42);
    EXPECT_EQ (toInt64 (json (R"({"n": [1]})").getProperty ("n", {})), 0);
    EXPECT_EQ (toInt64 ({}), 0);
}

// The feed's numbers and the project files' numbers become whole numbers the same way: toward
// zero, saturated at the 64-bit range, NaN as 0.
TEST (UpdateFeed, DoublesBecomeWholeNumbersSaturatedAtTheEdgesAsEverywhereElse)
{
    // 2^63 is one past the int64 maximum, so it saturates. The largest double below it,
    // 9223372036854774784, is converted exactly. 1.0e15 + 0.5 is an exact double and truncates to
    // 1000000000000000.
    constexpr auto max = std::numeric_limits<juce::int64>::max(), min = std::numeric_limits<juce::int64>::min();
    const auto inf = std::numeric_limits<double>::infinity();
    const double twoTo63 = 9223372036854775808.0, below = 9223372036854774784.0;   // 2^63 and the double before it
    struct Edge { double value; juce::int64 whole; };
    for (const auto& c : { Edge { std::numeric_limits<double>::quiet_NaN(), 0 }, Edge { inf, max }, Edge { -inf, min },
                           Edge { twoTo63, max }, Edge { -twoTo63, min }, Edge { 1e300, max }, Edge { -1e300, min },
                           Edge { below, 9223372036854774784LL }, Edge { -below, -9223372036854774784LL },
                           Edge { 2.9, 2 }, Edge { -2.9, -2 }, Edge { 0.5, 0 }, Edge { -0.5, 0 }, Edge { -0.0, 0 },
                           Edge { 1.0e15 + 0.5, 1000000000000000LL } })
    {
        // The same table goes through the raw double, the var overload and toInt64, so all three
        // conversions must agree.
        EXPECT_EQ (untrusted::saturatedInteger (c.value), c.whole) << c.value;
        EXPECT_EQ (untrusted::integerOf (juce::var (c.value)), c.whole) << c.value;
        EXPECT_EQ (toInt64 (juce::var (c.value)), c.whole) << c.value;
    }
}
