/*
 * Reads text from outside the program (JSON, XML, a length-framed XML state, and numbers, integers
 * and switches written as text) under the limits of a Limits value, and reports each refusal as a
 * message instead of throwing. Every byte buffer first passes checkInput, which checks the size,
 * drops a leading byte-order mark and checks the UTF-8. It then goes either to JsonReader, a loop
 * over an explicit stack of open containers, or to XmlBuilder, which turns expat's callbacks into
 * a juce::XmlElement tree. The file readers load a regular file through loadFile first. The
 * helpers at the end clean text for display and read numbers with saturation rather than overflow.
 */
#include "app/services/UntrustedText.h"
#include "platform/FileHandle.h"
#include "platform/Utf8.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace untrusted
{
namespace
{
    using juce::uint8;

    // Counts the whole token, sign, fraction and exponent included. It bounds the copy that
    // readNumber hands to strtod_l.
    constexpr size_t maxNumberLength = 4096;   // digits of one JSON number

    // Offset of the first byte that breaks UTF-8, or numBytes when all of it is well formed.
    size_t firstInvalidUtf8 (const uint8* s, size_t n)
    {
        size_t i = 0;
        while (i < n)
        {
            // plain ASCII eight bytes at a time
            if (n - i >= 8)
            {
                juce::uint64 word;
                std::memcpy (&word, s + i, 8);
                // No high bit in the word means all eight bytes are ASCII and valid. memcpy reads
                // the word without assuming alignment. A set high bit falls through to check the
                // single sequence at i, and the fast path is tried again after it.
                if ((word & 0x8080808080808080ull) == 0)
                {
                    i += 8;
                    continue;
                }
            }

            // A length of 0 is taken to mean a byte that starts no well-formed sequence, so its
            // offset is the answer.
            const auto length = platform::utf8SequenceLength (s + i, n - i);
            if (length == 0)
                return i;
            i += length;
        }
        return n;
    }

    // Line and column (both from 1, the column in characters) of a byte offset.
    juce::String position (const uint8* s, size_t offset)
    {
        // Continuation bytes (10xxxxxx) do not move the column, so a multibyte character counts
        // once. For "a\nßx" (bytes a, \n, C3, 9F, x), offset 4 gives "2:2". The walk costs
        // O(offset) and is run only to report an error.
        int line = 1, column = 1;
        for (size_t i = 0; i < offset; ++i)
        {
            if (s[i] == '\n')
            {
                ++line;
                column = 1;
            }
            else if ((s[i] & 0xc0) != 0x80)
            {
                ++column;
            }
        }
        return juce::String (line) + ":" + juce::String (column);
    }

    juce::String tooLarge (size_t limit)
    {
        return "too large (more than " + juce::String ((juce::int64) limit) + " bytes)";
    }

    // The text as bytes: a leading UTF-8 byte-order mark skipped, then checked to be UTF-8.
    struct Input
    {
        const uint8* data = nullptr;
        size_t size = 0;
    };

    // An empty result means the input was accepted. The size is checked before anything else, so
    // an oversized buffer is never scanned. A null pointer reads as empty text whatever numBytes
    // says. Because the mark is dropped before the scan, later error positions count from the byte
    // after it.
    juce::String checkInput (const void* raw, size_t numBytes, const Limits& limits, Input& input)
    {
        if (numBytes > limits.maxBytes)
            return tooLarge (limits.maxBytes);

        input.data = static_cast<const uint8*> (raw);
        input.size = raw == nullptr ? 0 : numBytes;
        if (input.size >= 3 && input.data[0] == 0xef && input.data[1] == 0xbb && input.data[2] == 0xbf)
        {
            input.data += 3;
            input.size -= 3;
        }

        const auto bad = firstInvalidUtf8 (input.data, input.size);
        if (bad != input.size)
            return position (input.data, bad) + ": error: not valid UTF-8 text";
        return {};
    }

    // The whole of a regular file, at most limit bytes; never opens a device or a pipe.
    // readError, when given, receives the system's error of anything but a missing file, one
    // that is not a regular file and one too large (0 for those and when the file was read).
    juce::String loadFile (const juce::File& file, size_t limit, juce::MemoryBlock& bytes, int* readError = nullptr)
    {
        int error = 0;
        if (readError != nullptr)
            *readError = 0;
        // On failure, error holds a system error code. ENOENT, EINVAL and EFBIG get messages of
        // their own, and only the other codes reach readError.
        if (platform::FileHandle::loadRegularFile (file, bytes, limit, &error))
            return {};
        if (error == ENOENT)
            return "does not exist";
        if (error == EINVAL)
            return "is not a regular file";
        if (error == EFBIG)
            return tooLarge (limit);
        if (readError != nullptr)
            *readError = error;
        return "cannot be read";
    }

    //==============================================================================
    // JSON: one pass over the bytes with an explicit stack of open containers.
    class JsonReader
    {
    public:
        // start is kept so that a failure pointer can be turned back into a line and column.
        JsonReader (Input in, const Limits& l) : start (in.data), p (in.data), end (in.data + in.size), limits (l) {}

        // Failure carries the pointer where reading stopped, and only here is it turned into
        // "line:column". result is assigned only when the whole document was read.
        juce::String read (juce::var& result)
        {
            try
            {
                parse();
                result = root;
                return {};
            }
            catch (const Failure& f)
            {
                return position (start, (size_t) (f.at - start)) + ": error: " + f.message;
            }
        }

    private:
        // Every fail and failAt call in this class passes a string literal, so a raw pointer to
        // the message is enough.
        struct Failure
        {
            const uint8* at;
            const char* message;
        };

        // One open container. holder is the var referring to it, and exactly one of array and
        // object points into it. key is the member name read last, waiting for its value.
        struct Frame
        {
            juce::var holder;
            juce::Array<juce::var>* array = nullptr;
            juce::DynamicObject* object = nullptr;
            juce::Identifier key;
        };

        // arrayStart and objectStart come just after '[' or '{', where the closing bracket may
        // follow at once. key comes after a ',' inside an object. afterValue expects ',', a
        // closing bracket, or the end when no container is open.
        enum class State { value, arrayStart, objectStart, key, afterValue };

        const uint8* const start;
        const uint8* p;
        const uint8* const end;
        const Limits limits;
        juce::var root;
        std::vector<Frame> stack;
        // Scratch buffer for the string being read, cleared at the start of each string.
        std::string text;
        // Maps a member name's bytes to its Identifier, so each distinct name is built once per
        // document.
        std::unordered_map<std::string, juce::Identifier> names;
        // Containers and scalars read so far, checked against limits.maxItems.
        size_t items = 0;

        // fail reports the current position. failAt reports an earlier one, such as an opening
        // quote or a backslash, so the message points at the start of what is wrong.
        [[noreturn]] void fail (const char* message) const { throw Failure { p, message }; }
        [[noreturn]] void failAt (const uint8* at, const char* message) const { throw Failure { at, message }; }

        // Only these four bytes are JSON white space; any other byte between tokens is a syntax
        // error.
        static bool isSpace (uint8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static bool isDigit (uint8 c) { return c >= '0' && c <= '9'; }

        void skipSpace()
        {
            while (p < end && isSpace (*p))
                ++p;
        }

        bool at (char c) const { return p < end && *p == (uint8) c; }

        // Only an object or an array may be the document, so a bare 42 or "x" is refused before
        // anything is read.
        void parse()
        {
            skipSpace();
            if (p == end)
                fail ("no JSON document (the text is empty)");
            if (! at ('{') && ! at ('['))
                fail ("expected '{' or '['");

            // The loop never recurses, so nesting costs entries in stack rather than call frames,
            // and limits.maxDepth bounds it.
            auto state = State::value;
            for (;;)
            {
                skipSpace();
                switch (state)
                {
                    // "[]" closes at once. Otherwise the value state reads the first element, so
                    // "[,1]" reaches readValue and fails there as a syntax error.
                    case State::arrayStart:
                        if (at (']'))
                        {
                            ++p;
                            stack.pop_back();
                            state = State::afterValue;
                        }
                        else
                        {
                            state = State::value;
                        }
                        break;

                    // Unlike an array, the first thing after '{' must be a member name, so "{,}"
                    // fails in readKey.
                    case State::objectStart:
                        if (at ('}'))
                        {
                            ++p;
                            stack.pop_back();
                            state = State::afterValue;
                            break;
                        }
                        readKey();
                        state = State::value;
                        break;

                    case State::key:
                        readKey();
                        state = State::value;
                        break;

                    case State::value:
                        state = readValue();
                        break;

                    case State::afterValue:
                    {
                        // An empty stack after a value means the root has closed. Trailing white
                        // space was already skipped above, so only other bytes are refused.
                        if (stack.empty())
                        {
                            if (p != end)
                                fail ("unexpected text after the end of the document");
                            return;
                        }
                        const bool inArray = stack.back().array != nullptr;
                        if (at (','))
                        {
                            ++p;
                            // After a comma a value or a name is due, so a trailing comma fails:
                            // "[1,]" fails in readValue at ']', and {"a":1,} fails in readKey.
                            state = inArray ? State::value : State::key;
                        }
                        else if (at (inArray ? ']' : '}'))
                        {
                            ++p;
                            // state stays afterValue, so the parent's ',' or closing bracket is
                            // checked next.
                            stack.pop_back();
                        }
                        else
                        {
                            fail (p == end ? (inArray ? "unexpected end in an array" : "unexpected end in an object")
                                           : (inArray ? "expected ',' or ']'" : "expected ',' or '}'"));
                        }
                        break;
                    }
                }
            }
        }

        // Containers count as well as scalars; member names do not. "[1,[2]]" counts 4.
        void countItem()
        {
            if (++items > limits.maxItems)
                fail ("too many values");
        }

        // A container is attached to its parent before its contents are read. It then fills in
        // place through the pointers in its Frame.
        void attach (const juce::var& value)
        {
            if (stack.empty())
            {
                root = value;
                return;
            }
            auto& top = stack.back();
            if (top.array != nullptr)
            {
                top.array->add (value);
                return;
            }
            // set replaces an existing value of the same name. The member limit is checked after
            // it, so a repeated name keeps the last value and does not count twice.
            auto& properties = top.object->getProperties();
            properties.set (top.key, value);
            if (properties.size() > limits.maxMembers)
                fail ("too many members in one object");
        }

        State readValue()
        {
            if (p == end)
                fail ("unexpected end of the document");

            const auto c = *p;
            if (c == '{' || c == '[')
            {
                // stack.size() is the number of open containers. With maxDepth 2, "[[1]]" is read,
                // but the third '[' of "[[[1]]]" fails.
                if ((int) stack.size() >= limits.maxDepth)
                    fail ("nested too deeply");
                countItem();
                ++p;
                Frame frame;
                if (c == '{')
                {
                    // The var takes reference-counted ownership of the new object.
                    frame.object = new juce::DynamicObject();
                    frame.holder = juce::var (frame.object);
                }
                else
                {
                    frame.holder = juce::var (juce::Array<juce::var>());
                    // Copies of a var holding an array share one array. The pointer taken here is
                    // therefore the same array that attach gives the parent.
                    frame.array = frame.holder.getArray();
                }
                attach (frame.holder);
                stack.push_back (std::move (frame));
                return c == '{' ? State::objectStart : State::arrayStart;
            }

            countItem();
            // A scalar is counted before it is read, so an item over the limit fails at its first
            // byte.
            if (c == '"')
            {
                readString();
                // text is UTF-8: the input was checked, and escapes are encoded by appendUtf8.
                attach (juce::String::fromUTF8 (text.data(), (int) text.size()));
            }
            else if (c == '-' || isDigit (c))
            {
                attach (readNumber());
            }
            else if (matchWord ("true"))
            {
                attach (true);
            }
            else if (matchWord ("false"))
            {
                attach (false);
            }
            else if (matchWord ("null"))
            {
                attach (juce::var());
            }
            else
            {
                fail ("syntax error");
            }
            return State::afterValue;
        }

        // p moves only on a full match. A word is matched as a prefix, so "[trueX]" reads true and
        // then fails with "expected ',' or ']'" at the X.
        bool matchWord (const char* word)
        {
            const auto length = std::strlen (word);
            if ((size_t) (end - p) < length || std::memcmp (p, word, length) != 0)
                return false;
            p += length;
            return true;
        }

        // The top frame is an object here. The name waits in its key until readValue attaches the
        // value.
        void readKey()
        {
            if (! at ('"'))
                fail (p == end ? "unexpected end in an object" : "expected a member name in double quotes");
            const auto keyStart = p;
            readString();
            // An empty name is refused, and the error points at its opening quote.
            if (text.empty())
                failAt (keyStart, "empty member name");
            // each name becomes a juce::Identifier (looked up in JUCE's global pool) once
            auto found = names.find (text);
            if (found == names.end())
            {
                // maxNames bounds the distinct names across the whole document, not per object.
                if ((int) names.size() >= limits.maxNames)
                    failAt (keyStart, "too many different member names");
                found = names.emplace (text, juce::Identifier (juce::String::fromUTF8 (text.data(), (int) text.size()))).first;
            }
            stack.back().key = found->second;

            skipSpace();
            if (! at (':'))
                fail ("expected ':'");
            ++p;
        }

        int hexDigit()
        {
            if (p == end)
                fail ("unexpected end in a string");
            const auto c = *p;
            int v = -1;
            if (c >= '0' && c <= '9')       v = c - '0';
            else if (c >= 'a' && c <= 'f')  v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')  v = c - 'A' + 10;
            if (v < 0)
                fail ("invalid hex digit in a \\u escape");
            ++p;
            return v;
        }

        // Four hex digits, most significant first: "00e9" gives 0xe9.
        juce::uint32 codeUnit()
        {
            juce::uint32 v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 4) | (juce::uint32) hexDigit();
            return v;
        }

        // A string from its opening quote into text (UTF-8).
        void readString()
        {
            text.clear();
            ++p;
            for (;;)
            {
                const auto* run = p;
                while (p < end && *p != '"' && *p != '\\' && *p != 0)
                    ++p;
                text.append (reinterpret_cast<const char*> (run), (size_t) (p - run));

                if (p == end)
                    fail ("unexpected end in a string");
                if (*p == 0)
                    fail ("NUL character in a string");
                if (*p == '"')
                {
                    ++p;
                    return;
                }

                const auto* escape = p++;
                if (p == end)
                    fail ("unexpected end in a string");
                switch (*p++)
                {
                    case '"':  text.push_back ('"'); break;
                    case '\\': text.push_back ('\\'); break;
                    case '/':  text.push_back ('/'); break;
                    case 'b':  text.push_back ('\b'); break;
                    case 'f':  text.push_back ('\f'); break;
                    case 'n':  text.push_back ('\n'); break;
                    case 'r':  text.push_back ('\r'); break;
                    case 't':  text.push_back ('\t'); break;
                    case 'u':
                    {
                        auto c = codeUnit();
                        if (c >= 0xdc00 && c <= 0xdfff)
                            failAt (escape, "UTF-16 low surrogate without a high one");
                        if (c >= 0xd800 && c <= 0xdbff)
                        {
                            if (! (p + 1 < end && p[0] == '\\' && p[1] == 'u'))
                                failAt (escape, "UTF-16 high surrogate without a low one");
                            p += 2;
                            const auto low = codeUnit();
                            if (low < 0xdc00 || low > 0xdfff)
                                failAt (escape, "UTF-16 high surrogate without a low one");
                            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                        }
                        if (c == 0)
                            failAt (escape, "\\u0000 in a string");
                        platform::appendUtf8 (text, c);
                        break;
                    }
                    default:
                        failAt (escape, "invalid escape sequence");
                }
            }
        }

        juce::var readNumber()
        {
            const auto* numberStart = p;
            // The grammar is strict JSON. A leading '+' is a syntax error in readValue. A leading
            // zero is read alone, so "01" stops after the 0 and fails at the check on what
            // follows.
            const bool negative = at ('-');
            if (negative)
                ++p;

            const auto* digits = p;
            if (p == end || ! isDigit (*p))
                fail ("syntax error in a number");
            if (*p == '0')
                ++p;
            else
                while (p < end && isDigit (*p))
                    ++p;
            const auto* integerEnd = p;

            bool whole = true;
            if (at ('.'))
            {
                whole = false;
                ++p;
                if (p == end || ! isDigit (*p))
                    fail ("syntax error in a number");
                while (p < end && isDigit (*p))
                    ++p;
            }
            if (at ('e') || at ('E'))
            {
                whole = false;
                ++p;
                if (at ('+') || at ('-'))
                    ++p;
                if (p == end || ! isDigit (*p))
                    fail ("syntax error in a number");
                while (p < end && isDigit (*p))
                    ++p;
            }
            // The byte after a number must end it, so "1x" and "01" fail here rather than at a
            // later token.
            if (p < end && ! (isSpace (*p) || *p == ',' || *p == ']' || *p == '}'))
                fail ("syntax error in a number");
            // The length is checked after scanning, and the error points at the number's first
            // byte.
            if ((size_t) (p - numberStart) > maxNumberLength)
                failAt (numberStart, "number too long");

            // A whole number becomes an int below 2^31, an int64 up to the int64 range, and a
            // double beyond that. 2147483647 gives an int, while 2147483648 and -2147483648 both
            // give int64, since the test is on the magnitude.
            if (whole)
            {
                // the magnitude in 64 bits; one that does not fit is read as a double below
                juce::uint64 magnitude = 0;
                bool fits = true;
                for (auto* d = digits; d < integerEnd && fits; ++d)
                {
                    const auto digit = (juce::uint64) (*d - '0');
                    // magnitude * 10 + digit stays within uint64 exactly when magnitude <= (max -
                    // digit) / 10.
                    if (magnitude > (std::numeric_limits<juce::uint64>::max() - digit) / 10)
                        fits = false;
                    else
                        magnitude = magnitude * 10 + digit;
                }
                // The limit is 2^63 - 1, or 2^63 for a negative number. This makes
                // -9223372036854775808 reachable: it returns the int64 minimum directly rather
                // than negating a value that int64 cannot hold.
                const auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max() + (negative ? 1u : 0u);
                if (fits && magnitude <= limit)
                {
                    if ((magnitude >> 31) != 0)
                    {
                        if (negative)
                            return magnitude == limit ? std::numeric_limits<juce::int64>::min()
                                                      : -(juce::int64) magnitude;
                        return (juce::int64) magnitude;
                    }
                    const auto small = (int) magnitude;
                    return negative ? -small : small;
                }
            }

            // The C locale makes '.' the decimal point whatever the process locale is. The copied
            // token ends in a zero, so strtod_l reads nothing past the number. A value beyond a
            // double's range, such as 1e400, gives HUGE_VAL.
            static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
            const std::string token (reinterpret_cast<const char*> (numberStart), (size_t) (p - numberStart));
            return strtod_l (token.c_str(), nullptr, cLocale);
        }
    };

    //==============================================================================
    // XML: expat reads, and its events build the juce::XmlElement tree.
    class XmlBuilder
    {
    public:
        // XML_ParserCreate can return null; parse checks for that before using the parser.
        explicit XmlBuilder (const Limits& l) : limits (l), parser (XML_ParserCreate ("UTF-8")) {}

        ~XmlBuilder()
        {
            if (parser != nullptr)
                XML_ParserFree (parser);
        }

        std::unique_ptr<juce::XmlElement> parse (Input in, juce::String& error)
        {
            if (parser == nullptr)
            {
                error = "out of memory";
                return {};
            }

            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characterData);
            // With any document type declaration refused, no entities can be declared. Each
            // document reaches the tree only through the element and text handlers.
            XML_SetStartDoctypeDeclHandler (parser, startDoctype);
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

            size_t offset = 0;
            do
            {
                // XML_Parse takes an int length, so the input goes in chunks of at most 1 << 24
                // bytes, and only the last is marked final. The do loop makes even empty text
                // reach expat once, as a final chunk, which expat refuses.
                const auto chunk = std::min (in.size - offset, (size_t) 1 << 24);
                const bool last = offset + chunk == in.size;
                if (XML_Parse (parser, reinterpret_cast<const char*> (in.data + offset), (int) chunk,
                               last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                {
                    const auto where = "line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));
                    // failure is set when one of this class's handlers stopped the parser. Its
                    // reason replaces expat's message, with the line only. Expat counts columns
                    // from 0, hence the + 1.
                    if (failure != nullptr)
                        error = where + ": " + failure;
                    else
                        error = where + ", column " + juce::String ((juce::int64) XML_GetCurrentColumnNumber (parser) + 1)
                              + ": " + XML_ErrorString (XML_GetErrorCode (parser));
                    return {};
                }
                offset += chunk;
            }
            while (offset < in.size);

            if (root == nullptr)
                error = "no root element";
            return std::move (root);
        }

    private:
        // An open element and its finished children. The children are kept apart until the end tag
        // so they can be linked in one pass.
        struct Frame
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        const Limits limits;
        XML_Parser parser;
        std::vector<Frame> stack;
        std::unique_ptr<juce::XmlElement> root;
        std::string text;
        std::unordered_map<std::string, juce::Identifier> names;
        size_t items = 0;
        // The first reason only; fail ignores later ones.
        const char* failure = nullptr;

        static XmlBuilder& self (void* userData) { return *static_cast<XmlBuilder*> (userData); }

        // Stops expat without the option to resume. It returns false so callers can chain it into
        // their own return values.
        bool fail (const char* reason)
        {
            if (failure == nullptr)
            {
                failure = reason;
                XML_StopParser (parser, XML_FALSE);
            }
            return false;
        }

        // Counts elements, attributes and the text runs that are kept.
        bool countItem() { return ++items <= limits.maxItems || fail ("too many elements, texts or attributes"); }

        static bool isBlank (const std::string& s)
        {
            return std::all_of (s.begin(), s.end(), [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        }

        // Text gathered since the last tag becomes a text element unless it is only white space.
        bool flushText()
        {
            if (text.empty())
                return true;
            // Text outside the root and runs made only of white space are dropped, so "<a> <b/>
            // </a>" gives a with the single child b. Text that is kept, such as " x ", keeps its
            // spaces.
            if (! stack.empty() && ! isBlank (text))
            {
                if (! countItem())
                    return false;
                stack.back().children.emplace_back (juce::XmlElement::createTextElement (
                    juce::String::fromUTF8 (text.data(), (int) text.size())));
            }
            text.clear();
            return true;
        }

        // The declaration's name and identifiers are not looked at; any declaration ends the
        // parse.
        static void startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            self (userData).fail ("document type declarations are not accepted");
        }

        // Expat can report one run of text in several pieces, so they are gathered here until the
        // next tag.
        static void characterData (void* userData, const XML_Char* s, int length)
        {
            auto& b = self (userData);
            if (b.failure == nullptr && length > 0)
                b.text.append (s, (size_t) length);
        }

        static void startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            // Text gathered before this tag belongs to the parent, so it is flushed before the new
            // element is opened.
            auto& b = self (userData);
            if (b.failure != nullptr || ! b.flushText())
                return;
            // stack.size() is the number of elements open around this one.
            if ((int) b.stack.size() >= b.limits.maxDepth)
            {
                b.fail ("elements nested too deeply");
                return;
            }
            if (! b.countItem())
                return;

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            int count = 0;
            // Expat passes name and value pairs, ending with a null name.
            for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
            {
                if (++count > b.limits.maxMembers)
                {
                    b.fail ("too many attributes in one element");
                    return;
                }
                // The attribute is counted before its name is looked up. Either step can fail, and
                // the unfinished element is then freed on return.
                const auto* name = b.countItem() ? b.nameOf (a[0]) : nullptr;
                if (name == nullptr)
                    return;
                // expat has already refused repeated names, so each one is new to the element
                element->setAttribute (*name, juce::String::fromUTF8 (a[1]));
            }
            b.stack.push_back ({ std::move (element), {} });
        }

        // The identifier of an attribute name, made once per document (a juce::Identifier is
        // looked up in JUCE's global pool); null when the document has too many names.
        const juce::Identifier* nameOf (const char* name)
        {
            // References into an unordered_map stay valid when it grows, so the returned pointer
            // can be used after later insertions.
            std::string key (name);
            if (auto found = names.find (key); found != names.end())
                return &found->second;
            if ((int) names.size() >= limits.maxNames)
            {
                fail ("too many different attribute names");
                return nullptr;
            }
            return &names.emplace (std::move (key), juce::Identifier (juce::String::fromUTF8 (name))).first->second;
        }

        // When a failure is set, or there is no open element, nothing is built, and the parse
        // result then comes from failure.
        static void endElement (void* userData, const XML_Char*)
        {
            auto& b = self (userData);
            if (b.failure != nullptr || b.stack.empty() || ! b.flushText())
                return;

            // The frame is moved out before the pop so its element outlives the vector entry.
            auto frame = std::move (b.stack.back());
            b.stack.pop_back();
            // appending walks a child list to its end; prepending from the back keeps this linear
            for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it)
                frame.element->prependChildElement (it->release());

            // Closing the outermost element makes it the document's root.
            if (b.stack.empty())
                b.root = std::move (frame.element);
            else
                b.stack.back().children.push_back (std::move (frame.element));
        }
    };

    // Writes the reason only when the caller asked for one, and always returns null.
    std::unique_ptr<juce::XmlElement> refuse (juce::String* error, const juce::String& reason)
    {
        if (error != nullptr)
            *error = reason;
        return nullptr;
    }
}

//==============================================================================
Limits Limits::forOwnFile (size_t maxBytes, int maxDepth)
{
    // Only size, depth and item count are set here. maxItems is unbounded, and maxMembers and
    // maxNames keep the defaults of Limits.
    Limits limits;
    limits.maxBytes = maxBytes;
    limits.maxDepth = maxDepth;
    limits.maxItems = std::numeric_limits<size_t>::max();
    return limits;
}

// A null pointer counts as empty text, and so as valid.
bool isValidUtf8 (const void* data, size_t numBytes)
{
    return data == nullptr || firstInvalidUtf8 (static_cast<const uint8*> (data), numBytes) == numBytes;
}

juce::String parseJson (const void* data, size_t numBytes, juce::var& result, Limits limits)
{
    // result is cleared first, so every refusal leaves it void.
    result = juce::var();
    Input input;
    if (auto problem = checkInput (data, numBytes, limits, input); problem.isNotEmpty())
        return problem;
    juce::var parsed;
    // A new reader per call, so its name cache and item count last for one document.
    auto problem = JsonReader (input, limits).read (parsed);
    if (problem.isEmpty())
        result = parsed;
    return problem;
}

juce::String parseJson (const juce::String& text, juce::var& result, Limits limits)
{
    // The length runs to the first zero byte.
    const char* bytes = text.toRawUTF8();
    return parseJson (bytes, std::strlen (bytes), result, limits);
}

juce::String readJsonFile (const juce::File& file, juce::var& result, Limits limits, int* readError)
{
    // result is cleared first, so a file that cannot be loaded leaves it void as well.
    result = juce::var();
    juce::MemoryBlock bytes;
    if (auto problem = loadFile (file, limits.maxBytes, bytes, readError); problem.isNotEmpty())
        return problem;
    return parseJson (bytes.getData(), bytes.getSize(), result, limits);
}

std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes, juce::String* error, Limits limits)
{
    Input input;
    if (auto problem = checkInput (data, numBytes, limits, input); problem.isNotEmpty())
        return refuse (error, problem);

    juce::String problem;
    auto xml = XmlBuilder (limits).parse (input, problem);
    if (xml == nullptr)
        return refuse (error, problem);
    return xml;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error, Limits limits)
{
    const char* bytes = text.toRawUTF8();
    return parseXml (bytes, std::strlen (bytes), error, limits);
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, juce::String* error, Limits limits)
{
    juce::MemoryBlock bytes;
    if (auto problem = loadFile (file, limits.maxBytes, bytes); problem.isNotEmpty())
        return refuse (error, problem);
    return parseXml (bytes.getData(), bytes.getSize(), error, limits);
}

