/*
 * Tests the guarded readers for outside and stored text: a JSON parser, plain and binary-wrapped
 * XML parsers, file readers, and field helpers that clean display text and read numbers. The
 * helpers at the top build inputs (`repeated`, the wrapper in the binary test) and compare results
 * against JUCE's own readers through `typeOf` and `expectSame`. `jsonError` and `xmlError` also
 * check that a refused parse leaves no result. Each test pairs valid input that must match the
 * framework's reading with malformed, oversize, too deep or too numerous input that must be
 * refused with a message. Limits are the defaults, tightened per test, or `forOwnFile`, which
 * keeps the size and depth bounds while accepting counts that outside text may not hold.
 */
#include <gtest/gtest.h>
#include "app/services/EmbeddedResources.h"
#include "app/services/UntrustedText.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // Small hostile and damaged inputs kept beside the tests.
    juce::File input (const juce::String& name)
    {
        // The directory is joined to the macro by string literal concatenation, so
        // VAZIDODU_SOURCE_DIR must expand to a string literal at compile time.
        return juce::File (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted").getChildFile (name);
    }

    // Gives each kind of var a name so that `expectSame` can compare kinds first, reporting for
    // example int against int64 as a type mismatch rather than as a value difference.
    juce::String typeOf (const juce::var& v)
    {
        if (v.isVoid())   return "void";
        if (v.isBool())   return "bool";
        if (v.isInt())    return "int";
        if (v.isInt64())  return "int64";
        if (v.isDouble()) return "double";
        if (v.isString()) return "string";
        if (v.isArray())  return "array";
        if (v.getDynamicObject() != nullptr) return "object";
        return "other";
    }

    // Same types, same values, same member order, all the way down.
    void expectSame (const juce::var& a, const juce::var& b, const juce::String& where = "root")
    {
        // An ASSERT inside a void helper ends only this helper, not the test; the failure is still
        // recorded, and `where` carries the path, such as root.b[2], so the mismatch can be found.
        ASSERT_EQ (typeOf (a), typeOf (b)) << where;
        if (a.isArray())
        {
            ASSERT_EQ (a.size(), b.size()) << where;
            for (int i = 0; i < a.size(); ++i)
                expectSame (a[i], b[i], where + "[" + juce::String (i) + "]");
        }
        else if (auto* o = a.getDynamicObject())
        {
            const auto& pa = o->getProperties();
            // This dereference relies on the type check above: reaching here means both sides were
            // named "object".
            const auto& pb = b.getDynamicObject()->getProperties();
            ASSERT_EQ (pa.size(), pb.size()) << where;
            for (int i = 0; i < pa.size(); ++i)
            {
                // Names are compared by position, so the same members in a different order fail
                // here.
                ASSERT_EQ (pa.getName (i).toString(), pb.getName (i).toString()) << where;
                expectSame (pa.getValueAt (i), pb.getValueAt (i), where + "." + pa.getName (i).toString());
            }
        }
        else if (a.isDouble())
        {
            // Doubles are compared with ==, which treats -0.0 and 0.0 as equal, so the sign of a
            // zero is not checked.
            EXPECT_EQ ((double) a, (double) b) << where;
        }
        else if (a.isInt64() || a.isInt())
        {
            // Both sides already have the same kind, so widening to int64 only lets one comparison
            // serve both int and int64.
            EXPECT_EQ ((juce::int64) a, (juce::int64) b) << where;
        }
        else
        {
            // Strings, bools and void are left; they are compared through their text.
            EXPECT_EQ (a.toString(), b.toString()) << where;
        }
    }

    juce::String textOf (const char* identifier)
    {
        int size = 0;
        // A missing resource gives an empty string, which `parseJson` refuses as "no JSON
        // document", so the test fails instead of passing on nothing.
        auto* data = lookupEmbeddedResource (identifier, size);
        return data == nullptr ? juce::String() : juce::String::fromUTF8 (data, size);
    }

    juce::String withoutBom (const std::string& text)
    {
        // rfind with start 0 is a starts-with test. For the 7 bytes of the mark and {"x"}, 3 bytes
        // are skipped and 4 are read.
        const auto bom = text.rfind ("\xef\xbb\xbf", 0) == 0 ? 3u : 0u;
        return juce::String::fromUTF8 (text.data() + bom, (int) (text.size() - bom));
    }

    std::string repeated (const std::string& s, size_t times)
    {
        std::string out;
        // Reserving once avoids repeated regrowth for inputs of hundreds of thousands of copies.
        out.reserve (s.size() * times);
        for (size_t i = 0; i < times; ++i)
            out += s;
        return out;
    }

    juce::String jsonError (const std::string& bytes, untrusted::Limits limits = {})
    {
        // Seeding the result with 42 makes the void check below prove that a failed parse clears
        // the result rather than leaving it untouched.
        juce::var result (42);
        const auto error = untrusted::parseJson (bytes.data(), bytes.size(), result, limits);
        // Only the first 80 bytes are logged, since some inputs run to megabytes.
        EXPECT_TRUE (result.isVoid()) << bytes.substr (0, 80);
        return error;
    }

    juce::String xmlError (const std::string& bytes, untrusted::Limits limits = {})
    {
        juce::String error;
        auto xml = untrusted::parseXml (bytes.data(), bytes.size(), &error, limits);
        // Every caller expects refusal, so a document that parses counts as a failure here too.
        EXPECT_EQ (xml, nullptr) << bytes.substr (0, 80);
        return error;
    }
}

