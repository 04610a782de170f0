// The JSON reader of outside text. Whatever it accepts, the program's own writer must be able
// to write out, and from then on writing and reading must give the same text again.
#include "app/services/UntrustedText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var parsed;
    if (untrusted::parseJson (data, size, parsed).isNotEmpty())
        return 0;

    // the first write may round a number; after it the text must be stable
    const auto written = juce::JSON::toString (parsed, false, 15);
    juce::var again, third;
    if (untrusted::parseJson (written, again).isNotEmpty())
        std::abort();
    const auto rewritten = juce::JSON::toString (again, false, 15);
    if (untrusted::parseJson (rewritten, third).isNotEmpty() || juce::JSON::toString (third, false, 15) != rewritten)
        std::abort();
    return 0;
}
