#pragma once
// Scan child processes ("--pluginscan:" on their command line) as the system lists them.
#include <juce_core/juce_core.h>

#include <algorithm>
#include <unistd.h>

namespace vzdtest
{
    // The zero-separated contents of a /proc file as one text, the zeros turned into newlines.
    inline juce::String readProcList (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        juce::FileInputStream in (file);   // /proc reports no size: read to the end
        if (in.openedOk())
            in.readIntoMemoryBlock (bytes);
        auto* data = static_cast<char*> (bytes.getData());
        std::replace (data, data + bytes.getSize(), '\0', '\n');
        return bytes.toString();
    }

    inline juce::int64 parentOf (const juce::File& procDir)
    {
        const auto stat = procDir.getChildFile ("stat").loadFileAsString();
        // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
        return stat.fromLastOccurrenceOf (")", false, false).trim()
                   .fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    }

    // Live scan children whose parent is parentPid (this test process by default).
    inline int countScanChildren (juce::int64 parentPid = (juce::int64) getpid())
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto dir = entry.getFile();
            if (dir.getFileName().getLargeIntValue() <= 0 || parentOf (dir) != parentPid)
                continue;
            if (dir.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z"))
                continue;   // ended, not yet reaped
            if (readProcList (dir.getChildFile ("cmdline")).contains ("--pluginscan:"))
                ++count;
        }
        return count;
    }

    // Scan processes of any parent whose environment has HOME=home: what a program started
    // with that home folder may have left behind.
    inline int countScanProcessesWithHome (const juce::String& home)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto dir = entry.getFile();
            if (dir.getFileName().getLargeIntValue() <= 0)
                continue;
            if (! readProcList (dir.getChildFile ("cmdline")).contains ("--pluginscan:"))
                continue;
            if (dir.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z"))
                continue;
            juce::StringArray env;
            env.addLines (readProcList (dir.getChildFile ("environ")));
            if (env.contains ("HOME=" + home))
                ++count;
        }
        return count;
    }
}