std::unique_ptr<juce::XmlElement> parseBinaryXml (const void* data, int sizeInBytes, juce::String* error, Limits limits)
{
    // The first four bytes, read little-endian, must equal this value.
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int headerSize = 8;   // the magic number and the length
    // A buffer of the header alone is refused, since at least the text's terminating zero must
    // follow it.
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
        return refuse (error, "not a saved state");

    // read as the framework reads it: a signed length, so a huge one is no length at all
    const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // A length that is zero or negative when read as int32 is refused here.
    if (declared <= 0)
        return refuse (error, "a saved state without text");

    // the text and its terminating zero, no further than the data goes
    const auto span = (size_t) std::min ((juce::int64) sizeInBytes - headerSize, (juce::int64) declared + 1);
    const auto* text = static_cast<const char*> (data) + headerSize;
    // With 20 bytes and a declared length of 100, span is min(12, 101) = 12, and text[11] must be
    // zero. With a declared length of 5, span is 6, text[5] must be zero, and 5 bytes are parsed.
    if (text[span - 1] != 0)
        return refuse (error, "a saved state cut short");

    // a zero inside the text is refused by the XML reader
    return parseXml (text, span - 1, error, limits);
}

//==============================================================================
namespace
{
    // C0 controls, DEL and the C1 controls. This includes tab, line feed and carriage return.
    bool isControlCharacter (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    // The code point of a well-formed UTF-8 sequence of the given length.
    juce::uint32 codePointAt (const uint8* s, size_t length)
    {
        // The payload bits of the lead byte for each length. For "é" (C3 A9): 0xC3 & 0x1f = 3, and
        // (3 << 6) | 0x29 = 0xe9.
        static constexpr uint8 leadBits[] = { 0, 0x7f, 0x1f, 0x0f, 0x07 };
        juce::uint32 c = s[0] & leadBits[length];
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (s[k] & 0x3fu);
        return c;
    }

    // Characters a shown text goes without: the controls, and the invisible controls of
    // bidirectional text, by which a name could show its letters in another order than they
    // have ("\u202Eexe.evil" shows as "live.exe"): the embeddings and overrides
    // (U+202A..U+202E), the isolates (U+2066..U+2069) and the direction marks (U+200E, U+200F,
    // U+061C), which turn the direction of the text around them as well.
    bool isHiddenFromShownText (juce::uint32 c)
    {
        return isControlCharacter ((juce::juce_wchar) c)
            || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x2066 && c <= 0x2069)
            || c == 0x200e || c == 0x200f || c == 0x061c;
    }

