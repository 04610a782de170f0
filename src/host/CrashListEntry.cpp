#include "host/CrashListEntry.h"

#include <mutex>

namespace
{
    // Guards every read-modify-write of the crash list in this process.
    std::mutex crashListMutex;

    void removeAll (juce::StringArray& lines, const juce::String& identifier)
    {
        for (int i = lines.size(); --i >= 0;)
            if (lines[i] == identifier)
                lines.remove (i);
    }
}

juce::StringArray readCrashList (const juce::File& crashList)
{
    juce::StringArray lines;
    if (! crashList.existsAsFile())
        return lines;

    juce::MemoryBlock data;
    crashList.loadFileAsData (data);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());

    if (data.getSize() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    {
        // UTF-16LE, surrogate pairs included.
        std::vector<juce::CharPointer_UTF16::CharType> units;
        for (size_t i = 2; i + 1 < data.getSize(); i += 2)
            units.push_back ((juce::CharPointer_UTF16::CharType) (bytes[i] | (bytes[i + 1] << 8)));
        units.push_back (0);
        lines.addLines (juce::String (juce::CharPointer_UTF16 (units.data())));
    }
    else
    {
        lines.addLines (crashList.loadFileAsString());
    }
    lines.removeEmptyStrings (true);
    return lines;
}

void writeCrashList (const juce::File& crashList, const juce::StringArray& lines)
{
    if (lines.isEmpty())
    {
        crashList.deleteFile();
        return;
    }

    juce::TemporaryFile temp (crashList, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return;

        // UTF-16LE with a byte-order mark; lines joined by CR LF. Characters beyond the
        // basic plane are written as surrogate pairs so that any path survives.
        const auto text = lines.joinIntoString ("\r\n");
        bool ok = out.write ("\xff\xfe", 2);
        for (auto p = text.getCharPointer(); ok && ! p.isEmpty(); ++p)
        {
            juce::CharPointer_UTF16::CharType units[2];
            juce::CharPointer_UTF16 dest (units);
            dest.write (*p);
            for (auto* u = units; u != dest.getAddress(); ++u)
                ok = ok && out.writeShort ((short) *u);
        }
        if (! ok)
            return;

        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}

CrashListEntry::CrashListEntry (const juce::File& crashList, const juce::String& id)
    : file (crashList), identifier (id)
{
    if (file.getFullPathName().isEmpty())
        return;

    const std::lock_guard<std::mutex> lock (crashListMutex);
    auto lines = readCrashList (file);
    removeAll (lines, identifier);
    lines.add (identifier);
    writeCrashList (file, lines);
}

CrashListEntry::~CrashListEntry()
{
    if (file.getFullPathName().isEmpty())
        return;

    const std::lock_guard<std::mutex> lock (crashListMutex);
    auto lines = readCrashList (file);
    removeAll (lines, identifier);
    writeCrashList (file, lines);
}
