#pragma once
// A stand-in for the desktop's "xdg-open": a small script, first on PATH while the object lives,
// that logs every call (its arguments, where its standard streams point, its parent, and whether
// descriptor 57 of the caller leaked into it) and opens nothing.
#include <juce_core/juce_core.h>

#include <vector>

namespace vzdtest
{
    struct DesktopStub
    {
        struct Call
        {
            juce::StringArray args;
            juce::String stdIn, stdOut, stdErr;
            int parent = 0;
            bool leakedDescriptor = false;
        };

        // Installs the script and puts its folder first on this process's PATH.
        DesktopStub();
        // Puts PATH back as it was.
        ~DesktopStub();

        // The calls logged so far, oldest first.
        std::vector<Call> calls() const;
        // Waits (pumping messages when there is a message thread) until at least n calls are logged.
        bool waitForCalls (size_t n, int timeoutMs) const;

        // The folder to put first on PATH of a child process.
        juce::File folder() const { return dir.getChildFile ("bin"); }

        juce::File dir;
        juce::File log;
        juce::String previousPath;
        bool hadPath = false;
    };
}