    // Space and bytes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
    bool isBlank (char c)
    {
        return c == ' ' || (c >= 9 && c <= 13);
    }

    bool isDecimalDigit (char c)
    {
        return c >= '0' && c <= '9';
    }

    // The decimal number at s (n bytes, no white space before it): its length, or 0 when there
    // is none. Syntax: an optional sign, digits with at most one point (at least one digit), an
    // optional exponent (e or E, an optional sign, at least one digit).
    size_t decimalNumberLength (const char* s, size_t n)
    {
        // ".5", "5." and "+3" are read, and "e5" gives 0. An exponent without digits is left out
        // of the length, so "12e+x" gives 2.
        size_t i = 0;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t digits = 0;
        while (i < n && isDecimalDigit (s[i]))
            ++i, ++digits;
        if (i < n && s[i] == '.')
        {
            ++i;
            while (i < n && isDecimalDigit (s[i]))
                ++i, ++digits;
        }
        if (digits == 0)
            return 0;

        if (i < n && (s[i] == 'e' || s[i] == 'E'))
        {
            size_t e = i + 1;
            if (e < n && (s[e] == '+' || s[e] == '-'))
                ++e;
            if (e < n && isDecimalDigit (s[e]))
            {
                while (e < n && isDecimalDigit (s[e]))
                    ++e;
                i = e;
            }
        }
        return i;
    }