//==============================================================================
TEST (UntrustedJson, ValidDocumentsReadAsJuceReadsThem)
{
    // Each text is read by both parsers and the trees must agree, including int versus int64
    // choices, escapes, surrogate pairs, the first-place and last-value rule for a repeated name,
    // and a leading byte-order mark.
    const char* documents[] = {
        "{}", "[]", " \r\n\t[ ] ",
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
        // whole numbers: int below 2^31 in magnitude, int64 up to 64 bits
        "[0,-0,7,2147483647,2147483648,-2147483647,-2147483648,9223372036854775807,-9223372036854775807]",
        "[1.5,-0.25,1e3,1E+2,2.5e-3,-0.0,0.1,123456.789,1e308]",
        R"(["", "plain", "\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud834\udd1e", "caf\u00E9", "é€𝄞"])",
        R"({"a":1,"b":2,"a":3})",   // a repeated name keeps its first place and its last value
        R"([[[[[[[[[[["deep"]]]]]]]]]]])",
        "\xef\xbb\xbf{\"bom\":true}",
    };
    for (auto* text : documents)
    {
        SCOPED_TRACE (text);
        juce::var ours, juces;
        // Our parser gets the text with the mark still on; only JUCE's copy has it removed.
        ASSERT_EQ (untrusted::parseJson (juce::String::fromUTF8 (text), ours), "");
        // JUCE drops a byte-order mark when it turns a file into text
        ASSERT_TRUE (juce::JSON::parse (withoutBom (text), juces).wasOk());
        expectSame (ours, juces);
    }

    // The program's own writer, and the documents it carries.
    auto* object = new juce::DynamicObject();
    // The var takes the DynamicObject into its reference count, so the raw new is owned by
    // `written` from here on.
    juce::var written (object);
    object->setProperty ("name", juce::String::fromUTF8 ("Tape \xe2\x80\x94 \"one\"\n"));
    object->setProperty ("sampleRate", 44100.0);
    object->setProperty ("level", 0.8);
    object->setProperty ("big", (juce::int64) 1 << 40);
    object->setProperty ("list", juce::Array<juce::var> { 1, "two", juce::var(), false });
    // The program's writer is checked in both layouts: false gives the multi-line form with 15
    // decimal places, true the single-line form. The embedded documents follow.
    for (const auto& text : { juce::JSON::toString (written, false, 15), juce::JSON::toString (written, true),
                              textOf ("marketplace_json"), textOf ("controls_json"), textOf ("meters_json") })
    {
        juce::var ours, juces;
        ASSERT_EQ (untrusted::parseJson (text, ours), "");
        ASSERT_TRUE (juce::JSON::parse (text, juces).wasOk());
        expectSame (ours, juces);
    }
}

TEST (UntrustedJson, LongIntegersBecomeDoublesInsteadOfOverflowing)
{
    juce::var v;
    // 2^63 is one past the int64 maximum, so it must become a double. -2^63 is exactly the int64
    // minimum and stays an integer. The longer runs can only be held as doubles.
    ASSERT_EQ (untrusted::parseJson (juce::String ("[9223372036854775808,-9223372036854775808,"
                                                   "123456789012345678901234567890,-99999999999999999999]"), v), "");
    EXPECT_TRUE (v[0].isDouble());
    EXPECT_DOUBLE_EQ ((double) v[0], 9223372036854775808.0);
    EXPECT_TRUE (v[1].isInt64());
    EXPECT_EQ ((juce::int64) v[1], std::numeric_limits<juce::int64>::min());
    // The 30-digit value rounds to the nearest double, about 1.2345678901234568e29.
    EXPECT_DOUBLE_EQ ((double) v[2], 1.2345678901234568e29);
    EXPECT_DOUBLE_EQ ((double) v[3], -1e20);
}

