#pragma once
// A stand-in installer for the update tests: a shell script that writes what it runs from and
// its arguments to a marker file (all at once, so a reader never sees half of it). It is started
// through an open descriptor, so the script reaches the file it runs from as "$0": it writes that
// file's SHA-256 digest ("digest") and its device and inode ("file"), then "mark=checked".
//
// A pausing one stops after its first lines until the test lets it go, with the rest of it
// (the report) far beyond what a shell reads ahead, so that the shell reads the report only
// once it is let go: from the file it runs from as that file is then.
#include "support/TestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

namespace vzdtest
{
    struct InstallerScript
    {
        TempDir dir;
        juce::File marker = dir / "installer-ran.txt";
        juce::File started = dir / "installer-started";
        juce::File go = dir / "installer-go";
        juce::String text;

        explicit InstallerScript (bool pausing = false)
        {
            const auto m = marker.getFullPathName();
            text = "#!/bin/sh\n";
            if (pausing)
            {
                // Waits while the test runs, and ends with it (its folder gone) if never let go.
                const auto s = started.getFullPathName(), g = go.getFullPathName();
                text << ": > '" << s << "'\n"
                     << "while [ ! -e '" << g << "' ] && [ -e '" << s << "' ]; do sleep 0.01; done\n"
                     << juce::String::repeatedString (juce::String::repeatedString ("#", 63) + "\n", 2048);
            }
            text << "{ printf 'digest=%s\\n' \"$(sha256sum \"$0\" | cut -c1-64)\"\n"
                    "  printf 'file=%s\\n' \"$(stat -L -c %d:%i \"$0\")\"\n"
                    "  printf 'mark=checked\\n'\n"
                    "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > '" + m + ".part'\n"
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

        bool waitUntilStarted (int timeoutMs = 20000) const
        {
            return runMessageLoopUntil ([this] { return started.existsAsFile(); }, timeoutMs);
        }

        void letGo() const { go.create(); }

        juce::StringArray lines() const { return juce::StringArray::fromLines (marker.loadFileAsString().trimEnd()); }

        juce::StringArray values (const juce::String& key) const
        {
            juce::StringArray result;
            for (const auto& l : lines())
                if (l.startsWith (key + "="))
                    result.add (l.fromFirstOccurrenceOf ("=", false, false));
            return result;
        }

        // The digest of the file it ran from, that file's "device:inode", its mark.
        juce::String digest() const { return values ("digest")[0]; }
        juce::String ranFrom() const { return values ("file")[0]; }
        juce::String mark() const { return values ("mark")[0]; }
        juce::StringArray arguments() const { return values ("arg"); }
    };
}
