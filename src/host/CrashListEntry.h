#pragma once
#include <juce_core/juce_core.h>

// The crash list "plugins-crashed.txt": the identifiers of the plug-in files being scanned
// inside this process right now. UTF-16LE with a byte-order mark, CR LF between lines, no
// line end after the last one; the file exists only while it holds a line. Identifiers are
// kept byte for byte, also paths that are not UTF-8.

// The file's lines without empty ones; an absent file gives an empty list.
juce::StringArray readCrashList (const juce::File& crashList);

// Replaces the file with the lines (through a temporary file beside it); an empty list
// deletes it. Write failures leave the file as it was. True when the file holds the lines (or,
// for none, is gone).
bool writeCrashList (const juce::File& crashList, const juce::StringArray& lines);

// Marks one identifier in the crash list for the lifetime of the object. If the process dies
// meanwhile, the identifier stays and is blacklisted at the next start.
class CrashListEntry
{
public:
    CrashListEntry (const juce::File& crashList, const juce::String& identifier);
    ~CrashListEntry();

    // Whether the list holds the identifier now: false when it could not be written (a folder at
    // its name, a full disk), so that a crash from here on would not be remembered.
    bool isMarked() const noexcept { return marked; }

private:
    juce::File file;
    juce::String identifier;
    bool marked = false;

    JUCE_DECLARE_NON_COPYABLE (CrashListEntry)
};