TEST (UntrustedJson, RefusesWhatIsNotJsonWithAPositionAndLeavesResultVoid)
{
    struct Case { std::string text; const char* reason; };
    // Positions are line:column, both starting at 1 and pointing at where reading stopped. For
    // example, the 9 bytes of {"name": put the unexpected end at column 10, and three spaces give
    // 1:4.
    const Case cases[] {
        { "", "1:1: error: no JSON document" },
        { "   ", "1:4: error: no JSON document" },
        { "42", "1:1: error: expected '{' or '['" },
        { "{\"name\": ", "1:10: error: unexpected end" },
        { "[1,2", "1:5: error: unexpected end in an array" },
        { "[1,]", "1:4: error: syntax error" },
        { "{\"a\":1,}", "1:8: error: expected a member name" },
        { "{\"\":1}", "1:2: error: empty member name" },
        { "[01]", "1:3: error: syntax error in a number" },
        { "[- 1]", "1:3: error: syntax error in a number" },
        { "[1.]", "1:4: error: syntax error in a number" },
        { "['x']", "1:2: error: syntax error" },
        { "[\"\\x\"]", "1:3: error: invalid escape" },
        { "[\"\\u0000\"]", "1:3: error: \\u0000" },
        { "[\"\\ud834\"]", "1:3: error: UTF-16 high surrogate" },
        { "[\"\\udd1e\"]", "1:3: error: UTF-16 low surrogate" },
        { "[\"\\u12\"]", "1:7: error: invalid hex digit" },
        { std::string ("[\"a\0b\"]", 7), "1:4: error: NUL character" },
        { "{} x", "1:4: error: unexpected text after the end" },
        { "{\"a\" 1}", "1:6: error: expected ':'" },
        { "[1 2]", "1:4: error: expected ',' or ']'" },
        { "[tru]", "1:2: error: syntax error" },
        { "[\"\xc2\xfd\"]", "1:3: error: not valid UTF-8" },
        { "[\"\xed\xa0\x80\"]", "1:3: error: not valid UTF-8" },          // an encoded surrogate
        { "[\"\xc0\xae\"]", "1:3: error: not valid UTF-8" },              // an overlong form
        { "\n[1e99999999999999999999x]", "2:24: error: syntax error in a number" },
        { "[" + std::string (5000, '1') + "]", "1:2: error: number too long" },
    };
    for (const auto& c : cases)
    {
        const auto error = jsonError (c.text);
        // A prefix match lets the message carry more detail after the expected reason.
        EXPECT_TRUE (error.startsWith (c.reason)) << c.text.substr (0, 40) << " -> " << error;
    }
}

TEST (UntrustedJson, LimitsBoundDepthSizeAndCounts)
{
    // 128 KB of '[' crashed JUCE's recursive reader; here it is refused at the depth limit
    EXPECT_TRUE (jsonError (std::string (128 * 1024, '[')).startsWith ("1:65: error: nested too deeply"));
    juce::var v;
    EXPECT_EQ (untrusted::parseJson (repeated ("[", 64) + repeated ("]", 64), v), "");

    untrusted::Limits small;
    small.maxBytes = 10;
    // These 13 bytes exceed maxBytes 10, and the refusal has no position, so the size is checked
    // before parsing.
    EXPECT_TRUE (jsonError ("[1,2,3,4,5,6]", small).startsWith ("too large"));

    small = {};
    small.maxItems = 5;
    // Under maxItems 5, this array of five numbers is already refused.
    EXPECT_TRUE (jsonError ("[1,2,3,4,5]", small).contains ("too many values"));

    small = {};
    small.maxMembers = 2;
    EXPECT_TRUE (jsonError (R"({"a":1,"b":2,"c":3})", small).contains ("too many members"));
    // A repeated name does not add a member: "a" twice and "b" make two members, within maxMembers
    // 2.
    EXPECT_EQ (untrusted::parseJson (juce::String (R"({"a":1,"b":2,"a":3})"), v, small), "");

    small = {};
    small.maxNames = 2;
    // Each object has one member, within maxMembers, but the names are counted across the whole
    // document: three distinct names exceed maxNames 2.
    EXPECT_TRUE (jsonError (R"([{"a":1},{"b":2},{"c":3}])", small).contains ("too many different member names"));
}