    // The number of decimalNumberLength at s, from a copy of just its characters (so that the
    // C library never sees more than the syntax above): plus or minus infinity when it is
    // beyond a double's range, 0 (or a denormal) when it is too small to be told from one.
    double convertNumber (const char* s, size_t length)
    {
        // As in JSON, the C locale fixes '.' as the decimal point. The copy is exactly the token,
        // with a terminating zero.
        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
        const std::string token (s, length);
        return strtod_l (token.c_str(), nullptr, cLocale);
    }
}

// Keeps each well-formed character that is not hidden, and puts one U+FFFD for each byte that
// starts no character. With keepLineBreaks, "a\r\nb" becomes "a\nb". Without it, the breaks are
// controls and are dropped, giving "ab". Tabs are always dropped.
juce::String plainText (const juce::String& text, bool keepLineBreaks)
{
    // From the bytes: a text may hold bytes that are not UTF-8 (a name restored from its exact
    // bytes), which the framework's character functions misread and step past the end of.
    const char* raw = text.toRawUTF8();
    const auto* s = reinterpret_cast<const uint8*> (raw);
    const auto n = std::strlen (raw);
    std::string plain;
    plain.reserve (n);
    for (size_t i = 0; i < n;)
    {
        // The same rule as in firstInvalidUtf8: a length of 0 marks a byte that starts no
        // character.
        const auto length = platform::utf8SequenceLength (s + i, n - i);
        if (length == 0)
        {
            plain.append ("\xef\xbf\xbd");   // U+FFFD for a byte that starts no character
            ++i;
            continue;
        }

        // Line breaks are handled before the hidden-character test, because they are controls and
        // would otherwise be dropped.
        if (length == 1 && keepLineBreaks && (s[i] == '\r' || s[i] == '\n'))
        {
            // a carriage return, alone or before a line feed, and a line feed: one line feed
            if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')
                ++i;
            plain.push_back ('\n');
        }
        else if (! isHiddenFromShownText (codePointAt (s + i, length)))
        {
            plain.append (raw + i, length);
        }
        i += length;
    }
    return juce::String::fromUTF8 (plain.data(), (int) plain.size());
}

