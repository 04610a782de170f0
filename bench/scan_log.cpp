// Cost of writing scan.log as a scan of a large plug-in folder writes it: 500 and then 2,000
// lines of the length a scan's "ok" line has (about 160 bytes), each appended on its own, into a
// settings folder of the bench's own. Prints the wall time, the time per line and the bytes the
// process wrote to the disk meanwhile (from /proc/self/io: reads of the log, rewrites and
// temporaries all count), beside the size of the log itself. Prints figures; not a test.
#include "host/PluginHost.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchTiming.h"

namespace
{
    // The bytes this process has asked the system to write so far ("wchar": every write call,
    // whether or not the page cache holds it back from the disk).
    long long bytesWritten()
    {
        std::ifstream io ("/proc/self/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "wchar:")
                return value;
        return -1;
    }

    void run (int lines)
    {
        scanLogFile().deleteFile();
        const auto line = "ok        1 type(s)  0.03 s  /usr/lib/vst3/Bench Plugin " + juce::String::repeatedString ("x", 60)
                        + ".vst3/Contents/x86_64-linux/Bench.so";
        const auto before = bytesWritten();
        const auto start = benchtiming::nowSeconds();
        int failed = 0;
        for (int i = 0; i < lines; ++i)
            failed += appendScanLog (line + " " + juce::String (i)) ? 0 : 1;
        const auto seconds = benchtiming::nowSeconds() - start;
        const auto written = bytesWritten() - before;
        std::printf ("%5d lines: %8.3f s  %8.1f us per line  %10.1f KB written  log %8.1f KB  %d failed\n", lines,
                     seconds, 1.0e6 * seconds / lines, written / 1024.0, scanLogFile().getSize() / 1024.0, failed);
    }
}

int main()
{
    // a settings folder of its own, before JUCE looks for one
    char home[] = "/tmp/vzd-bench-scanlog-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        appDataFolder().createDirectory();
        run (500);
        run (2000);
    }
    juce::File (home).deleteRecursively();
    return 0;
}