TEST (UntrustedText, OwnFilesAreBoundByTheirSizeAndDepthNotByTheirCounts)
{
    // `forOwnFile` is for the program's own files: the counts stop mattering, but the size and
    // depth bounds stay.
    const auto own = untrusted::Limits::forOwnFile();

    // More values or elements than outside text may hold, well within the size: read.
    const auto array = "[" + repeated ("0,", 1u << 20) + "0]";
    EXPECT_TRUE (jsonError (array).contains ("too many values"));
    juce::var v;
    EXPECT_EQ (untrusted::parseJson (array.data(), array.size(), v, own), "");
    EXPECT_EQ (v.size(), (1 << 20) + 1);

    // 2^19 PLUGIN children, more elements than the defaults allow.
    const auto list = "<KNOWNPLUGINS>" + repeated ("<PLUGIN name=\"x\"/>", 1u << 19) + "</KNOWNPLUGINS>";
    EXPECT_TRUE (xmlError (list).contains ("too many elements"));
    juce::String error;
    auto xml = untrusted::parseXml (list.data(), list.size(), &error, own);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_EQ (xml->getNumChildElements(), 1 << 19);

    // Size and depth still bound them.
    EXPECT_TRUE (jsonError (array, untrusted::Limits::forOwnFile (1000)).startsWith ("too large"));
    // With (1000, 8), nine nested levels exceed the depth of 8, while the 1000-byte size bound
    // refuses the two-megabyte array above.
    EXPECT_TRUE (jsonError (repeated ("[", 9) + repeated ("]", 9), untrusted::Limits::forOwnFile (1000, 8)).contains ("nested too deeply"));
    EXPECT_EQ (xmlError (repeated ("<a>", 9) + repeated ("</a>", 9), untrusted::Limits::forOwnFile (1000, 8)),
               "line 1: elements nested too deeply");
}

//==============================================================================
TEST (UntrustedXml, ValidDocumentsReadAsJuceReadsThem)
{
    // The name mixes a non-ASCII letter, markup characters, quotes, a newline and a tab, all of
    // which must survive attribute escaping on write and read.
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 <Delay> & \"more\"\nline\ttab");
    juce::XmlElement list ("LIST");
    auto* plugin = list.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", name);
    plugin->setAttribute ("format", "VST3");
    plugin->setAttribute ("file", "/usr/lib/vst3/x.vst3");
    plugin->setAttribute ("uniqueId", "3039");
    auto* state = list.createNewChildElement ("state");
    state->addTextElement ("AAEC/w==");

    // The documents are the framework writer's output with and without a header, entities and
    // CDATA, a prolog with comments and processing instructions, a byte-order mark, and an
    // instruction between two texts.
    const std::string documents[] {
        list.toString().toStdString(),
        list.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString(),
        "<a x='1' y=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\">text &amp; more<b/>tail<![CDATA[<raw>]]></a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- before -->\n<a>\n  <b c=\"d\"/>\n  <?pi here?>\n</a>\n<!-- after -->",
        "\xef\xbb\xbf<a>\xc3\xa9</a>",
        "<a>t<?x?>u</a>",
    };
    for (const auto& text : documents)
    {
        SCOPED_TRACE (text);
        juce::String error;
        auto ours = untrusted::parseXml (text.data(), text.size(), &error);
        ASSERT_NE (ours, nullptr) << error;
        // For this document the framework's reader is not called at all, so only our reading is
        // checked.
        if (text.find ("<?x?>") != std::string::npos)
        {
            // JUCE's reader never returns from this one; the text around the instruction stays
            EXPECT_EQ (ours->getAllSubText(), "tu");
            continue;
        }
        // Both trees are written back through the same writer, so equal strings mean equal tags,
        // attributes, order and text.
        auto juces = juce::parseXML (withoutBom (text));
        ASSERT_NE (juces, nullptr);
        EXPECT_EQ (ours->toString(), juces->toString());
    }

    // what the program reads back from it
    auto back = untrusted::parseXml (list.toString());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getFirstChildElement()->getStringAttribute ("name"), name);
    EXPECT_EQ (back->getFirstChildElement()->getStringAttribute ("uniqueId"), "3039");
    EXPECT_EQ (back->getChildByName ("state")->getAllSubText(), "AAEC/w==");
}

TEST (UntrustedXml, RefusesWhatJucesReaderCannotTakeSafely)
{
    struct Case { std::string text; const char* reason; };
    // Each reason only has to appear somewhere in the message, since positions and wording around
    // it may vary.
    const Case cases[] {
        { "", "line 1, column 1: no element found" },
        { "<chain>&#x1", "line 1" },                                      // JUCE read past its end
        { "<a>\xc2\xfd</a>", "1:4: error: not valid UTF-8" },              // and here
        { "<a b=\"\xe9\"/>", "1:7: error: not valid UTF-8" },
        { "<a>&#0;</a>", "reference to invalid character number" },
        { "<a>&nope;</a>", "undefined entity" },
        { "<!DOCTYPE a [<!ENTITY e \"xx\">]><a>&e;</a>", "document type declarations are not accepted" },
        { "<a></b>", "mismatched tag" },
        { "<a/><b/>", "junk after document element" },
        { "<a x=\"1\" x=\"2\"/>", "duplicate attribute" },
        { "just text", "syntax error" },
    };
    for (const auto& c : cases)
    {
        const auto error = xmlError (c.text);
        EXPECT_TRUE (error.contains (c.reason)) << c.text << " -> " << error;
    }
}