// Leading and trailing blanks are allowed, but the rest must be exactly one number. " 2.5 " reads
// 2.5, while "2.5x" and "1e999" (infinite) give false. On false, value is left as it was.
bool readNumber (const juce::String& text, double& value)
{
    const char* s = text.toRawUTF8();
    const size_t n = std::strlen (s);
    size_t start = 0, end = n;
    while (start < end && isBlank (s[start]))
        ++start;
    while (end > start && isBlank (s[end - 1]))
        --end;

    const auto length = decimalNumberLength (s + start, end - start);
    // The number must reach the trimmed end, so text after it refuses the whole.
    if (length == 0 || start + length != end)
        return false;
    const auto read = convertNumber (s + start, length);
    if (! std::isfinite (read))
        return false;
    value = read;
    return true;
}

// Reads the number at the start and ignores what follows. "3.5kg" gives 3.5 and "kg" gives 0. An
// out-of-range number such as "1e999" gives infinity, as convertNumber returns it.
double leadingNumber (const juce::String& text)
{
    const char* s = text.toRawUTF8();
    const size_t n = std::strlen (s);
    size_t start = 0;
    while (start < n && isBlank (s[start]))
        ++start;

    const auto length = decimalNumberLength (s + start, n - start);
    return length == 0 ? 0.0 : convertNumber (s + start, length);
}

