#pragma once
#include <juce_core/juce_core.h>

#include <memory>

// The one way into the program for JSON and XML that comes from outside it: files on disk
// ("project.json" and its chain texts, the settings file, "plugins.xml"), a scan child's reply,
// the store catalogue, the faceplate layout and the update feed. Every reader of such text goes
// through here instead of calling juce::JSON or juce::XmlDocument directly.
//
// Both readers take their input as UTF-8 (a leading byte-order mark is skipped) and refuse,
// with a reason, anything that is not: malformed UTF-8, text past the size limit, nesting past
// the depth limit, incomplete references, a document type declaration (no entities can be
// defined), or trailing text after the document. Neither reader recurses per nesting level, so
// no input can exhaust the stack; the limits bound the memory and time a document can cost.
namespace untrusted
{
    struct Limits
    {
        size_t maxBytes = 64u << 20;   // larger input is refused unread
        int maxDepth = 64;              // nesting of arrays/objects or of elements
        size_t maxItems = 1u << 20;     // values, elements, text runs and attributes in all
        int maxMembers = 1024;          // members of one object, attributes of one element
        int maxNames = 4096;            // distinct member or attribute names in one document

        // For the files the program keeps for itself in the user's application-data folder (the
        // settings file, "audio-device.xml", "plugins.xml"): a file the program wrote must read
        // back, so the count such a file can exceed within its size is lifted: values, elements,
        // texts and attributes in all (the list of plug-ins grows with the user's collection).
        // The members of one object (attributes of one element) and the distinct names stay
        // limited as above: in these files the program writes a fixed set of names, and both
        // cost time with the square of their number (in JUCE's property sets and global name
        // pool). "project.json" is read with the limits above: a project may come from another
        // computer, and none the program writes comes near them.
        static Limits forOwnFile (size_t maxBytes = 64u << 20, int maxDepth = 64);
    };

    // JSON. Fills result and returns an empty string on success; otherwise a short reason in
    // plain words (for the reader's own error text) and result is left void.
    // The result is what juce::JSON::parse gives for the same valid text: the root is an object
    // (a juce::DynamicObject, members in document order, a repeated name keeping its first place
    // and its last value) or an array; whole numbers are int when their magnitude is below 2^31,
    // int64 when they fit 64 bits, else double; other numbers double; null is a void var.
    juce::String parseJson (const void* data, size_t numBytes, juce::var& result, Limits limits = {});
    juce::String parseJson (const juce::String& text, juce::var& result, Limits limits = {});
    // The same for the whole of a regular file (never a device or a pipe). readError, when given,
    // receives the system's error when a read of the file failed (a failing disk, a dropped
    // mount: the file need not be damaged), else 0.
    juce::String readJsonFile (const juce::File& file, juce::var& result, Limits limits = {}, int* readError = nullptr);

    // XML. The document's root element, or null with the reason in *error when given.
    // Text between elements that is only white space is dropped, as juce::XmlDocument does;
    // comments and processing instructions are skipped.
    std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes,
                                                juce::String* error = nullptr, Limits limits = {});
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text,
                                                juce::String* error = nullptr, Limits limits = {});
    std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file,
                                                   juce::String* error = nullptr, Limits limits = {});

    // The XML of a saved state in the framework's binary wrapper (what
    // juce::AudioProcessor::copyXmlToBinary writes: a magic number and the text's length, both
    // 32-bit little-endian, then the UTF-8 text and a terminating zero), read as parseXml reads
    // text and without trusting the length: null, with the reason in *error when given, for a
    // wrong magic number, a length that is not above zero, a text that does not end in its zero
    // within the data (cut short, or a length that stops short of the zero), or XML parseXml
    // refuses. A length that claims more than there is reads the text up to the data's final zero.
    std::unique_ptr<juce::XmlElement> parseBinaryXml (const void* data, int sizeInBytes,
                                                      juce::String* error = nullptr, Limits limits = {});

    // True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
    // U+10FFFF).
    bool isValidUtf8 (const void* data, size_t numBytes);

    //==============================================================================
    // Fields of outside text. Each reader takes its texts and numbers through these, once, where
    // it reads them.

    // A text field for showing (a name, a card's text, a release note): its control characters
    // (U+0000..U+001F, U+007F..U+009F) are dropped, since the framework's text layout reads past
    // its buffers on some of them (U+001C..U+001E end a paragraph in the middle of a line), and
    // so are the invisible controls of bidirectional text (U+202A..U+202E, U+2066..U+2069 and
    // the marks U+200E, U+200F, U+061C), by which a text shows its letters in another order; and
    // each byte that starts no well-formed UTF-8 character becomes U+FFFD (the framework's
    // character functions step past the end of such text), so the result is always UTF-8. With
    // keepLineBreaks a field may hold line breaks: a line feed stays, and a carriage return,
    // alone or before a line feed, becomes one line feed.
    juce::String plainText (const juce::String& text, bool keepLineBreaks = false);

    // A number stored as text (a parameter value in a saved state), read without the framework's
    // number reader, which overflows on long exponents: optional white space, an optional sign,
    // decimal digits with at most one point, an optional exponent, then only white space. False,
    // with value left as it was, for any other text and for a value beyond the range of a double
    // (nothing that reads as infinite or as not a number is taken).
    bool readNumber (const juce::String& text, double& value);

    // The number at the start of a text, as the framework's conversion of text to a number
    // means it (what follows the number is ignored; 0 when the text does not start with one),
    // read with readNumber's syntax: plus or minus infinity for a value beyond a double's range.
    double leadingNumber (const juce::String& text);

    // The whole number at the start of a text, as the framework's conversion of text to an
    // integer means it (white space, an optional minus, decimal digits; 0 when there are none),
    // saturated at the 64-bit range instead of overflowing.
    juce::int64 leadingInteger (const juce::String& text);

    // A value of outside JSON or XML as a number, a whole number or a switch, the way juce::var
    // converts it, with text read by leadingNumber and leadingInteger (a switch is on when the
    // text's whole number is not 0, or the text is "true" or "yes" in any case).
    double numberOf (const juce::var& value);
    juce::int64 integerOf (const juce::var& value);

    // A number as a 64-bit integer: truncated toward zero, saturated at the 64-bit range instead
    // of overflowing (2^63 and above give the largest value, -2^63 and below the smallest), and
    // 0 for NaN.
    juce::int64 saturatedInteger (double value) noexcept;
    bool switchOf (const juce::var& value);
}
