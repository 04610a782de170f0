#pragma once
#include "platform/Utf8.h"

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

// True when the text's bytes are well-formed UTF-8, so that juce::String's character functions
// may be used on it.
inline bool isUtf8Text (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return platform::isWellFormedUtf8 (raw, std::strlen (raw));
}

// True when two texts hold the same bytes. juce::String's comparisons read them as characters,
// and a byte that decodes to nothing there ends the text early: "Caf\xe0X" compares equal to
// "Caf".
inline bool sameBytes (const juce::String& a, const juce::String& b)
{
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
}

// The same text ignoring case when both are UTF-8 text, else the same bytes.
inline bool sameTextIgnoringCase (const juce::String& a, const juce::String& b)
{
    return isUtf8Text (a) && isUtf8Text (b) ? a.equalsIgnoreCase (b) : sameBytes (a, b);
}

// The last part of a path, as its bytes: what follows its last '/', or the whole when it has
// none (juce::File's names step through the path as characters).
inline juce::String fileNameOfBytes (const juce::String& path)
{
    const auto bytes = bytesOf (path);
    const auto slash = bytes.rfind ('/');
    return slash == std::string::npos ? path : stringOfBytes (bytes.substr (slash + 1));
}

// True when the text's bytes begin with the prefix's.
inline bool startsWithBytes (const juce::String& text, const char* prefix)
{
    return std::strncmp (text.toRawUTF8(), prefix, std::strlen (prefix)) == 0;
}

// The length of the well-formed UTF-8 sequence at s (n bytes left) and its code point, or 0.
inline int utf8Sequence (const juce::uint8* s, size_t n, juce::uint32& codePoint)
{
    const auto length = platform::utf8SequenceLength (s, n);
    if (length == 0)
        return 0;
    static constexpr juce::uint8 leadBits[] = { 0, 0x7f, 0x1f, 0x0f, 0x07 };
    codePoint = s[0] & leadBits[length];
    for (size_t k = 1; k < length; ++k)
        codePoint = (codePoint << 6) | (s[k] & 0x3fu);
    return (int) length;
}
