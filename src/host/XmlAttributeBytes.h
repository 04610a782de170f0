#pragma once
#include <juce_core/juce_core.h>

// Plug-in identifiers are file paths, and a path is bytes: a Latin-1 "Caf\xe9 Delay.vst3" is no
// UTF-8, and a juce::String keeps such bytes as they are. Names come from plug-ins and may hold
// control characters. XML 1.0 can hold neither, not even as character references: JUCE's writer
// writes them all the same and gives a document that no reader takes (or cuts a name short),
// so one such entry would cost a whole file.
//
// So before the host writes such XML (the known list, a scan child's reply, a chain), every
// attribute that XML cannot hold exactly is written as a readable stand-in, in which each byte
// or character XML cannot hold reads U+FFFD, and its exact bytes follow in a companion
// attribute: the same name with ".bytes" appended, holding them in Base64. Reading puts the
// exact bytes back. Attributes that XML can hold are left as they are, so such files stay what
// JUCE itself writes and reads.
namespace xmlbytes
{
    // True when XML 1.0 holds the text's bytes exactly: well-formed UTF-8 of characters that
    // XML allows (tab, line feed, carriage return, and from U+0020 up, without surrogates,
    // U+FFFE and U+FFFF).
    bool canHoldExactly (const juce::String& text);

    // The text with every byte or character XML cannot hold replaced by U+FFFD.
    juce::String standIn (const juce::String& text);

    // The element and everything below it: attributes XML cannot hold get their stand-in and
    // companion.
    void protectAttributes (juce::XmlElement& root);

    // The companion of the named attribute: the attribute that holds its exact bytes in Base64.
    juce::String companionName (const juce::String& attribute);

    // The length of the unit of text at s (n bytes left, at least 1): a well-formed UTF-8
    // character, or one byte that starts none. held tells whether XML holds the unit as it is;
    // the stand-in holds one U+FFFD for each unit it does not.
    size_t unitAt (const juce::uint8* s, size_t n, bool& held);

    // The element and everything below it: each companion puts its bytes back into the
    // attribute it stands beside, and goes. A companion that is not Base64 is dropped, leaving
    // the stand-in.
    void restoreAttributes (juce::XmlElement& root);
}
