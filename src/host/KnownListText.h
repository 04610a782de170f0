#pragma once
#include <juce_core/juce_core.h>

#include <memory>

// The text of "plugins.xml" (the list of known plug-ins) as the host reads it at start-up.
//
// The list is the program's own cache, but an edit, another tool or damage may have put anything
// in it. A list that reads whole as XML is taken as it is. Otherwise it is read entry by entry (an
// entry is one element inside the root "KNOWNPLUGINS", a "PLUGIN" or a "BLACKLISTED"), so that one
// entry costs no other:
// - a byte that is not XML text inside an attribute value (a Latin-1 "Caf\xe9 Comp", a lone
//   continuation byte, a zero) is taken as the host's own escapes take it when they write such a
//   value (host/XmlAttributeBytes.h): the value holds that very byte;
// - an entry that cannot be read (broken XML, such a byte in a name or outside its values, cut
//   short) is left out, and said in leftOut: where it stands and why, in words.
// Every entry is read by the program's checked XML reader; nothing here turns bytes into text.
namespace knownlist
{
    // The list's root element with the entries that could be read, each attribute holding its
    // exact bytes (companions restored, see xmlbytes::restoreAttributes); null when the bytes hold
    // no list at all (no root element). leftOut gets one text for each entry left out.
    std::unique_ptr<juce::XmlElement> read (const void* data, size_t numBytes, juce::StringArray& leftOut);
}
