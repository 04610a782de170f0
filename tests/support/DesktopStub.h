#pragma once
// A stand-in for the desktop's "xdg-open": a small script, first on PATH while the object lives,
// that logs every call (its arguments, where its standard streams point, its process, parent and
// session, the signals it ignores, and whether descriptor 57 of the caller leaked into it) and
// opens nothing. It ends with the given exit status (3 is "xdg-open"'s "no method available": no
// program for the text), at once, or once release() is called when it is held (a handler whose
// browser takes its time, or one that hangs); a held one ends with the object at the latest.
#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vzdtest
{
    struct DesktopStub
    {
        struct Call
        {
            juce::StringArray args;
            juce::String stdIn, stdOut, stdErr;
            int pid = 0, parent = 0, session = 0;
            bool leakedDescriptor = false;
            // The signals it started with ignored: bit n - 1 for signal n.
            juce::uint64 ignoredSignals = 0;
        };

        // Installs the script and puts its folder first on this process's PATH.
        explicit DesktopStub (int exitStatus = 0, bool held = false);
        // Puts PATH back as it was.
        ~DesktopStub();

        // The calls logged so far, oldest first.
        std::vector<Call> calls() const;
        // Waits (pumping messages when there is a message thread) until at least n calls are logged.
        bool waitForCalls (size_t n, int timeoutMs) const;

        // Lets the held handlers end.
        void release() const;

        // Waits as above until the process of every call logged so far is gone: ended and
        // collected, so neither running nor left as a zombie.
        bool waitUntilAllEnded (int timeoutMs) const;

        // True while the process is there (running, or ended and not yet collected).
        static bool processExists (int pid);

        // The folder to put first on PATH of a child process.
        juce::File folder() const { return dir.getChildFile ("bin"); }

        // Waits, pumping messages when there is a message thread, until enough() holds.
        static bool waitFor (const std::function<bool()>& enough, int timeoutMs);

        juce::File dir;
        juce::File log;
        juce::String previousPath;
        bool hadPath = false;
    };
}