TEST (UntrustedXml, LimitsBoundDepthSizeAndCounts)
{
    // 300k nested elements crashed JUCE's recursive reader
    EXPECT_EQ (xmlError (repeated ("<a>", 300000) + repeated ("</a>", 300000)), "line 1: elements nested too deeply");
    EXPECT_NE (untrusted::parseXml (repeated ("<a>", 64) + repeated ("</a>", 64)), nullptr);

    untrusted::Limits small;
    small.maxBytes = 8;
    EXPECT_TRUE (xmlError ("<a>long enough</a>", small).startsWith ("too large"));

    small = {};
    small.maxItems = 3;
    // The root and its three children make four elements, over maxItems 3.
    EXPECT_TRUE (xmlError ("<a><b/><c/><d/></a>", small).contains ("too many elements"));

    small = {};
    small.maxMembers = 2;
    // Three attributes on one element exceed maxMembers 2.
    EXPECT_TRUE (xmlError ("<a x=\"1\" y=\"2\" z=\"3\"/>", small).contains ("too many attributes"));

    small = {};
    small.maxNames = 2;
    // Each element has one attribute, but x, y and z are three different names across the
    // document, over maxNames 2.
    EXPECT_TRUE (xmlError ("<a x=\"1\"><b y=\"2\"/><c z=\"3\"/></a>", small).contains ("too many different attribute names"));

    // many children in one element are taken in order, in linear time
    auto wide = untrusted::parseXml ("<a>" + repeated ("<b/>t", 200000) + "</a>");
    ASSERT_NE (wide, nullptr);
    EXPECT_EQ (wide->getNumChildElements(), 400000);
    EXPECT_TRUE (wide->getChildElement (1)->isTextElement());
}

TEST (UntrustedXml, BinaryWrappedStatesAreReadWithoutTrustingTheirLength)
{
    // the framework's wrapper: magic and length (32-bit little-endian), the text, a zero
    const auto wrapped = [] (const std::string& text, juce::int64 length = -1, juce::uint32 magic = 0x21324356)
    {
        // A negative length means "use the text's size". Other values are cut to 32 bits, so the
        // cases can declare lengths such as 0xffffffff or 0x80000000.
        const auto declared = (juce::uint32) (length < 0 ? (juce::int64) text.size() : length);
        std::string bytes;
        // Each word is written low byte first, four bytes each: the magic, then the declared
        // length.
        for (auto word : { magic, declared })
            for (int i = 0; i < 4; ++i)
                bytes.push_back ((char) ((word >> (8 * i)) & 0xff));
        // The zero byte after the text is part of the wrapped form as this helper builds it.
        return bytes + text + '\0';
    };
    const std::string state = "<STATE program=\"2\"><PARAM id=\"gain\" value=\"0.5\"/></STATE>";
    const auto good = wrapped (state);
    const auto whole = (int) good.size();

    // size is how much of bytes the reader is given: what lies beyond it would make a reader
    // that reads past its end succeed
    constexpr int all = std::numeric_limits<int>::min();
    struct Case { const char* what; std::string bytes; int size; bool readable; const char* reason; };
    // A declared length past the data is readable only when the given bytes still end in the zero.
    // Lengths short of the zero, of zero, or at or past 2^31 are refused.
    const Case cases[] {
        { "as the framework writes it", good, whole, true, "" },
        { "bytes after the zero", good + "tail", whole + 4, true, "" },
        { "length past the data, text ending in its zero", wrapped (state, 0x7fffffff), whole, true, "" },
        { "wrong magic", wrapped (state, -1, 0x21324357), whole, false, "not a saved state" },
        { "header only", good, 8, false, "not a saved state" },
        { "nothing", good, 0, false, "not a saved state" },
        { "negative size", good, -5, false, "not a saved state" },
        { "length past the data, cut short", good, whole / 2, false, "cut short" },
        { "no terminating zero", good, whole - 1, false, "cut short" },
        { "length short of the zero", wrapped (state, (juce::int64) state.size() - 3), whole, false, "cut short" },
        { "zero length", wrapped (state, 0), whole, false, "without text" },
        { "negative length", wrapped (state, 0xffffffff), whole, false, "without text" },
        { "length past 2^31", wrapped (state, 0x80000000), whole, false, "without text" },
        { "zero inside the text", wrapped ("<STATE/>" + std::string (1, '\0') + "<X/>"), all, false, "invalid token" },
        { "malformed XML", wrapped ("<STATE><PARAM></STATE>"), all, false, "mismatched tag" },
        { "nested too deeply", wrapped (repeated ("<a>", 100000) + repeated ("</a>", 100000)), all, false,
          "nested too deeply" },
        { "not UTF-8", wrapped ("<STATE a=\"\xe9\"/>"), all, false, "not valid UTF-8" },
    };
    for (const auto& c : cases)
    {
        // When the size is negative, as with -5, the parser still receives it unchanged.
        const int size = c.size == all ? (int) c.bytes.size() : c.size;
        // the given part alone in a block of its own, where a sanitizer sees any read past it
        std::vector<char> exact (c.bytes.begin(), c.bytes.begin() + std::clamp (size, 0, (int) c.bytes.size()));
        // Every case runs twice: inside the longer string, where bytes past `size` exist, and in
        // the exact block, where any read past `size` leaves the allocation.
        for (const void* data : { (const void*) c.bytes.data(), (const void*) exact.data() })
        {
            juce::String error;
            auto xml = untrusted::parseBinaryXml (data, size, &error);
            EXPECT_EQ (xml != nullptr, c.readable) << c.what << ": " << error;
            // For readable cases the reason is empty, which every message contains, so only
            // refusals are checked for wording.
            EXPECT_TRUE (error.contains (c.reason)) << c.what << ": " << error;
            if (xml != nullptr)
            {
                EXPECT_EQ (xml->getTagName(), "STATE") << c.what;
                EXPECT_EQ (xml->getIntAttribute ("program"), 2) << c.what;
                auto* gain = xml->getChildByAttribute ("id", "gain");
                EXPECT_TRUE (gain != nullptr && gain->getStringAttribute ("value") == "0.5") << c.what;
            }
        }
    }
    // A null pointer with a nonzero size is refused, not read.
    EXPECT_EQ (untrusted::parseBinaryXml (nullptr, 100), nullptr);
}

