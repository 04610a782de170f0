#include "host/KnownListText.h"

#include "app/services/UntrustedText.h"
#include "host/XmlAttributeBytes.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
    using juce::uint8;

    constexpr const char* rootName = "KNOWNPLUGINS";

    // Entries left out are said one by one up to this many, then counted.
    constexpr int leftOutNamed = 20;

    bool isSpace (uint8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    struct Range
    {
        size_t begin = 0, end = 0;
    };

    // One piece of markup found by Scanner: where it stands, its name, and for a start tag the
    // names and values of its attributes (the values as they stand, between their quotes).
    struct Tag
    {
        enum class Kind { start, empty, end, other, broken };
        Kind kind = Kind::other;
        Range at, name;
        std::vector<std::pair<Range, Range>> attributes;
    };

    // Finds the tags of a document one after another, by the bytes XML gives a meaning to ('<',
    // '>', quotes, '=', white space), all of them ASCII: no byte of a well-formed UTF-8 character
    // past its first is one of them, and a byte that is not UTF-8 is passed over as any other. It
    // only finds where each tag begins and ends (a '<' never stands inside a tag or a value of
    // well-formed XML, so a broken tag ends at the next one); whether a piece is XML is for the
    // XML reader to say.
    class Scanner
    {
    public:
        Scanner (const uint8* d, size_t n) : data (d), size (n) {}

        // The next tag from pos on (text before it is passed over); false when none is left.
        bool next (size_t pos, Tag& tag) const
        {
            const auto* lt = static_cast<const uint8*> (pos < size ? std::memchr (data + pos, '<', size - pos) : nullptr);
            if (lt == nullptr)
                return false;

            tag = {};
            const auto begin = (size_t) (lt - data);
            tag.at.begin = begin;

            // comments, processing instructions and character data: passed over whole
            for (auto [open, close] : { std::pair { "<!--", "-->" }, std::pair { "<?", "?>" },
                                        std::pair { "<![CDATA[", "]]>" } })
            {
                if (startsWith (begin, open))
                {
                    tag.kind = Tag::Kind::other;
                    tag.at.end = find (begin + std::strlen (open), close);
                    tag.at.end = tag.at.end < size ? tag.at.end + std::strlen (close) : size;
                    return true;
                }
            }

            const bool endTag = startsWith (begin, "</");
            auto p = begin + (endTag ? 2 : 1);
            tag.name.begin = p;
            while (p < size && ! isSpace (data[p]) && data[p] != '>' && data[p] != '/' && data[p] != '<')
                ++p;
            tag.name.end = p;
            if (tag.name.end == tag.name.begin || data[tag.name.begin] == '!')
                return broken (tag);

            for (;;)
            {
                while (p < size && isSpace (data[p]))
                    ++p;
                if (p >= size)
                    return broken (tag);
                if (data[p] == '>')
                {
                    tag.kind = endTag ? Tag::Kind::end : Tag::Kind::start;
                    tag.at.end = p + 1;
                    return true;
                }
                if (! endTag && data[p] == '/' && p + 1 < size && data[p + 1] == '>')
                {
                    tag.kind = Tag::Kind::empty;
                    tag.at.end = p + 2;
                    return true;
                }
                if (endTag)
                    return broken (tag);

                Range name { p, p };
                while (p < size && ! isSpace (data[p]) && data[p] != '=' && data[p] != '>' && data[p] != '/'
                       && data[p] != '<' && data[p] != '"' && data[p] != '\'')
                    ++p;
                name.end = p;
                while (p < size && isSpace (data[p]))
                    ++p;
                if (name.end == name.begin || p >= size || data[p] != '=')
                    return broken (tag);
                ++p;
                while (p < size && isSpace (data[p]))
                    ++p;
                if (p >= size || (data[p] != '"' && data[p] != '\''))
                    return broken (tag);
                const auto quote = data[p++];
                Range value { p, p };
                while (p < size && data[p] != quote && data[p] != '<')
                    ++p;
                if (p >= size || data[p] != quote)
                    return broken (tag);
                value.end = p++;
                tag.attributes.push_back ({ name, value });
            }
        }

        bool sameName (const Range& a, const Range& b) const
        {
            return a.end - a.begin == b.end - b.begin && std::memcmp (data + a.begin, data + b.begin, a.end - a.begin) == 0;
        }

        bool isNamed (const Range& name, const char* text) const
        {
            const auto length = std::strlen (text);
            return name.end - name.begin == length && std::memcmp (data + name.begin, text, length) == 0;
        }

    private:
        const uint8* data;
        size_t size;

        bool startsWith (size_t at, const char* text) const
        {
            const auto length = std::strlen (text);
            return size - at >= length && std::memcmp (data + at, text, length) == 0;
        }

        // Where text starts at or after from; size when nowhere.
        size_t find (size_t from, const char* text) const
        {
            const auto length = std::strlen (text);
            for (auto p = from; p + length <= size;)
            {
                const auto* hit = static_cast<const uint8*> (std::memchr (data + p, text[0], size - p));
                if (hit == nullptr)
                    break;
                p = (size_t) (hit - data);
                if (startsWith (p, text))
                    return p;
                ++p;
            }
            return size;
        }

        // A tag that is not one: it runs to where the next one begins.
        bool broken (Tag& tag) const
        {
            tag.kind = Tag::Kind::broken;
            const auto* next = static_cast<const uint8*> (std::memchr (data + tag.at.begin + 1, '<', size - tag.at.begin - 1));
            tag.at.end = next != nullptr ? (size_t) (next - data) : size;
            return true;
        }
    };

    // One entry of the list as the document holds it.
    struct Entry
    {
        Range at;
        int line = 1;
        juce::String problem;                              // why it cannot be read; empty when it may
        std::vector<std::pair<Range, Range>> attributes;   // of its start tag
        std::vector<Range> names;                          // of every attribute in it
        std::string text;                                  // its bytes, each unit XML cannot hold as U+FFFD
        // for each attribute value that held such a unit: the attribute's name and, for each
        // U+FFFD in the value, the bytes it stands for (those of a U+FFFD the document holds
        // itself, or the unit it replaced)
        std::vector<std::pair<std::string, std::vector<std::string>>> units;
    };

    // The entries of the document below its root start tag (which ends at from), in order: each a
    // whole element, or cut short where the document or the next entry begins. An entry is a
    // "PLUGIN" or "BLACKLISTED", never inside another: such a tag inside an entry ends it.
    std::vector<Entry> findEntries (const Scanner& scanner, const Tag& root, size_t size)
    {
        std::vector<Entry> entries;
        const auto isEntryTag = [&] (const Tag& t)
        {
            return (t.kind == Tag::Kind::start || t.kind == Tag::Kind::empty)
                && (scanner.isNamed (t.name, "PLUGIN") || scanner.isNamed (t.name, "BLACKLISTED"));
        };

        Tag tag;
        for (auto pos = root.at.end; pos < size && scanner.next (pos, tag);)
        {
            if (tag.kind == Tag::Kind::end)
                break;   // the root's end
            if (tag.kind == Tag::Kind::other || (tag.kind == Tag::Kind::broken && tag.name.end == tag.name.begin))
            {
                pos = tag.at.end;   // a comment, or a piece of markup that is no tag at all
                continue;
            }

            Entry entry;
            entry.at = tag.at;
            entry.attributes = tag.attributes;
            for (auto& [name, value] : tag.attributes)
                entry.names.push_back (name);
            pos = tag.at.end;
            if (tag.kind == Tag::Kind::broken)
                entry.problem = "it is not a whole XML element";

            if (tag.kind == Tag::Kind::start)
            {
                // its content, to the end tag that closes it
                std::vector<Range> open { tag.name };
                Tag inner;
                while (! open.empty())
                {
                    if (! scanner.next (pos, inner))
                    {
                        entry.problem = "the file ends inside it";
                        entry.at.end = pos = size;
                        break;
                    }
                    if (isEntryTag (inner) || (inner.kind == Tag::Kind::end && scanner.sameName (inner.name, root.name)
                                               && open.size() == 1 && ! scanner.sameName (inner.name, open.back())))
                    {
                        entry.problem = "it is not closed";
                        break;   // the next entry, or the root's end: read afresh
                    }
                    pos = entry.at.end = inner.at.end;
                    for (auto& [name, value] : inner.attributes)
                        entry.names.push_back (name);
                    if (inner.kind == Tag::Kind::broken)
                        entry.problem = "it is not a whole XML element";
                    else if (inner.kind == Tag::Kind::start)
                        open.push_back (inner.name);
                    else if (inner.kind == Tag::Kind::end && scanner.sameName (inner.name, open.back()))
                        open.pop_back();
                    else if (inner.kind == Tag::Kind::end)
                        entry.problem = "its tags do not match";
                    if (entry.problem.isNotEmpty())
                        break;
                }
            }
            entries.push_back (std::move (entry));
        }
        return entries;
    }

    // The entry's bytes with each unit XML cannot hold as U+FFFD, noting what each U+FFFD in an
    // attribute value of its start tag stands for. Such a unit anywhere else makes the entry one
    // that cannot be read.
    void standIn (const uint8* data, Entry& entry)
    {
        const std::string replacement ("\xef\xbf\xbd");
        size_t value = 0;   // the attribute whose value is next or current
        std::vector<std::string> sources;
        bool replaced = false;
        const auto endOfValue = [&]
        {
            if (replaced)
            {
                const auto& name = entry.attributes[value].first;
                entry.units.push_back ({ std::string (reinterpret_cast<const char*> (data + name.begin), name.end - name.begin),
                                         std::move (sources) });
            }
            sources.clear();
            replaced = false;
            ++value;
        };

        entry.text.reserve (entry.at.end - entry.at.begin + 16);
        for (auto i = entry.at.begin; i < entry.at.end;)
        {
            while (value < entry.attributes.size() && i >= entry.attributes[value].second.end)
                endOfValue();
            const bool inValue = value < entry.attributes.size() && i >= entry.attributes[value].second.begin;

            bool held = false;
            const auto length = xmlbytes::unitAt (data + i, entry.at.end - i, held);
            const std::string unit (reinterpret_cast<const char*> (data + i), length);
            if (! held)
            {
                if (! inValue)
                {
                    entry.problem = "it holds a byte that is not text outside its values";
                    return;
                }
                sources.push_back (unit);
                replaced = true;
                entry.text += replacement;
            }
            else
            {
                if (inValue && unit == replacement)
                    sources.push_back (unit);
                entry.text += unit;
            }
            i += length;
        }
        while (value < entry.attributes.size())
            endOfValue();
    }

    // Puts the exact bytes of each value that held units XML cannot hold into its companion, as
    // the host's own escapes write them; false when the element does not hold the values as the
    // entry's text gave them (a character reference to U+FFFD among them, say).
    bool addCompanions (const Entry& entry, juce::XmlElement& element)
    {
        const std::string replacement ("\xef\xbf\xbd");
        for (const auto& [name, sources] : entry.units)
        {
            int index = element.getNumAttributes();
            while (--index >= 0 && name != element.getAttributeName (index).toRawUTF8()) {}
            if (index < 0)
                return false;
            const auto attribute = element.getAttributeName (index);
            const std::string value (element.getAttributeValue (index).toRawUTF8());
            std::string exact;
            size_t next = 0;
            for (size_t at = 0;;)
            {
                const auto found = value.find (replacement, at);
                exact.append (value, at, found == std::string::npos ? std::string::npos : found - at);
                if (found == std::string::npos)
                    break;
                if (next >= sources.size())
                    return false;
                exact += sources[next++];
                at = found + replacement.size();
            }
            if (next != sources.size())
                return false;
            element.setAttribute (xmlbytes::companionName (attribute), juce::Base64::toBase64 (exact.data(), exact.size()));
        }
        return true;
    }

    // The reason the checked reader gives, without the place in the entry's own text.
    juce::String reasonOf (const juce::String& error)
    {
        const auto colon = error.indexOf (": ");
        return colon >= 0 ? error.substring (colon + 2) : error;
    }

    std::unique_ptr<juce::XmlElement> readEntryByEntry (const uint8* data, size_t size, juce::StringArray& leftOut)
    {
        size_t start = 0;
        if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
            start = 3;

        // the root: the first tag that is no declaration, comment or processing instruction
        const Scanner scanner (data, size);
        Tag root;
        for (auto pos = start;; pos = root.at.end)
        {
            if (! scanner.next (pos, root) || root.kind == Tag::Kind::end || root.kind == Tag::Kind::broken)
                return nullptr;
            if (root.kind == Tag::Kind::start || root.kind == Tag::Kind::empty)
                break;
        }
        if (! scanner.isNamed (root.name, rootName))
            return nullptr;   // no list of this program's
        auto list = std::make_unique<juce::XmlElement> (rootName);
        if (root.kind == Tag::Kind::empty)
            return list;

        auto entries = findEntries (scanner, root, size);

        // Each attribute name becomes an identifier in the framework's global pool, which costs
        // time with the square of their number: the whole list may name as many as one document.
        const auto limits = untrusted::Limits::forOwnFile();
        std::unordered_set<std::string> names;
        int line = 1;
        size_t counted = 0;
        for (auto& entry : entries)
        {
            for (; counted < entry.at.begin; ++counted)
                line += data[counted] == '\n' ? 1 : 0;
            entry.line = line;
            if (entry.problem.isEmpty())
                standIn (data, entry);
            if (entry.problem.isNotEmpty())
                continue;
            std::vector<std::string> added;
            for (const auto& name : entry.names)
            {
                std::string text (reinterpret_cast<const char*> (data + name.begin), name.end - name.begin);
                if (names.count (text) == 0)
                    added.push_back (std::move (text));
            }
            if ((int) (names.size() + added.size()) > limits.maxNames)
                entry.problem = "the list names too many different attributes";
            else
                names.insert (added.begin(), added.end());
        }

        // The entries that may be read, read as one document; when that fails, one by one.
        std::vector<Entry*> readable;
        std::string document = std::string ("<") + rootName + ">";
        for (auto& entry : entries)
        {
            if (entry.problem.isNotEmpty())
                continue;
            readable.push_back (&entry);
            document += entry.text;
            document += '\n';
        }
        document += std::string ("</") + rootName + ">";

        std::vector<std::unique_ptr<juce::XmlElement>> elements (readable.size());
        const auto wholeLimits = untrusted::Limits::forOwnFile (document.size() + 1);
        if (auto whole = untrusted::parseXml (document.data(), document.size(), nullptr, wholeLimits);
            whole != nullptr && whole->getNumChildElements() == (int) readable.size())
        {
            size_t i = 0;
            while (auto* child = whole->getFirstChildElement())
            {
                whole->removeChildElement (child, false);
                elements[i++].reset (child);
            }
        }
        else
        {
            for (size_t i = 0; i < readable.size(); ++i)
            {
                juce::String error;
                const auto& text = readable[i]->text;
                elements[i] = untrusted::parseXml (text.data(), text.size(), &error,
                                                   untrusted::Limits::forOwnFile (text.size() + 1));
                if (elements[i] == nullptr)
                    readable[i]->problem = reasonOf (error);
            }
        }

        std::vector<std::unique_ptr<juce::XmlElement>> kept;
        for (size_t i = 0; i < readable.size(); ++i)
            if (elements[i] != nullptr && ! addCompanions (*readable[i], *elements[i]))
                readable[i]->problem = "its values cannot be read exactly";

        for (size_t i = 0; i < readable.size(); ++i)
            if (elements[i] != nullptr && readable[i]->problem.isEmpty())
                kept.push_back (std::move (elements[i]));
        // put in front from the last on: appending walks the whole list each time
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            list->prependChildElement (it->release());

        int named = 0;
        for (const auto& entry : entries)
        {
            if (entry.problem.isEmpty())
                continue;
            if (named++ < leftOutNamed)
                leftOut.add ("the entry at line " + juce::String (entry.line) + " cannot be read (" + entry.problem + ")");
        }
        if (named > leftOutNamed)
            leftOut.add ("and " + juce::String (named - leftOutNamed) + " more entries that cannot be read");
        return list;
    }
}

namespace knownlist
{
    std::unique_ptr<juce::XmlElement> read (const void* data, size_t numBytes, juce::StringArray& leftOut)
    {
        auto xml = untrusted::parseXml (data, numBytes, nullptr, untrusted::Limits::forOwnFile());
        if (xml == nullptr && data != nullptr)
            xml = readEntryByEntry (static_cast<const uint8*> (data), numBytes, leftOut);
        if (xml != nullptr)
            xmlbytes::restoreAttributes (*xml);
        return xml;
    }
}