// Only '-' is taken as a sign, so "+5" gives 0. Digits stop at the first other character, so
// "12.9" gives 12.
juce::int64 leadingInteger (const juce::String& text)
{
    const char* s = text.toRawUTF8();
    while (isBlank (*s))
        ++s;
    const bool negative = *s == '-';
    if (negative)
        ++s;

    constexpr auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max();
    // The magnitude sticks at 2^63 once it reaches it. Checking it against (limit + 1) / 10 keeps
    // magnitude * 10 + digit within uint64.
    juce::uint64 magnitude = 0;
    for (; isDecimalDigit (*s); ++s)
        magnitude = magnitude > (limit + 1) / 10 ? limit + 1 : juce::jmin (limit + 1, magnitude * 10 + (juce::uint64) (*s - '0'));

    // Saturates: a magnitude of 2^63 or more gives the int64 minimum when negative, and the
    // maximum when positive.
    if (negative)
        return magnitude > limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
    return (juce::int64) juce::jmin (magnitude, limit);
}

// A string goes through leadingNumber, so "12 dB" gives 12. Other types use the var's own
// conversion.
double numberOf (const juce::var& value)
{
    if (value.isString())
        return leadingNumber (value.toString());
    return (double) value;
}

// A string goes through leadingInteger. A double goes through saturatedInteger, because converting
// an out-of-range double straight to an integer is undefined in C++.
juce::int64 integerOf (const juce::var& value)
{
    if (value.isString())
        return leadingInteger (value.toString());
    if (value.isDouble())
        return saturatedInteger ((double) value);   // saturated, as the text is
    return (juce::int64) value;
}

// The bounds are 2^63, the first double above the int64 maximum. Other values truncate toward
// zero, so -2.7 gives -2. NaN gives 0.
juce::int64 saturatedInteger (double d) noexcept
{
    if (std::isnan (d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<juce::int64>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<juce::int64>::min();
    return (juce::int64) d;
}

bool switchOf (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;
    // The text is trimmed first. "2" and " yes " are on. "0", "on" and "0.5" are off, since
    // leadingInteger reads 0 from "0.5".
    const auto text = value.toString().trim();
    return leadingInteger (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
}
}
