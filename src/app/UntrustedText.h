#pragma once
#include <juce_core/juce_core.h>

#include <memory>

// The one way into the program for JSON and XML that comes from outside it: files on disk
// ("project.json" and its chain texts, the settings file, "plugins.xml"), a scan child's reply,
// the store catalogue, the faceplate layout and the update feed. Every reader of such text goes
// through here instead of calling juce::JSON or juce::XmlDocument directly.
namespace untrusted
{
    struct Limits
    {
        size_t maxBytes = 64u << 20;   // larger input is refused unread
        int maxDepth = 64;              // nesting of arrays/objects or of elements
    };

    // JSON. Fills result and returns an empty string on success; otherwise a short reason in
    // plain words (for the reader's own error text) and result is left void.
    juce::String parseJson (const void* data, size_t numBytes, juce::var& result, Limits limits = {});
    juce::String parseJson (const juce::String& text, juce::var& result, Limits limits = {});
    juce::String readJsonFile (const juce::File& file, juce::var& result, Limits limits = {});

    // XML. The document's root element, or null with the reason in *error when given.
    std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes,
                                                juce::String* error = nullptr, Limits limits = {});
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text,
                                                juce::String* error = nullptr, Limits limits = {});
    std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file,
                                                   juce::String* error = nullptr, Limits limits = {});
}
