// Full rescan of the installed zam-plugins VST3 bundles from an empty settings folder: the
// scan pass (three jobs, pooled scan children) against scanning the same files one after
// another in one child. Prints figures; not a test.
#include "host/OopScanner.h"
#include "host/PluginHost.h"
#include "platform/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    struct Figures
    {
        double wallMs = 0;
        int files = 0;
        int types = 0;
        int skipped = 0;
        int childrenStarted = 0;
    };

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
            if (host.getScanner().findPluginTypesFor (*vst3, found, file))
                f.types += found.size();
            else
                ++f.skipped;
        }
        host.getScanner().scanFinished();
        f.wallMs = juce::Time::getMillisecondCounterHiRes() - start;
        f.childrenStarted = host.getScanner().getNumChildrenStarted();
        return f;
    }

    void print (const char* label, const Figures& f, int files)
    {
        std::printf ("%-28s wall %8.1f ms   per file %6.1f ms   types %2d   skipped %d   children started %d\n",
                     label, f.wallMs, f.wallMs / juce::jmax (1, files), f.types, f.skipped, f.childrenStarted);
    }
}

int main()
{
    // An empty settings folder of its own.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vzdbench", "", false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory().getParentDirectory().getChildFile ("bin/vazidodu");
        PluginHost::OopScanner::setChildExecutable (program);

        const auto folder = home.getChildFile ("vst3");
        folder.createDirectory();
        juce::StringArray files;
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
            std::printf ("%d bundles, %d cores\n", files.size(), juce::SystemStats::getNumCpus());
            for (int round = 1; round <= 2; ++round)
            {
                appDataFolder().deleteRecursively();
                print ("scan pass (3 jobs, pooled)", runScanPass (folder), files.size());
                appDataFolder().deleteRecursively();
                print ("one after another, 1 child", runOneAfterAnother (files), files.size());
            }
        }

        PluginHost::OopScanner::setChildExecutable ({});
    }

    home.deleteRecursively();
    return status;
}