//==============================================================================
TEST (UntrustedFiles, OnlyRegularFilesWithinTheLimitAreRead)
{
    vzdtest::TempDir dir;
    juce::var v;
    juce::String error;

    // The JSON file reader returns its error text; the XML one returns null and writes the error
    // through the pointer.
    EXPECT_EQ (untrusted::readJsonFile (dir / "missing.json", v), "does not exist");
    EXPECT_EQ (untrusted::readXmlFile (dir.dir, &error), nullptr);
    EXPECT_EQ (error, "is not a regular file");

    // a pipe would block the reader forever, a device would never end
    const auto fifo = dir / "project.json";
    // mkfifo makes a named pipe. Opening it for reading would wait for a writer, so the file type
    // must be checked before opening.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (untrusted::readJsonFile (fifo, v), "is not a regular file");
    EXPECT_EQ (untrusted::readJsonFile (juce::File ("/dev/zero"), v), "is not a regular file");

    const auto big = dir / "big.xml";
    // The file is 107 bytes of text, over maxBytes 50, but within the default limit used next.
    ASSERT_TRUE (big.replaceWithText ("<a>" + juce::String::repeatedString ("x", 100) + "</a>"));
    untrusted::Limits small;
    small.maxBytes = 50;
    EXPECT_EQ (untrusted::readXmlFile (big, &error, small), nullptr);
    EXPECT_TRUE (error.startsWith ("too large"));
    // The same file passes under the default limits, so the refusal above came from the size
    // alone.
    EXPECT_NE (untrusted::readXmlFile (big, &error), nullptr);

    const auto json = dir / "ok.json";
    ASSERT_TRUE (json.replaceWithText ("{\"a\": [1, 2]}"));
    EXPECT_EQ (untrusted::readJsonFile (json, v), "");
    EXPECT_EQ ((int) v["a"][1], 2);
}

