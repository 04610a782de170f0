// The XML reader of outside text (expat building juce::XmlElement trees). Whatever it accepts,
// JUCE's writer must write out as text that it reads back, and from then on writing and reading
// must give the same text again (the first round may turn a carriage return in a text into a
// line feed, as any XML reader does).
#include "app/services/UntrustedText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto xml = untrusted::parseXml (data, size);
    if (xml == nullptr)
        return 0;

    auto again = untrusted::parseXml (xml->toString());
    if (again == nullptr)
        std::abort();
    const auto rewritten = again->toString();
    auto third = untrusted::parseXml (rewritten);
    if (third == nullptr || third->toString() != rewritten)
        std::abort();
    return 0;
}
