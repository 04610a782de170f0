#pragma once
// A stand-in installer for the update tests: a shell script that writes the file it was started
// from and its arguments to a marker file (all at once, so a reader never sees half of it). The
// file is started through its open descriptor, so the script names it by resolving "$0".
#include "support/TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

namespace vzdtest
{
    struct InstallerScript
    {
        TempDir dir;
        juce::File marker = dir / "installer-ran.txt";
        juce::String text;

        InstallerScript()
        {
            const auto m = marker.getFullPathName();
            text = "#!/bin/sh\n"
                   "{ printf 'program=%s\\n' \"$(readlink -f \"$0\")\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > '" + m + ".part'\n"
                   "mv '" + m + ".part' '" + m + "'\n";
        }

        juce::int64 size() const { return (juce::int64) text.getNumBytesAsUTF8(); }

        juce::String sha256() const
        {
            return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString().toLowerCase();
        }

        bool waitForRun (int timeoutMs = 20000) const
        {
            return runMessageLoopUntil ([this] { return marker.existsAsFile(); }, timeoutMs);
        }

        juce::StringArray lines() const { return juce::StringArray::fromLines (marker.loadFileAsString().trimEnd()); }

        juce::String program() const
        {
            for (const auto& l : lines())
                if (l.startsWith ("program="))
                    return l.fromFirstOccurrenceOf ("=", false, false);
            return {};
        }

        juce::StringArray arguments() const
        {
            juce::StringArray args;
            for (const auto& l : lines())
                if (l.startsWith ("arg="))
                    args.add (l.fromFirstOccurrenceOf ("=", false, false));
            return args;
        }
    };
}
