#pragma once
#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

// Plug-in identifiers are file paths, and a path is bytes: one need not be UTF-8 (a Latin-1
// "Caf\xe9 Delay.vst3"). A juce::String keeps such bytes as they are, as long as they go in and
// come out whole: made by stringOfBytes and read by bytesOf, never stepped through as characters
// (juce::String's character functions, and the constructors that count characters, misread them
// and may stop short at a byte that decodes to nothing).
inline juce::String stringOfBytes (const char* data, size_t size)
{
    // this constructor copies the bytes as they are; the others step through them
    return size == 0 ? juce::String()
                     : juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + size));
}

inline juce::String stringOfBytes (const std::string& bytes)
{
    return stringOfBytes (bytes.data(), bytes.size());
}

inline std::string bytesOf (const juce::String& text)
{
    return std::string (text.toRawUTF8());
}

// The length of the well-formed UTF-8 sequence at s (n bytes left) and its code point, or 0.
inline int utf8Sequence (const juce::uint8* s, size_t n, juce::uint32& codePoint)
{
    const auto c = s[0];
    int length = 0;
    juce::uint8 low = 0x80, high = 0xbf;
    if (c < 0x80)                     { codePoint = c; return 1; }
    if (c >= 0xc2 && c <= 0xdf)       { length = 2; codePoint = c & 0x1fu; }
    else if (c >= 0xe0 && c <= 0xef)  { length = 3; codePoint = c & 0x0fu; low = c == 0xe0 ? 0xa0 : 0x80; high = c == 0xed ? 0x9f : 0xbf; }
    else if (c >= 0xf0 && c <= 0xf4)  { length = 4; codePoint = c & 0x07u; low = c == 0xf0 ? 0x90 : 0x80; high = c == 0xf4 ? 0x8f : 0xbf; }
    else                              return 0;

    if (n < (size_t) length || s[1] < low || s[1] > high)
        return 0;
    for (int k = 1; k < length; ++k)
    {
        if ((s[k] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (s[k] & 0x3fu);
    }
    return length;
}
