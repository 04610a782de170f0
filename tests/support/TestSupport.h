#pragma once
// Small helpers shared by the tests.
#include <juce_events/juce_events.h>

#include <functional>
#include <string>

namespace vzdtest
{
    // True in a build with AddressSanitizer, whose shadow memory no address-space cap leaves
    // room for: tests that cap the address space skip themselves there.
   #if defined (__SANITIZE_ADDRESS__)
    constexpr bool underAddressSanitizer = true;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer)
    constexpr bool underAddressSanitizer = true;
    #else
    constexpr bool underAddressSanitizer = false;
    #endif
   #else
    constexpr bool underAddressSanitizer = false;
   #endif

    // The temporary folder that stands in for HOME during this test process.
    std::string& privateHome();

    // Folder where tests leave files for a person to look at (screenshots, galleries).
    juce::File artifactDir();

    // Runs the JUCE message loop until pred() is true or timeoutMs pass; returns pred().
    bool runMessageLoopUntil (const std::function<bool()>& pred, int timeoutMs);

    // Runs the JUCE message loop for about ms milliseconds.
    void pumpMessages (int ms);

    // A fresh, empty temporary folder, deleted with all it holds when the object goes (whatever
    // bytes the names in it hold).
    struct TempDir
    {
        TempDir();
        ~TempDir();
        juce::File dir;
        juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }
    };

    // Called once before JUCE shuts down at the end of the run.
    void addShutdownHook (std::function<void()> fn);
    void shutdownHooks();
}