TEST (UntrustedFiles, TheFoundInputsAreRefusedOrReadWithoutHarm)
{
    // the inputs behind the reported hangs, crashes and over-reads
    struct Case { const char* name; bool readable; const char* reason; };
    // Each input is a fixture file: the first must be read, the others refused with the given
    // reason.
    const Case cases[] {
        { "pi-between-texts.xml", true, "" },
        { "unterminated-char-ref.xml", false, "unclosed token" },
        { "malformed-utf8.xml", false, "not valid UTF-8" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        auto xml = untrusted::readXmlFile (input (c.name), &error);
        EXPECT_EQ (xml != nullptr, c.readable) << c.name;
        EXPECT_TRUE (error.contains (c.reason)) << c.name << ": " << error;
    }
}

//==============================================================================
TEST (UntrustedFields, TextsForShowingLoseTheirControlAndBidirectionalControlCharacters)
{
    // Test strings are built from UTF-8 bytes so that control and direction characters can be
    // written as escapes.
    const auto u = [] (const char* s) { return juce::String::fromUTF8 (s); };
    struct Case { const char* in; bool keepLineBreaks; const char* out; };
    // With keepLineBreaks off, CR and LF are dropped like other controls. With it on, CRLF and a
    // lone CR each become one LF, so "\r\r\n\n" gives three line breaks. Other controls go either
    // way, as the trailing 0x1c shows.
    const Case cases[] {
        { "Vo\x1c" "x\x1d\x1e", false, "Vox" },
        { "\x01 tab\tand\x7f del", false, " taband del" },
        { "C1 \xc2\x80\xc2\x85\xc2\x9f end", false, "C1  end" },
        { "Caf\xc3\xa9 \xe2\x80\x94 \xef\xbf\xbd", false, "Caf\xc3\xa9 \xe2\x80\x94 \xef\xbf\xbd" },   // the rest stays
        { "a\r\nb\rc\nd", false, "abcd" },
        { "a\r\nb\rc\nd\x1c", true, "a\nb\nc\nd" },
        { "\r\r\n\n", true, "\n\n\n" },
        // the controls of bidirectional text: "\u202Eexe.evil" showed as "live.exe"
        { "\xe2\x80\xae" "exe.evil", false, "exe.evil" },
        { "a\xe2\x80\xaa" "b\xe2\x80\xab" "c\xe2\x80\xac" "d\xe2\x80\xad" "e", true, "abcde" },
        { "\xe2\x81\xa6" "1\xe2\x81\xa7" "2\xe2\x81\xa8" "3\xe2\x81\xa9", false, "123" },
        { "v\xe2\x80\x8e" "1.\xe2\x80\x8f" "2\xd8\x9c", false, "v1.2" },
        // letters of either direction, and the invisible joiners, stay
        { "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Verb \xd8\xb5\xd8\xaf\xd9\x89 \xdf\x9d" "c", false,
          "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Verb \xd8\xb5\xd8\xaf\xd9\x89 \xdf\x9d" "c" },
        { "a\xe2\x80\x8d" "b\xe2\x80\x8c" "c", false, "a\xe2\x80\x8d" "b\xe2\x80\x8c" "c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (untrusted::plainText (u (c.in), c.keepLineBreaks), u (c.out)) << c.in;

    // A text that is not UTF-8 (a name restored from its exact bytes): each byte that starts no
    // character reads U+FFFD, so what is shown is UTF-8 that the framework can step through.
    struct Bytes { std::string in; const char* out; };
    const Bytes notUtf8[] {
        { "Comp \xe2", "Comp \xef\xbf\xbd" },                                // cut short at the end
        { "R\xe9sum\xe9", "R\xef\xbf\xbdsum\xef\xbf\xbd" },                   // Latin-1
        { "\x80Gate\xc2\x85\x1c", "\xef\xbf\xbdGate" },                        // a stray continuation byte
        { "Caf\xed\xb3\xa9", "Caf\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },       // an encoded surrogate
        { "\xc0\xaf\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },   // overlong, past U+10FFFF
    };
    for (const auto& c : notUtf8)
    {
        // The text is built straight from the byte range, so invalid sequences reach `plainText`
        // as they are instead of being stopped at conversion.
        const auto text = juce::String (juce::CharPointer_UTF8 (c.in.data()), juce::CharPointer_UTF8 (c.in.data() + c.in.size()));
        // Both line-break settings must give the same result, since these inputs differ only in
        // invalid bytes and controls.
        EXPECT_EQ (std::string (untrusted::plainText (text).toRawUTF8()), c.out) << c.in;
        EXPECT_EQ (std::string (untrusted::plainText (text, true).toRawUTF8()), c.out) << c.in;
    }
}

TEST (UntrustedFields, StoredNumbersAreReadStrictlyAndOnlyWhenFinite)
{
    // The framework's reader keeps a 32-bit exponent that wraps: "1e4294967296" read as 1,
    // "5e-4294967295" as 50. Ours reads what the text says, or nothing.
    struct Case { const char* text; bool read; double value; };
    // Refused texts leave the value at 42. An exponent too small underflows to zero and is
    // accepted, while one too large, as in 1e999, is refused. -1e-400 gives -0.0, but == does not
    // tell its sign from 0.0.
    const Case cases[] {
        { "0.5", true, 0.5 }, { " -0.25 ", true, -0.25 }, { "+3", true, 3.0 }, { ".5", true, 0.5 }, { "5.", true, 5.0 },
        { "1e-05", true, 1e-5 }, { "1E3", true, 1000.0 }, { "1e4294967296", false, 0 }, { "1e99999999999", false, 0 },
        { "5e-4294967295", true, 0.0 }, { "-1e-400", true, -0.0 }, { "1e999", false, 0 }, { "-1e309", false, 0 },
        { "nan", false, 0 }, { "inf", false, 0 }, { "-Infinity", false, 0 }, { "0x10", false, 0 }, { "1e", false, 0 },
        { "1.2.3", false, 0 }, { "12 dB", false, 0 }, { "", false, 0 }, { " ", false, 0 }, { "-", false, 0 }, { ".", false, 0 },
        { "1,5", false, 0 },
    };
    for (const auto& c : cases)
    {
        double value = 42.0;
        EXPECT_EQ (untrusted::readNumber (c.text, value), c.read) << c.text;
        // A refusal must not write the output at all, not even partly.
        EXPECT_EQ (value, c.read ? c.value : 42.0) << c.text;
    }
    // very long digit runs are read too
    double value = 0;
    // Five thousand zeros before the 1 make a value that underflows to 0.0 and is still accepted.
    EXPECT_TRUE (untrusted::readNumber ("0." + juce::String::repeatedString ("0", 5000) + "1", value));
    EXPECT_EQ (value, 0.0);
    // A 1 followed by 400 zeros is 1e400, past the largest double, so it is refused.
    EXPECT_FALSE (untrusted::readNumber ("1" + juce::String::repeatedString ("0", 400), value));
}

TEST (UntrustedFields, TextAsANumberMeansWhatTheFrameworkMeansWithoutItsOverflow)
{
    const auto inf = std::numeric_limits<double>::infinity();
    struct Leading { const char* text; double value; };
    // `leadingNumber` reads the number at the start and ignores what follows. Overflow gives an
    // infinity of the same sign, a dangling "1e" reads as 1, and text with no number reads as 0.
    for (const auto& c : { Leading { "45 %", 45.0 }, Leading { "  -3.5 dB", -3.5 }, Leading { "loud", 0.0 },
                           Leading { "1e4294967296", inf }, Leading { "-1e4294967296", -inf }, Leading { "5e-4294967295", 0.0 },
                           Leading { "1e", 1.0 }, Leading { "nan", 0.0 }, Leading { "", 0.0 } })
        EXPECT_EQ (untrusted::leadingNumber (c.text), c.value) << c.text;

    constexpr auto max = std::numeric_limits<juce::int64>::max(), min = std::numeric_limits<juce::int64>::min();
    struct Integer { const char* text; juce::int64 value; };
    // `leadingInteger` stops at the first non-digit, so "12e3" gives 12. A leading + gives 0, and
    // values past the int64 range clamp to its maximum or minimum.
    for (const auto& c : { Integer { " 42 ", 42 }, Integer { "12e3", 12 }, Integer { "-7x", -7 }, Integer { "+5", 0 },
                           Integer { "99999999999999999999", max }, Integer { "-9223372036854775808", min },
                           Integer { "-99999999999999999999", min }, Integer { "9223372036854775807", max } })
        EXPECT_EQ (untrusted::leadingInteger (c.text), c.value) << c.text;

    // Text in a var goes through the same underflow rule: 2e-4294967295 becomes 0.
    EXPECT_EQ (untrusted::numberOf (juce::var ("2e-4294967295")), 0.0);
    EXPECT_EQ (untrusted::numberOf (juce::var (0.25)), 0.25);
    EXPECT_EQ (untrusted::integerOf (juce::var ("-2147483648")), -2147483648LL);
    // A double far past the int64 range clamps to the maximum.
    EXPECT_EQ (untrusted::integerOf (juce::var (1e300)), max);
    // "12e3" switches on while "0.5" stays off, so a fraction below one does not count as on.
    for (const char* on : { "1", "-2147483648", " TRUE ", "yes", "12e3" })
        EXPECT_TRUE (untrusted::switchOf (juce::var (on))) << on;
    for (const char* off : { "0", "0.5", "false", "no", "" })
        EXPECT_FALSE (untrusted::switchOf (juce::var (off))) << off;
    EXPECT_TRUE (untrusted::switchOf (juce::var (true)));
    // A void var counts as off.
    EXPECT_FALSE (untrusted::switchOf (juce::var()));
}
