// The crash list: any file is read without going past its end, and any list of identifiers
// (any bytes but NUL) is written and read back byte for byte.
#include "host/CrashListEntry.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    juce::File scratchFile()
    {
        static const auto file = juce::File::createTempFile ("crashlist");
        return file;
    }

    std::string bytesOf (const juce::String& s) { return s.toRawUTF8(); }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = scratchFile();

    // as a file someone left there
    file.replaceWithData (data, size);
    readCrashList (file);

    // as identifiers: the input split at its NUL bytes
    juce::StringArray lines;
    std::vector<std::string> expected;
    std::string current;
    const auto flush = [&]
    {
        const bool blank = current.find_first_not_of (" \t\n\v\f\r") == std::string::npos;
        if (! blank)
        {
            lines.add (juce::String (juce::CharPointer_UTF8 (current.data()), juce::CharPointer_UTF8 (current.data() + current.size())));
            expected.push_back (current);
        }
        current.clear();
    };
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            flush();
        else
            current.push_back ((char) data[i]);
    }
    flush();

    writeCrashList (file, lines);
    const auto back = readCrashList (file);
    if ((size_t) back.size() != expected.size())
        std::abort();
    for (size_t i = 0; i < expected.size(); ++i)
        if (bytesOf (back[(int) i]) != expected[i])
            std::abort();
    file.deleteFile();
    return 0;
}
