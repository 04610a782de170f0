#include "host/XmlAttributeBytes.h"

#include "host/IdentifierBytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Any attribute whose name ends with this is taken as a companion: protecting skips it and
    // restoring consumes it.
    const char* const companionSuffix = ".bytes";

    bool isXmlChar (juce::uint32 c)
    {
        // The XML 1.0 character range: the other controls below 0x20, the surrogates, U+FFFE and
        // U+FFFF fall outside it.
        return c == 0x9 || c == 0xa || c == 0xd
            || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd)
            || (c >= 0x10000 && c <= 0x10ffff);
    }

    // Calls visit (whether XML holds it, its bytes, their length) for each character of the
    // text, and for each byte that is not part of well-formed UTF-8.
    template <typename Visit>
    void forEachUnit (const juce::String& text, Visit&& visit)
    {
        const auto bytes = bytesOf (text);
        const auto* s = reinterpret_cast<const juce::uint8*> (bytes.data());
        const auto n = bytes.size();
        for (size_t i = 0; i < n;)
        {
            bool held = false;
            // unitAt returns at least 1, so the loop always advances; a lone 0xE9 in "Caf\xe9"
            // becomes one unheld unit of length 1.
            const auto length = xmlbytes::unitAt (s + i, n - i, held);
            visit (held, s + i, length);
            i += length;
        }
    }

    template <typename Fn>
    void forEachElement (juce::XmlElement& root, Fn&& fn)
    {
        // iteratively, so that no depth costs stack
        std::vector<juce::XmlElement*> pending { &root };
        // Children are pushed in order and popped last first, so siblings are visited in reverse;
        // each visit only touches that element's own attributes.
        while (! pending.empty())
        {
            auto* e = pending.back();
            pending.pop_back();
            fn (*e);
            for (auto* child : e->getChildIterator())
                pending.push_back (child);
        }
    }
}

namespace xmlbytes
{
    size_t unitAt (const juce::uint8* s, size_t n, bool& held)
    {
        juce::uint32 c = 0;
        const auto length = utf8Sequence (s, n, c);
        // A length of 0 means no well-formed sequence starts at s, so that single byte becomes a
        // unit XML does not hold.
        held = length > 0 && isXmlChar (c);
        return length > 0 ? (size_t) length : 1;
    }

    juce::String companionName (const juce::String& attribute)
    {
        return attribute + companionSuffix;
    }

    bool canHoldExactly (const juce::String& text)
    {
        bool all = true;
        forEachUnit (text, [&] (bool held, const juce::uint8*, size_t) { all = all && held; });
        return all;
    }

    juce::String standIn (const juce::String& text)
    {
        std::string out;
        forEachUnit (text, [&] (bool held, const juce::uint8* unit, size_t length)
        {
            if (held)
                out.append (reinterpret_cast<const char*> (unit), length);
            else
                out.append ("\xef\xbf\xbd");
        });
        return stringOfBytes (out);
    }

    void protectAttributes (juce::XmlElement& root)
    {
        forEachElement (root, [] (juce::XmlElement& e)
        {
            juce::StringArray names, values;
            // Names and values are gathered first and set afterwards, because adding companions
            // inside this loop would change the attribute count and indices it walks.
            for (int i = 0; i < e.getNumAttributes(); ++i)
            {
                const auto& name = e.getAttributeName (i);
                if (! name.endsWith (companionSuffix) && ! canHoldExactly (e.getAttributeValue (i)))
                {
                    names.add (name);
                    values.add (e.getAttributeValue (i));
                }
            }

            for (int i = 0; i < names.size(); ++i)
            {
                const auto bytes = bytesOf (values[i]);
                e.setAttribute (names[i], standIn (values[i]));
                e.setAttribute (companionName (names[i]), juce::Base64::toBase64 (bytes.data(), bytes.size()));
            }
        });
    }

    void restoreAttributes (juce::XmlElement& root)
    {
        forEachElement (root, [] (juce::XmlElement& e)
        {
            juce::StringArray companions;
            for (int i = 0; i < e.getNumAttributes(); ++i)
                if (e.getAttributeName (i).endsWith (companionSuffix))
                    companions.add (e.getAttributeName (i));

            for (const auto& companion : companions)
            {
                juce::MemoryOutputStream bytes;
                // The companion "file.bytes" gives the target "file"; a companion named only
                // ".bytes" leaves an empty target, so it is removed without being applied.
                const auto target = companion.dropLastCharacters ((int) std::strlen (companionSuffix));
                if (target.isNotEmpty() && juce::Base64::convertFromBase64 (bytes, e.getStringAttribute (companion)))
                    e.setAttribute (target, stringOfBytes (static_cast<const char*> (bytes.getData()), bytes.getDataSize()));
                e.removeAttribute (companion);
            }
        });
    }
}
