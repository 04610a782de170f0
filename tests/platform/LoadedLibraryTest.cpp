// A library that does not load keeps the loader's reason, which names the file (or a library the
// file needs, as the plug-in's maker wrote it): bytes that need not be UTF-8. The reason is text
// all the same, each byte that starts no UTF-8 character standing as U+FFFD.
#include "platform/LoadedLibrary.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST (LoadedLibrary, TheReasonANamedLibraryDidNotLoadIsText)
{
    struct Case { const char* what; std::string name; };
    const Case cases[] = {
        { "UTF-8", "Caf\xc3\xa9.so" },
        { "Latin-1", "Caf\xe9 Delay.so" },
        { "Latin-1 before ASCII", "Stra\xdf" "e.so" },
        { "a lone continuation byte", "\x80" "Delay.so" },
        { "0xF0 before ASCII", "\xf0" + std::string (200, 'A') + ".so" },
        { "0xE0 before ASCII", "Voil\xe0" + std::string (67, 'A') + ".so" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = "/nonexistent-vzd/" + c.name;
        const platform::LoadedLibrary library (juce::File (juce::String (juce::CharPointer_UTF8 (path.data()),
                                                                         juce::CharPointer_UTF8 (path.data() + path.size()))));
        ASSERT_FALSE (library.isLoaded());
        const char* reason = library.getError().toRawUTF8();
        EXPECT_GT (std::strlen (reason), 0u);
        EXPECT_TRUE (platform::isWellFormedUtf8 (reason, std::strlen (reason))) << reason;
        EXPECT_NE (std::string (reason).find ("/nonexistent-vzd/"), std::string::npos) << reason;
    }
}
