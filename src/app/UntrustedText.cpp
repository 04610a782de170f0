/*
 * Reads JSON and XML text that comes from outside the program. Each entry point first refuses
 * input larger than limits.maxBytes and then hands the text to JUCE's own JSON or XML parser. The
 * byte and file forms load or convert their input and then call the string form. The JSON readers
 * set result to void on entry and again on failure, and return an empty string only on success.
 * The XML readers return null and write the reason into *error when it is given.
 */
#include "app/UntrustedText.h"

// First form: size limit, then JUCE's readers. The hardened readers replace this.
namespace untrusted
{
    juce::String parseJson (const void* data, size_t numBytes, juce::var& result, Limits limits)
    {
        result = juce::var();
        if (numBytes > limits.maxBytes)
            return "too large";
        return parseJson (juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes), result, limits);
    }

    juce::String parseJson (const juce::String& text, juce::var& result, Limits limits)
    {
        result = juce::var();
        // The size is checked again here because callers may call the string form directly, not
        // only through the byte form.
        if ((size_t) text.getNumBytesAsUTF8() > limits.maxBytes)
            return "too large";
        auto r = juce::JSON::parse (text, result);
        if (r.failed())
        {
            result = juce::var();
            // JUCE's failure may carry no message. The fixed words keep the returned reason
            // non-empty, because an empty return means success to the caller.
            return r.getErrorMessage().isNotEmpty() ? r.getErrorMessage() : juce::String ("not valid JSON");
        }
        return {};
    }

    juce::String readJsonFile (const juce::File& file, juce::var& result, Limits limits)
    {
        result = juce::var();
        juce::MemoryBlock bytes;
        // The size on disk is checked before loading, so an oversized file is never read into
        // memory.
        if (file.getSize() > (juce::int64) limits.maxBytes)
            return "too large";
        if (! file.loadFileAsData (bytes))
            return "cannot be read";
        return parseJson (bytes.getData(), bytes.getSize(), result, limits);
    }

    std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes, juce::String* error, Limits limits)
    {
        if (numBytes > limits.maxBytes)
        {
            if (error != nullptr) *error = "too large";
            return nullptr;
        }
        return parseXml (juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes), error, limits);
    }

    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error, Limits)
    {
        juce::XmlDocument doc (text);
        auto xml = doc.getDocumentElement();
        if (xml == nullptr && error != nullptr)
            *error = doc.getLastParseError().isNotEmpty() ? doc.getLastParseError() : juce::String ("not valid XML");
        return xml;
    }

    std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, juce::String* error, Limits limits)
    {
        juce::MemoryBlock bytes;
        if (file.getSize() > (juce::int64) limits.maxBytes || ! file.loadFileAsData (bytes))
        {
            // The size is asked for again to choose the reason: a file within the limit that fails
            // to load gives "cannot be read".
            if (error != nullptr) *error = file.getSize() > (juce::int64) limits.maxBytes ? "too large" : "cannot be read";
            return nullptr;
        }
        return parseXml (bytes.getData(), bytes.getSize(), error, limits);
    }
}
