#include <gtest/gtest.h>

#include "platform/Utf8.h"

#include <string>

// The one table of well-formed UTF-8 that the file readers and the folder listing share: its
// edges are where a reader lets through an overlong form, a surrogate or a code point past
// U+10FFFF, or reads past the bytes it has.
TEST (Utf8, SequenceLengthsFollowTheWellFormedTable)
{
    struct Case { const char* bytes; size_t available; size_t length; };
    for (const auto& c : { Case { "A", 1, 1 }, Case { "\x7f", 1, 1 },
                           Case { "\xc2\x80", 2, 2 }, Case { "\xdf\xbf", 2, 2 },
                           Case { "\xc0\x80", 2, 0 }, Case { "\xc1\xbf", 2, 0 },           // overlong
                           Case { "\xe0\xa0\x80", 3, 3 }, Case { "\xe0\x9f\xbf", 3, 0 },   // overlong
                           Case { "\xed\x9f\xbf", 3, 3 }, Case { "\xed\xa0\x80", 3, 0 },   // a surrogate
                           Case { "\xef\xbf\xbf", 3, 3 },
                           Case { "\xf0\x90\x80\x80", 4, 4 }, Case { "\xf0\x8f\xbf\xbf", 4, 0 },   // overlong
                           Case { "\xf4\x8f\xbf\xbf", 4, 4 }, Case { "\xf4\x90\x80\x80", 4, 0 },   // past U+10FFFF
                           Case { "\xf5\x80\x80\x80", 4, 0 }, Case { "\x80", 1, 0 }, Case { "\xff", 1, 0 },
                           Case { "\xe2\x82\xac", 2, 0 },                                  // cut short
                           Case { "\xe2\x28\xac", 3, 0 }, Case { "\xf0\x90\x28\x80", 4, 0 } })
        EXPECT_EQ (platform::utf8SequenceLength (reinterpret_cast<const juce::uint8*> (c.bytes), c.available), c.length)
            << juce::String::toHexString (c.bytes, (int) std::char_traits<char>::length (c.bytes));
}

TEST (Utf8, CodePointsAreWrittenInTheirShortestForm)
{
    struct Case { juce::uint32 codePoint; const char* bytes; };
    for (const auto& c : { Case { 0x41, "A" }, Case { 0x7f, "\x7f" }, Case { 0x80, "\xc2\x80" }, Case { 0x7ff, "\xdf\xbf" },
                           Case { 0x800, "\xe0\xa0\x80" }, Case { 0x20ac, "\xe2\x82\xac" }, Case { 0xdc80, "\xed\xb2\x80" },
                           Case { 0xffff, "\xef\xbf\xbf" }, Case { 0x10000, "\xf0\x90\x80\x80" },
                           Case { 0x10ffff, "\xf4\x8f\xbf\xbf" } })
    {
        std::string text = "x";
        platform::appendUtf8 (text, c.codePoint);
        EXPECT_EQ (text, std::string ("x") + c.bytes) << std::hex << c.codePoint;
    }
}
