// Full rescan of the installed zam-plugins VST3 bundles from an empty settings folder: the
// scan pass (three jobs, each starting and reusing its own scan child) against scanning the
// same files one after another in one child, side by side for several rounds (the first
// argument, 5 by default). The pass cannot beat one child start plus its slowest file, which
// bounds the gain; on a busy machine the three children also share fewer cores.
// Prints figures; not a test.
#include "host/OopScanner.h"
#include "host/PluginHost.h"
#include "platform/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "BenchTiming.h"

namespace
{
    // The two runs fill different fields: the scan pass sets only the wall time, types, skipped
    // and children started, so its per-file times stay at zero, while the one-after-another run
    // also records its first and slowest file.
    struct Figures
    {
        double wallMs = 0;
        int files = 0;
        int types = 0;
        int skipped = 0;
        int childrenStarted = 0;
        double slowestFileMs = 0;
        double firstFileMs = 0;   // includes starting the child
        juce::String slowestFile;
    };

    // Scans the folder as the host's only search path, then pumps the message loop in 2 ms slices
    // until the finish callback sets the flag, so the wall time can run up to one slice past the
    // real end.
    Figures runScanPass (const juce::File& folder)
    {
        PluginHost host;
        host.setSearchPathsForTesting (juce::FileSearchPath (folder.getFullPathName()));

        bool finished = false;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        host.startScan (nullptr, [&] { finished = true; }, true);

        while (! finished)
            platform::runMessageLoopFor (2);

        Figures f;
        f.wallMs = juce::Time::getMillisecondCounterHiRes() - start;
        f.types = host.getKnownPlugins().getNumTypes();
        f.skipped = host.getNumSkipped();
        f.childrenStarted = host.getScanner().getNumChildrenStarted();
        return f;
    }

    // Each file goes through the same scanner in turn; a file whose lookup fails counts as
    // skipped, not as zero types.
    Figures runOneAfterAnother (const juce::StringArray& files)
    {
        PluginHost host;
        juce::AudioPluginFormat* vst3 = nullptr;
        for (auto* format : host.getFormatManager().getFormats())
            if (format->getName() == "VST3")
                vst3 = format;

        Figures f;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (auto& file : files)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            const auto fileStart = juce::Time::getMillisecondCounterHiRes();
            if (host.getScanner().findPluginTypesFor (*vst3, found, file))
                f.types += found.size();
            else
                ++f.skipped;

            const auto fileMs = juce::Time::getMillisecondCounterHiRes() - fileStart;
            // The first file's time includes the child's start, which later files reuse; it is the
            // start cost used in the bound printed by main.
            if (file == files[0])
                f.firstFileMs = fileMs;
            if (fileMs > f.slowestFileMs)
            {
                f.slowestFileMs = fileMs;
                f.slowestFile = juce::File (file).getFileName();
            }
        }
        // Called before the clock is read, so whatever scanFinished costs counts in this run's
        // wall time.
        host.getScanner().scanFinished();
        f.wallMs = juce::Time::getMillisecondCounterHiRes() - start;
        f.childrenStarted = host.getScanner().getNumChildrenStarted();
        return f;
    }

    void print (const char* label, const Figures& f, int files)
    {
        // Per file is wall time over the file count, with the count held at one or more so an
        // empty list cannot divide by zero.
        std::printf ("%-28s wall %8.1f ms   per file %6.1f ms   types %2d   skipped %d   children started %d\n",
                     label, f.wallMs, f.wallMs / juce::jmax (1, files), f.types, f.skipped, f.childrenStarted);
    }

    using benchtiming::median;
}

int main (int argc, char** argv)
{
    // An empty settings folder of its own.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vzdbench", "", false);
    // HOME and XDG_CONFIG_HOME point at a fresh folder before JUCE starts, so the settings the
    // host reads and writes begin empty.
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    // A missing, zero or non-numeric argument gives one round at least.
    const int rounds = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 5;
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        // The child program is looked up two folders above the executable: a bench binary in
        // build/bench uses build/bin/vazidodu.
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory().getParentDirectory().getChildFile ("bin/vazidodu");
        PluginHost::OopScanner::setChildExecutable (program);

        const auto folder = home.getChildFile ("vst3");
        folder.createDirectory();
        juce::StringArray files;
        // Only directories named Za*.vst3 directly in /usr/lib/vst3 are taken; each is linked into
        // the private folder so both runs scan the same paths.
        for (auto& bundle : juce::File ("/usr/lib/vst3").findChildFiles (juce::File::findDirectories, false, "Za*.vst3"))
        {
            bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), true);
            files.add (folder.getChildFile (bundle.getFileName()).getFullPathName());
        }

        if (! program.existsAsFile() || files.isEmpty())
        {
            std::printf ("needs build/bin/vazidodu and the zam-plugins bundles in /usr/lib/vst3\n");
            status = 1;
        }
        else
        {
            std::printf ("%d bundles, %d cores, %d rounds\n", files.size(), juce::SystemStats::getNumCpus(), rounds);
            std::vector<double> pooled, sequential, ratios, slowest, first;
            juce::String slowestName;
            for (int round = 1; round <= rounds; ++round)
            {
                // Emptied before each run so that neither run starts with what the other stored.
                appDataFolder().deleteRecursively();
                const auto pass = runScanPass (folder);
                print ("scan pass (3 jobs, pooled)", pass, files.size());
                appDataFolder().deleteRecursively();
                const auto one = runOneAfterAnother (files);
                print ("one after another, 1 child", one, files.size());

                pooled.push_back (pass.wallMs);
                sequential.push_back (one.wallMs);
                // Ratio of sequential to pooled per round, with the pooled time held at 1 ms or
                // more.
                ratios.push_back (one.wallMs / juce::jmax (1.0, pass.wallMs));
                slowest.push_back (one.slowestFileMs);
                first.push_back (one.firstFileMs);
                // The slowest file's name comes from the last round only, while its time below is
                // the median of all rounds.
                slowestName = one.slowestFile;
            }

            const auto seq = median (sequential);
            const auto slow = median (slowest);
            const auto start = median (first);
            std::printf ("median: pooled %.1f ms, one after another %.1f ms, speed-up %.2fx (median of the rounds' ratios %.2fx)\n",
                         median (pooled), seq, seq / juce::jmax (1.0, median (pooled)), median (ratios));
            // The bound is the sequential time over the larger of start plus slowest file and a
            // third of it: 900 ms with 100 + 200 gives 3.00x, with 250 + 200 gives 2.00x.
            std::printf ("the pass cannot beat starting a child (first file %.1f ms) plus its slowest file (%s %.1f ms): "
                         "speed-up bounded near %.2fx on an idle machine\n",
                         start, slowestName.toRawUTF8(), slow, seq / juce::jmax (start + slow, seq / 3.0));
        }

        // The child program is cleared while JUCE is still initialised.
        PluginHost::OopScanner::setChildExecutable ({});
    }

    home.deleteRecursively();
    return status;
}
