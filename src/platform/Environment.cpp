/*
 * Reads an environment variable as text, answering empty when it is unset, empty or not
 * well-formed UTF-8.
 */
#include "platform/Environment.h"

#include "platform/Utf8.h"

#include <cstdlib>
#include <cstring>

namespace platform
{
    juce::String environmentText (const char* name)
    {
        const char* value = std::getenv (name);
        if (value == nullptr)
            return {};
        const auto size = std::strlen (value);
        if (size == 0 || ! isWellFormedUtf8 (value, size))
            return {};
        // Passing the length checked above keeps the conversion to exactly those bytes.
        return juce::String::fromUTF8 (value, (int) size);
    }
}
