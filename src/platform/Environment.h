#pragma once
#include <juce_core/juce_core.h>

// The environment holds bytes, not text: a variable need not be UTF-8, and juce::String's
// character functions misread bytes that are not (String::fromUTF8 without a length, and the
// functions that step through a text, write past the text they make of them). Variables become
// text only here.
namespace platform
{
    // The value of an environment variable as text: empty when it is not set, or when its bytes
    // are not UTF-8 (it then names nothing the program could use).
    juce::String environmentText (const char* name);
}
