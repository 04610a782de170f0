// What opening a project reads before anything changes: "project.json" and every chain text in
// it, as the opener checks them.
#include "app/services/UntrustedText.h"
#include "project/ProjectJson.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var document;
    if (untrusted::parseJson (data, size, document).isEmpty())
        findUnreadableChain (document, 10);
    return 0;
}
