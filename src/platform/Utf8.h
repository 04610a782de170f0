#pragma once
// UTF-8 as the program checks and writes it: the length of one well-formed sequence (no overlong
// forms, no surrogates, nothing past U+10FFFF) and the bytes of one code point. Inline: the
// checks run over every byte of the files and names the program reads.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace platform
{
    // The length of the well-formed UTF-8 sequence at s (n bytes left, at least 1), or 0 when
    // none starts there.
    inline size_t utf8SequenceLength (const juce::uint8* s, size_t n) noexcept
    {
        const auto c = s[0];
        size_t length = 0;
        juce::uint8 low = 0x80, high = 0xbf;   // the range of the second byte
        if (c < 0x80)                     return 1;
        if (c >= 0xc2 && c <= 0xdf)       length = 2;
        else if (c == 0xe0)               { length = 3; low = 0xa0; }
        else if (c >= 0xe1 && c <= 0xec)  length = 3;
        else if (c == 0xed)               { length = 3; high = 0x9f; }   // no surrogates
        else if (c >= 0xee && c <= 0xef)  length = 3;
        else if (c == 0xf0)               { length = 4; low = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)  length = 4;
        else if (c == 0xf4)               { length = 4; high = 0x8f; }   // nothing past U+10FFFF
        else                              return 0;

        if (n < length || s[1] < low || s[1] > high)
            return 0;
        for (size_t k = 2; k < length; ++k)
            if ((s[k] & 0xc0) != 0x80)
                return 0;
        return length;
    }

    // True when the n bytes at s are well-formed UTF-8 throughout.
    inline bool isWellFormedUtf8 (const char* s, size_t n) noexcept
    {
        const auto* p = reinterpret_cast<const juce::uint8*> (s);
        while (n > 0)
        {
            const auto length = utf8SequenceLength (p, n);
            if (length == 0)
                return false;
            p += length;
            n -= length;
        }
        return true;
    }

    // Appends the UTF-8 bytes of a code point below 0x110000 to text (a value in the surrogate
    // range is written in the three-byte form, as the escapes of undecodable name bytes need).
    inline void appendUtf8 (std::string& text, juce::uint32 c)
    {
        if (c < 0x80)
        {
            text.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            text.push_back ((char) (0xc0 | (c >> 6)));
            text.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            text.push_back ((char) (0xe0 | (c >> 12)));
            text.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            text.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else
        {
            text.push_back ((char) (0xf0 | (c >> 18)));
            text.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
            text.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            text.push_back ((char) (0x80 | (c & 0x3f)));
        }
    }
}
