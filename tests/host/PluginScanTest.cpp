#include "host/IdentifierBytes.h"
#include "host/OopScanner.h"
#include "host/CrashListEntry.h"
#include "host/PluginHost.h"
#include "platform/Processes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    const juce::File fixtureBundles (VAZIDODU_BINARY_DIR "/tests/fixtures/vst3");
    const juce::File systemVst3 ("/usr/lib/vst3");

    // Live scan children of this test process.
    int countScanChildren()
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto pid = entry.getFile().getFileName().getLargeIntValue();
            if (pid <= 0 || ! platform::isLiveDirectChild (pid))
                continue;

            // The arguments are separated by zero bytes, and /proc reports no file size.
            juce::MemoryBlock cmdline;
            juce::FileInputStream in (entry.getFile().getChildFile ("cmdline"));
            if (in.openedOk())
                in.readIntoMemoryBlock (cmdline);
            auto* bytes = static_cast<char*> (cmdline.getData());
            std::replace (bytes, bytes + cmdline.getSize(), '\0', ' ');
            if (cmdline.toString().contains ("--pluginscan:"))
                ++count;
        }
        return count;
    }

    // Live scan children of this test process that have the named library loaded: they are
    // examining a file made of it (a library is mapped before its start-up code runs).
    int countChildrenExamining (const juce::String& libraryFileName)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto pid = entry.getFile().getFileName().getLargeIntValue();
            if (pid > 0 && platform::isLiveDirectChild (pid)
                && entry.getFile().getChildFile ("maps").loadFileAsString().contains ("/" + libraryFileName))
                ++count;
        }
        return count;
    }

    // Children of this test process running the program, whether still running or ended but
    // not yet collected (a zombie keeps its name).
    int countProgramChildren()
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
            fields.removeEmptyStrings();
            if (stat.contains ("(vazidodu)") && fields.size() > 1
                && fields[1].getLargeIntValue() == platform::currentProcessId())
                ++count;
        }
        return count;
    }

    // Waits for pred without running the message loop: the message thread stays busy here.
    bool waitWithoutDispatching (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! pred() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (10);
        return pred();
    }

    juce::StringArray scanLogLines()
    {
        juce::StringArray lines;
        lines.addLines (appDataFolder().getChildFile ("scan.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // The one line of scan.log that ends with the bundle's name, without its time stamp.
    juce::String logLineFor (const juce::String& bundleName)
    {
        juce::String found;
        for (auto& line : scanLogLines())
            if (line.endsWith ("/" + bundleName))
            {
                EXPECT_TRUE (found.isEmpty()) << "more than one line for " << bundleName;
                found = line.substring (21);   // "YYYY-MM-DD HH:MM:SS  "
            }
        return found;
    }

    // A bundle in dir that loads the library of another bundle under a new name.
    void linkBundle (const juce::File& dir, const juce::String& name, const juce::File& library)
    {
        auto libDir = dir.getChildFile (name + ".vst3/Contents/x86_64-linux");
        ASSERT_TRUE (libDir.createDirectory().wasOk());
        ASSERT_TRUE (library.createSymbolicLink (libDir.getChildFile (name + ".so"), true));
    }

    juce::File fixtureLibrary (const juce::String& name)
    {
        return fixtureBundles.getChildFile (name + ".vst3/Contents/x86_64-linux/" + name + ".so");
    }

    // A bundle of the library of DescribedModule (which offers "Described Delay") whose
    // moduleinfo.json names that class in Latin-1.
    void makeLatin1Described (const juce::File& dir)
    {
        linkBundle (dir, "Latin1Described", fixtureLibrary ("DescribedModule"));
        auto latin1 = bytesOf (fixtureBundles.getChildFile ("DescribedModule.vst3/Contents/Resources/moduleinfo.json").loadFileAsString());
        const std::string name = "\"Described Delay\"";
        const auto at = latin1.find (name);
        ASSERT_NE (at, std::string::npos);
        latin1.replace (at, name.size(), "\"Described \xe0 \xc0 Delay\"");
        ASSERT_TRUE (dir.getChildFile ("Latin1Described.vst3/Contents/Resources").createDirectory().wasOk());
        ASSERT_TRUE (dir.getChildFile ("Latin1Described.vst3/Contents/Resources/moduleinfo.json").replaceWithData (latin1.data(), latin1.size()));
    }

    struct PluginScan : ::testing::Test
    {
        void SetUp() override
        {
            PluginHost::OopScanner::setChildExecutable (juce::File (VAZIDODU_BINARY_DIR "/bin/vazidodu"));
            ASSERT_TRUE (PluginHost::OopScanner::getChildExecutable().existsAsFile());
            for (auto name : { "plugins.xml", "plugins-crashed.txt", "scan.log" })
                appDataFolder().getChildFile (name).deleteFile();

            host = std::make_unique<PluginHost>();
            host->setSearchPathsForTesting (juce::FileSearchPath (folder.dir.getFullPathName()));
        }

        void TearDown() override
        {
            host.reset();
            PluginHost::OopScanner::setChildExecutable ({});
            PluginHost::OopScanner::setChildConnectionTimeoutMs (0);
            PluginHost::OopScanner::setChildStartLimitMs (0);
            PluginHost::OopScanner::setFailingSendsForTesting (0);
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return countScanChildren() == 0; }, 60000));
        }

        // Runs one scan to its end on the message loop; returns false when it did not end
        // within the hang guard. Records the progress reports and the most children seen. When
        // midScan is given, it runs once midScanWhenExamining children are examining files made
        // of the sleeping fixture, after every report posted until then has been delivered.
        bool runScan (bool fullRescan, const std::function<void()>& midScan = {}, int midScanWhenExamining = 0)
        {
            progress.clear();
            finishedCalls = 0;
            maxChildren = 0;
            bool midScanDone = midScan == nullptr;

            host->startScan ([this] (float f, const juce::String& text) { progress.push_back ({ f, text }); },
                             [this] { ++finishedCalls; },
                             fullRescan);

            return vzdtest::runMessageLoopUntil ([&]
            {
                // Counted after the children examining a file: each of those is a scan child by then
                // (counted the other way round, a child could start and reach its file between
                // the two counts, and be missed by the first).
                const int examining = midScanDone ? 0 : countChildrenExamining ("SleepOnLoad.so");
                maxChildren = juce::jmax (maxChildren, countScanChildren());
                if (! midScanDone && examining >= midScanWhenExamining)
                {
                    EXPECT_TRUE (vzdtest::deliverPostedMessages (60000));
                    midScanDone = true;
                    midScan();
                }
                return finishedCalls > 0;
            }, 180000);
        }

        vzdtest::TempDir folder;
        std::unique_ptr<PluginHost> host;
        std::vector<std::pair<float, juce::String>> progress;
        int finishedCalls = 0;
        int maxChildren = 0;
    };
}

TEST_F (PluginScan, RealBundlesAreListedByThreePooledChildren)
{
    const auto bundles = systemVst3.findChildFiles (juce::File::findDirectories, false, "Za*.vst3");
    if (bundles.size() != 17)
        GTEST_SKIP() << "the 17 zam-plugins VST3 bundles are not installed";

    for (auto& bundle : bundles)
        ASSERT_TRUE (bundle.createSymbolicLink (folder / bundle.getFileName(), true));

    ASSERT_TRUE (runScan (true));
    EXPECT_EQ (finishedCalls, 1);
    EXPECT_FALSE (host->isScanning());

    EXPECT_EQ (host->getKnownPlugins().getNumTypes(), 17);
    EXPECT_EQ (host->getNumSkipped(), 0);
    EXPECT_LE (maxChildren, 3);
    EXPECT_GE (maxChildren, 1);
    EXPECT_LE (host->getScanner().getNumChildrenStarted(), 3);
    EXPECT_EQ (countScanChildren(), 0);
    EXPECT_FALSE (PluginHost::getCrashedListFile().exists());

    const std::regex okLine (R"(ok        1 type\(s\)  \d+\.\d s  .*/Za[A-Za-z0-9]*\.vst3)");
    for (auto& bundle : bundles)
    {
        const auto line = logLineFor (bundle.getFileName());
        EXPECT_TRUE (std::regex_match (line.toStdString(), okLine)) << line;
    }

    ASSERT_GE (progress.size(), 2u);
    EXPECT_EQ (progress.front().first, 0.0f);
    EXPECT_EQ (progress.front().second, juce::String::fromUTF8 ("Looking for VST3 plug-ins\xe2\x80\xa6"));
    EXPECT_EQ (progress.back().first, 1.0f);
    EXPECT_TRUE (progress.back().second.isEmpty());

    // The list is saved; a new-only scan afterwards examines nothing again.
    auto saved = juce::parseXML (PluginHost::getKnownPluginsFile());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getNumChildElements(), 17);

    const auto linesBefore = scanLogLines().size();
    const auto startedBefore = host->getScanner().getNumChildrenStarted();
    ASSERT_TRUE (runScan (false));
    EXPECT_EQ (scanLogLines().size(), linesBefore);
    EXPECT_EQ (host->getScanner().getNumChildrenStarted(), startedBefore);
    EXPECT_EQ (host->getKnownPlugins().getNumTypes(), 17);
}

TEST_F (PluginScan, CrashingAndStuckFilesAreSkippedWhileBusyOnesAreWaitedFor)
{
    // Progress is a whole second of processor time within the limit. The busy file computes for
    // longer than the limit, and the limit is long enough that it gets its second even from a
    // twentieth of a core, as on a loaded machine.
    host->setScanTimeoutsForTesting (20000, 21000);

    for (auto name : { "CrashOnLoad", "SleepOnLoad", "BusyThenLoad" })
        linkBundle (folder.dir, name, fixtureLibrary (name));
    linkBundle (folder.dir, "WaveShellStuck", fixtureLibrary ("SleepOnLoad"));

    ASSERT_TRUE (runScan (true));
    EXPECT_EQ (finishedCalls, 1);
    EXPECT_LE (maxChildren, 3);
    EXPECT_EQ (countScanChildren(), 0);

    const std::regex crashed (R"(blacklist helper crashed after \d+\.\d s  .*/CrashOnLoad\.vst3)");
    const std::regex stuck (R"(blacklist no progress for 20 s \(after \d+\.\d s\)  .*/SleepOnLoad\.vst3)");
    const std::regex shell (R"(skipped   shell made no progress for 21 s \(after \d+\.\d s\) \xe2\x80\x94 will retry next scan  .*/WaveShellStuck\.vst3)");
    const std::regex busy (R"(ok        0 type\(s\)  (\d+\.\d) s  .*/BusyThenLoad\.vst3)");

    EXPECT_TRUE (std::regex_match (logLineFor ("CrashOnLoad.vst3").toStdString(), crashed)) << logLineFor ("CrashOnLoad.vst3");
    EXPECT_TRUE (std::regex_match (logLineFor ("SleepOnLoad.vst3").toStdString(), stuck)) << logLineFor ("SleepOnLoad.vst3");
    EXPECT_TRUE (std::regex_match (logLineFor ("WaveShellStuck.vst3").toStdString(), shell)) << logLineFor ("WaveShellStuck.vst3");

    // The busy one was waited for although it took longer than the no-progress limit.
    const auto busyLine = logLineFor ("BusyThenLoad.vst3").toStdString();
    std::smatch busyMatch;
    ASSERT_TRUE (std::regex_match (busyLine, busyMatch, busy)) << busyLine;
    EXPECT_GT (std::stod (busyMatch[1].str()), 20.0) << busyLine;

    // The crashing and the stuck file are skipped; the shell is retried next time.
    EXPECT_EQ (host->getNumSkipped(), 2);
    EXPECT_TRUE (host->isSkipped ((folder / "CrashOnLoad.vst3").getFullPathName()));
    EXPECT_TRUE (host->isSkipped ((folder / "SleepOnLoad.vst3").getFullPathName()));

    // A new-only scan leaves the skipped files alone; a full rescan tries them again. Only the
    // sleeping shell is examined now, and the outcome is the same with any limit: a short one
    // keeps the wait short.
    appDataFolder().getChildFile ("scan.log").deleteFile();
    (folder / "BusyThenLoad.vst3").deleteRecursively();
    host->setScanTimeoutsForTesting (1000, 1000);
    ASSERT_TRUE (runScan (false));
    EXPECT_TRUE (logLineFor ("CrashOnLoad.vst3").isEmpty());
    EXPECT_TRUE (logLineFor ("SleepOnLoad.vst3").isEmpty());
    EXPECT_TRUE (logLineFor ("WaveShellStuck.vst3").startsWith ("skipped   shell made no progress for 1 s")) << logLineFor ("WaveShellStuck.vst3");
    EXPECT_EQ (host->getNumSkipped(), 2);

    auto saved = juce::parseXML (PluginHost::getKnownPluginsFile());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getNumChildElements(), 2);   // two BLACKLISTED entries, no types
}

TEST_F (PluginScan, StoppingEndsBusyChildrenAndStillFinishesOnce)
{
    linkBundle (folder.dir, "StuckA", fixtureLibrary ("SleepOnLoad"));
    linkBundle (folder.dir, "StuckB", fixtureLibrary ("SleepOnLoad"));

    bool secondCalled = false;
    size_t reportsBeforeStop = 0;
    double stoppedAt = 0.0;

    // Both children are examining their files (and sleep there for a minute) when the stop comes.
    ASSERT_TRUE (runScan (true, [&]
    {
        // A second start while one runs changes nothing.
        host->startScan ([&] (float, const juce::String&) { secondCalled = true; }, [&] { secondCalled = true; }, true);
        EXPECT_TRUE (host->isScanning());

        EXPECT_TRUE (vzdtest::deliverPostedMessages (60000));
        reportsBeforeStop = progress.size();
        stoppedAt = juce::Time::getMillisecondCounterHiRes();
        host->stopScan();
    }, 2));

    // Far below the 60 s limit: the stop ended the wait (the log lines below say so too).
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stoppedAt, 30000.0);
    EXPECT_EQ (finishedCalls, 1);
    EXPECT_FALSE (secondCalled);
    EXPECT_FALSE (host->isScanning());
    EXPECT_EQ (maxChildren, 2);
    EXPECT_EQ (countScanChildren(), 0);

    const std::regex cancelled (R"(cancelled \d+\.\d s  .*/Stuck[AB]\.vst3)");
    for (auto name : { "StuckA.vst3", "StuckB.vst3" })
        EXPECT_TRUE (std::regex_match (logLineFor (name).toStdString(), cancelled)) << logLineFor (name);

    EXPECT_EQ (host->getNumSkipped(), 0);

    // After the stop exactly one report came: the final 1.0.
    ASSERT_EQ (progress.size(), reportsBeforeStop + 1);
    EXPECT_EQ (progress.back().first, 1.0f);
    EXPECT_TRUE (progress.back().second.isEmpty());
}

TEST_F (PluginScan, JobsStartTheirChildrenWhileTheMessageThreadIsBusy)
{
    juce::StringArray files;
    for (auto name : { "ZamEQ2", "ZamComp", "ZamGate" })
        if (systemVst3.getChildFile (juce::String (name) + ".vst3").isDirectory())
            files.add (systemVst3.getChildFile (juce::String (name) + ".vst3").getFullPathName());
    if (files.size() != 3)
        GTEST_SKIP() << "the zam-plugins VST3 bundles are not installed";

    juce::AudioPluginFormat* vst3 = nullptr;
    for (auto* format : host->getFormatManager().getFormats())
        if (format->getName() == "VST3")
            vst3 = format;
    ASSERT_NE (vst3, nullptr);

    // Three files at once, as the three jobs do, while the message thread dispatches nothing.
    auto& scanner = host->getScanner();
    std::atomic<int> done { 0 };
    std::array<bool, 3> listed {};
    std::array<juce::OwnedArray<juce::PluginDescription>, 3> found;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back ([&, i]
        {
            listed[(size_t) i] = scanner.findPluginTypesFor (*vst3, found[(size_t) i], files[i]);
            ++done;
        });

    const auto doneWhileBusy = waitWithoutDispatching ([&] { return done == 3; }, 60000);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return done == 3; }, 60000));   // frees any start left waiting
    for (auto& thread : threads)
        thread.join();

    EXPECT_TRUE (doneWhileBusy) << "the scans waited for the message thread";
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (listed[i]);
        ASSERT_EQ (found[i].size(), 1) << files[(int) i];
        EXPECT_EQ (found[i][0]->fileOrIdentifier, files[(int) i]);
    }
    EXPECT_GE (scanner.getNumChildrenStarted(), 1);
    EXPECT_LE (scanner.getNumChildrenStarted(), 3);

    // Ending them leaves nothing behind at once, not even a process waiting to be collected.
    scanner.scanFinished();
    EXPECT_EQ (countProgramChildren(), 0);
}

TEST_F (PluginScan, ScanChildrenThatStartLateAreWaitedForAndOnesThatFailAreLogged)
{
    // The connection's time-out is made shorter than a late child's start, as the default 8 s
    // is on a loaded machine; the children are this program started through a shell script,
    // which may first sleep (a start that takes seconds, whatever the machine's load), end, or
    // start the program only the first time it runs.
    PluginHost::OopScanner::setChildConnectionTimeoutMs (2000);
    const juce::File program (VAZIDODU_BINARY_DIR "/bin/vazidodu");
    const auto launch = juce::String ("exec \"$PROGRAM\" \"$@\"");
    const auto onlyOnce = "if [ -e \"$0.ran\" ]; then exit 3; fi\n: > \"$0.ran\"\n" + launch;

    const auto ok = R"(ok        1 type\(s\)  \d+\.\d s  /.*/DescribedModule\.vst3)";
    const auto retry = R"( \xe2\x80\x94 will retry next scan  /.*/DescribedModule\.vst3)";
    struct Case
    {
        const char* name;
        juce::String script;
        int noProgressMs, startLimitMs, failingSends;
        bool stuckShell;     // the bundle is a shell whose library sleeps, else DescribedModule
        std::string line;    // its scan-log line
        int listed;
        bool nothingUnsaved = true;   // what the program says when no child can start
        bool crashListBlocked = false;   // a folder stands at the crash list's name
    };
    for (const auto& c : { Case { "late", "sleep 4\n" + launch, 60000, 0, 0, false, ok, 1 },
                           // a short limit for the files does not cut the wait for a start short:
                           // the child examines the file and gives the sleeping shell up
                           Case { "late, short file limit", "sleep 3\n" + launch, 1000, 0, 0, true,
                                  R"(skipped   shell made no progress for 1 s \(after \d+\.\d s\) \xe2\x80\x94 will retry next scan  /.*/WaveShellStuck\.vst3)", 0 },
                           Case { "dies", "exit 3", 60000, 0, 0, false,
                                  R"(ok        1 type\(s\)  \d+\.\d s  in this process: the scan helper ended before it connected  .*/DescribedModule\.vst3)", 1 },
                           // with a take unsaved the file is not examined here but left
                           Case { "dies, take unsaved", "exit 3", 60000, 0, 0, false,
                                  std::string ("skipped   the scan helper ended before it connected, and with work unsaved the file is "
                                               "not examined in this process") + retry, 0, false },
                           // nor when a crash could not be remembered: it would come again at
                           // every start
                           Case { "dies, crash list not kept", "exit 3", 60000, 0, 0, false,
                                  std::string ("skipped   the scan helper ended before it connected, and as plugins-crashed.txt "
                                               "could not be written the file is not examined in this process") + retry, 0, true, true },
                           Case { "never", "exec sleep 600", 60000, 1000, 0, false,
                                  R"(ok        1 type\(s\)  \d+\.\d s  in this process: the scan helper did not connect within 1 s  .*/DescribedModule\.vst3)", 1 },
                           // a request that cannot be sent goes once more to another child
                           Case { "resent", launch, 60000, 0, 1, false, ok, 1 },
                           Case { "resent, fails again", launch, 60000, 0, 2, false,
                                  std::string ("skipped   the scan helper did not take the request") + retry, 0 },
                           Case { "resent, no other child", onlyOnce, 60000, 0, 1, false,
                                  std::string ("skipped   the scan helper ended before it connected") + retry, 0 } })
    {
        SCOPED_TRACE (c.name);
        const auto dir = folder / juce::String (c.name).removeCharacters (" ,");
        ASSERT_TRUE (dir.createDirectory().wasOk());
        if (c.stuckShell)
        {
            linkBundle (dir, "WaveShellStuck", fixtureLibrary ("SleepOnLoad"));
        }
        else
        {
            ASSERT_TRUE (fixtureBundles.getChildFile ("DescribedModule.vst3").createSymbolicLink (dir.getChildFile ("DescribedModule.vst3"), true));
        }

        const auto script = folder.dir.getSiblingFile (folder.dir.getFileName() + "-" + dir.getFileName() + ".sh");
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nPROGRAM='" + program.getFullPathName() + "'\n" + c.script + "\n", false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
        PluginHost::OopScanner::setChildExecutable (script);
        PluginHost::OopScanner::setChildStartLimitMs (c.startLimitMs);
        PluginHost::OopScanner::setFailingSendsForTesting (c.failingSends);

        appDataFolder().getChildFile ("scan.log").deleteFile();
        if (c.crashListBlocked)
        {
            ASSERT_TRUE (PluginHost::getCrashedListFile().createDirectory().wasOk());
        }
        host = std::make_unique<PluginHost>();
        host->setSearchPathsForTesting (juce::FileSearchPath (dir.getFullPathName()));
        host->setScanTimeoutsForTesting (c.noProgressMs, c.noProgressMs);
        host->setInProcessScanAllowed ([&c] { return juce::MessageManager::existsAndIsCurrentThread() && c.nothingUnsaved; });

        ASSERT_TRUE (runScan (true));
        script.deleteFile();
        script.getSiblingFile (script.getFileName() + ".ran").deleteFile();
        if (c.crashListBlocked)
        {
            EXPECT_TRUE (PluginHost::getCrashedListFile().deleteRecursively());
        }

        // The log says what became of the file: listed, or left for the next scan; never skipped.
        const auto lines = scanLogLines();
        EXPECT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        const auto line = lines[0].substring (21);   // "YYYY-MM-DD HH:MM:SS  "
        EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex (c.line))) << line;

        const auto types = host->getKnownPlugins().getTypes();
        EXPECT_EQ (types.size(), c.listed);
        for (const auto& type : types)
            EXPECT_EQ (type.name, "Described Delay");
        EXPECT_EQ (host->getNumSkipped(), 0);
        EXPECT_EQ (countScanChildren(), 0);
        EXPECT_FALSE (PluginHost::getCrashedListFile().existsAsFile() && PluginHost::getCrashedListFile().loadFileAsString().isNotEmpty());
    }
}

TEST_F (PluginScan, OnlyClassesALoadedFactoryOffersAreListed)
{
    // Bundles that describe their effect in a moduleinfo.json, which a host may read instead of
    // loading anything; only one of their libraries loads on this machine and offers that effect.
    for (auto name : { "DescribedModule", "ForeignModule", "UnofferedModule" })
        ASSERT_TRUE (fixtureBundles.getChildFile (juce::String (name) + ".vst3")
                         .createSymbolicLink (folder / (juce::String (name) + ".vst3"), true));

    // A library that loads and offers a class, and a description of another class.
    linkBundle (folder.dir, "OtherClass", fixtureLibrary ("DescribedModule"));
    ASSERT_TRUE ((folder / "OtherClass.vst3/Contents/Resources").createDirectory().wasOk());
    ASSERT_TRUE (fixtureBundles.getChildFile ("ForeignModule.vst3/Contents/Resources/moduleinfo.json")
                     .createSymbolicLink (folder / "OtherClass.vst3/Contents/Resources/moduleinfo.json", true));

    // A library that loads but holds no factory at all.
    linkBundle (folder.dir, "NoFactory", juce::File (VAZIDODU_BINARY_DIR "/tests/fixtures/off-the-search-path/libvzdscanfixturedependency.so"));

    // Built for another system only: a description, and no library for this one.
    const auto windowsOnly = folder / "WindowsOnly.vst3";
    ASSERT_TRUE (windowsOnly.getChildFile ("Contents/Resources").createDirectory().wasOk());
    ASSERT_TRUE (fixtureBundles.getChildFile ("DescribedModule.vst3/Contents/Resources/moduleinfo.json")
                     .copyFileTo (windowsOnly.getChildFile ("Contents/Resources/moduleinfo.json")));
    ASSERT_TRUE (windowsOnly.getChildFile ("Contents/x86_64-win").createDirectory().wasOk());
    ASSERT_TRUE (windowsOnly.getChildFile ("Contents/x86_64-win/WindowsOnly.vst3").replaceWithText ("MZ"));

    // No description and no library at all.
    ASSERT_TRUE ((folder / "Hollow.vst3").createDirectory().wasOk());

    // Factories and a description that name things in Latin-1: the factory's class, its maker,
    // the class's version, and the class in the moduleinfo.json of a library that offers it;
    // and a factory that gives a text without its end.
    for (auto name : { "Latin1Class", "Latin1Maker", "Latin1Version", "EndlessWideVersion" })
        ASSERT_TRUE (fixtureBundles.getChildFile (juce::String (name) + ".vst3")
                         .createSymbolicLink (folder / (juce::String (name) + ".vst3"), true));
    ASSERT_NO_FATAL_FAILURE (makeLatin1Described (folder.dir));

    // A library that offers its class, whose moduleinfo.json is a pipe no program writes into.
    linkBundle (folder.dir, "PipeDescribed", fixtureLibrary ("DescribedModule"));
    ASSERT_TRUE ((folder / "PipeDescribed.vst3/Contents/Resources").createDirectory().wasOk());
    ASSERT_EQ (::mkfifo ((folder / "PipeDescribed.vst3/Contents/Resources/moduleinfo.json").getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE (runScan (true));
    EXPECT_EQ (finishedCalls, 1);

    // The one whose factory offers its effect is listed.
    const auto types = host->getKnownPlugins().getTypes();
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "Described Delay");
    EXPECT_TRUE (std::regex_match (logLineFor ("DescribedModule.vst3").toStdString(),
                                   std::regex (R"(ok        1 type\(s\)  \d+\.\d s  .*/DescribedModule\.vst3)")))
        << logLineFor ("DescribedModule.vst3");

    // The others are skipped, each with its reason in the scan log: the loader's own when the
    // library did not load, else what its factory lacks.
    struct Case { const char* bundle; const char* reason; };
    for (const auto& c : { Case { "ForeignModule.vst3", R"(libvzdscanfixturedependency\.so: cannot open shared object file: No such file or directory)" },
                           Case { "WindowsOnly.vst3", R"(.*/WindowsOnly\.so: cannot open shared object file: No such file or directory)" },
                           Case { "Hollow.vst3", R"(.*/Hollow\.so: cannot open shared object file: No such file or directory)" },
                           Case { "UnofferedModule.vst3", R"(its GetPluginFactory function gave no factory)" },
                           Case { "OtherClass.vst3", R"(its moduleinfo\.json describes plug-ins that its factory does not offer)" },
                           Case { "NoFactory.vst3", R"(it has no GetPluginFactory function, so it holds no VST3 plug-in)" },
                           Case { "Latin1Class.vst3", R"(its plug-in factory names a plug-in in bytes that are not UTF-8 text)" },
                           Case { "Latin1Maker.vst3", R"(its plug-in factory names its maker in bytes that are not UTF-8 text)" },
                           Case { "Latin1Version.vst3", R"(its plug-in factory describes a plug-in in bytes that are not UTF-8 text)" },
                           Case { "EndlessWideVersion.vst3", R"(its plug-in factory describes a plug-in in a text that does not end within its field)" },
                           Case { "Latin1Described.vst3", R"(its moduleinfo\.json is not UTF-8 text)" },
                           Case { "PipeDescribed.vst3", R"(its moduleinfo\.json is not a regular file)" } })
    {
        const auto line = logLineFor (c.bundle);
        const std::regex expected (std::string (R"(blacklist cannot load after \d+\.\d s \()") + c.reason
                                   + R"(\)  .*/)" + std::regex_replace (c.bundle, std::regex (R"(\.)"), R"(\.)"));
        EXPECT_TRUE (std::regex_match (line.toStdString(), expected)) << line;
        EXPECT_TRUE (host->isSkipped ((folder / c.bundle).getFullPathName())) << c.bundle;
    }
    EXPECT_EQ (host->getNumSkipped(), 12);

    // The children that answered so are healthy and were kept for the next file.
    EXPECT_LE (host->getScanner().getNumChildrenStarted(), 3);
}

TEST_F (PluginScan, WithoutAScanChildTheProgramChecksWhatAFactoryNamesBeforeTheHostReadsIt)
{
    // No child starts, so each file is examined in this process: names from a factory are
    // outside bytes here as well, and JUCE's VST3 host must not read Latin-1 as UTF-8.
    const auto script = folder.dir.getSiblingFile (folder.dir.getFileName() + "-dies.sh");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    PluginHost::OopScanner::setChildExecutable (script);
    host->setInProcessScanAllowed ([] { return true; });   // nothing unsaved

    for (auto name : { "Latin1Class", "Latin1Maker", "DescribedModule" })
        ASSERT_TRUE (fixtureBundles.getChildFile (juce::String (name) + ".vst3")
                         .createSymbolicLink (folder / (juce::String (name) + ".vst3"), true));
    ASSERT_NO_FATAL_FAILURE (makeLatin1Described (folder.dir));

    ASSERT_TRUE (runScan (true));
    script.deleteFile();

    const auto types = host->getKnownPlugins().getTypes();
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0].name, "Described Delay");

    const std::string where = "  in this process: the scan helper ended before it connected  .*/";
    struct Case { const char* bundle; std::string line; };
    for (const auto& c : { Case { "DescribedModule", R"(ok        1 type\(s\)  \d+\.\d s)" },
                           Case { "Latin1Class", R"(blacklist cannot load \(its plug-in factory names a plug-in in bytes that are not UTF-8 text\))" },
                           Case { "Latin1Maker", R"(blacklist cannot load \(its plug-in factory names its maker in bytes that are not UTF-8 text\))" },
                           Case { "Latin1Described", R"(blacklist cannot load \(its moduleinfo\.json is not UTF-8 text\))" } })
    {
        const auto line = logLineFor (juce::String (c.bundle) + ".vst3");
        EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex (c.line + where + c.bundle + R"(\.vst3)"))) << line;
    }
    EXPECT_EQ (host->getNumSkipped(), 3);
    EXPECT_EQ (host->getScanner().getNumChildrenStarted(), 0);
}

// A plugins.xml from elsewhere may list a type whose path is a bundle's path and then bytes that
// are not UTF-8. Compared as characters (as the known list compares), such a path stands for the
// bundle's own ("\xf0" followed by a letter reads as nothing), so a scan that is not a full one
// took the bundle for listed, read the other path as a juce::File and never examined the bundle.
// Compared by their bytes, the bundle is examined and listed; the other type stays as it was.
TEST_F (PluginScan, ATypeWhosePathIsNotUtf8StandsForNoOtherFile)
{
    linkBundle (folder.dir, "Real", fixtureLibrary ("DescribedModule"));
    ASSERT_TRUE ((folder / "Real.vst3/Contents/Resources").createDirectory().wasOk());
    ASSERT_TRUE (fixtureBundles.getChildFile ("DescribedModule.vst3/Contents/Resources/moduleinfo.json")
                     .copyFileTo (folder / "Real.vst3/Contents/Resources/moduleinfo.json"));
    const auto bundle = bytesOf ((folder / "Real.vst3").getFullPathName());

    for (const auto& tail : { std::string ("\xf0X"), std::string ("\xe0//x"), std::string ("\x80") })
    {
        SCOPED_TRACE (juce::String::toHexString (tail.data(), (int) tail.size()));
        const auto other = bundle + tail;
        const auto xml = "<KNOWNPLUGINS><PLUGIN name=\"Other Delay\" format=\"VST3\" category=\"Fx\" manufacturer=\"Elsewhere\""
                         " uniqueId=\"1234\" deprecatedUid=\"1234\" file.bytes=\""
                         + juce::Base64::toBase64 (other.data(), other.size()) + "\"/></KNOWNPLUGINS>";
        ASSERT_TRUE (appDataFolder().createDirectory().wasOk());
        ASSERT_TRUE (PluginHost::getKnownPluginsFile().replaceWithText (xml));
        host = std::make_unique<PluginHost>();
        host->setSearchPathsForTesting (juce::FileSearchPath (folder.dir.getFullPathName()));
        host->loadKnownPlugins();
        ASSERT_EQ (host->getKnownPlugins().getNumTypes(), 1);

        ASSERT_TRUE (runScan (false));
        std::vector<std::string> files;
        for (const auto& type : host->getKnownPlugins().getTypes())
            files.push_back (bytesOf (type.fileOrIdentifier));
        std::sort (files.begin(), files.end());
        EXPECT_EQ (files, (std::vector<std::string> { bundle, other }));
        EXPECT_EQ (host->getNumSkipped(), 0);
    }
}

TEST_F (PluginScan, PathsThatAreNotUtf8AreSkippedByTheirBytesBeforeAnyChildSeesThem)
{
    // Latin-1 names: "\xe0" and "\xc0" (a and A with a grave accent) are single bytes that no
    // UTF-8 reader takes. In a folder "\xc6" (AE) a bundle "\xaf.vst3" (a macron) once sent the
    // scan child into an endless loop while it made a juce::File of the path, and in a folder
    // "\xae\xae" JUCE reads "..", so it looks for the bundle elsewhere. Beside them, the same kind
    // of bundle under a UTF-8 name.
    const auto dir = bytesOf (folder.dir.getFullPathName());
    const std::string described = dir + "/Caf\xe0 \xc0 Delay.vst3";
    const std::string crashing = dir + "/Bo\xeete \xe0 Crash.vst3";
    const std::string looping = dir + "/\xc6/\xaf.vst3";
    const std::string dotted = dir + "/\xae\xae/Dotted Delay.vst3";
    const std::string utf8 = dir + "/Caf\xc3\xa9 Delay.vst3";
    ASSERT_EQ (::mkdir ((dir + "/\xc6").c_str(), 0755), 0);
    ASSERT_EQ (::mkdir ((dir + "/\xae\xae").c_str(), 0755), 0);

    const auto makeBundle = [] (const std::string& bundle, const juce::File& library, const juce::File& moduleInfo)
    {
        const auto name = bundle.substr (bundle.rfind ('/') + 1);
        ASSERT_EQ (::mkdir (bundle.c_str(), 0755), 0);
        ASSERT_EQ (::mkdir ((bundle + "/Contents").c_str(), 0755), 0);
        ASSERT_EQ (::mkdir ((bundle + "/Contents/x86_64-linux").c_str(), 0755), 0);
        ASSERT_EQ (::symlink (library.getFullPathName().toRawUTF8(),
                              (bundle + "/Contents/x86_64-linux/" + name.substr (0, name.size() - 5) + ".so").c_str()), 0);
        if (moduleInfo != juce::File())
        {
            ASSERT_EQ (::mkdir ((bundle + "/Contents/Resources").c_str(), 0755), 0);
            ASSERT_EQ (::symlink (moduleInfo.getFullPathName().toRawUTF8(),
                                  (bundle + "/Contents/Resources/moduleinfo.json").c_str()), 0);
        }
    };
    const auto moduleInfo = fixtureBundles.getChildFile ("DescribedModule.vst3/Contents/Resources/moduleinfo.json");
    for (const auto* bundle : { &described, &looping, &dotted, &utf8 })
        makeBundle (*bundle, fixtureLibrary ("DescribedModule"), moduleInfo);
    makeBundle (crashing, fixtureLibrary ("CrashOnLoad"), {});

    ASSERT_TRUE (runScan (true));
    EXPECT_EQ (finishedCalls, 1);

    // Only the UTF-8 one reached a scan child, and is listed; each other is skipped with the
    // reason, its path kept as its bytes.
    EXPECT_EQ (host->getScanner().getNumChildrenStarted(), 1);
    const auto logLineOf = [] (const std::string& path)
    {
        // the log holds the path's bytes: read as bytes
        juce::MemoryBlock log;
        appDataFolder().getChildFile ("scan.log").loadFileAsData (log);
        const std::string text (static_cast<const char*> (log.getData()), log.getSize());
        const auto at = text.find ("  " + path + "\r\n");
        if (at == std::string::npos)
            return std::string();
        const auto lineStart = text.rfind ('\n', at);
        const auto from = lineStart == std::string::npos ? 0 : lineStart + 1;
        return text.substr (from + 21, at - from - 21);   // without "YYYY-MM-DD HH:MM:SS  "
    };
    for (const auto* path : { &described, &crashing, &looping, &dotted })
        EXPECT_EQ (logLineOf (*path), "blacklist cannot load (its path is not UTF-8 text, and the plug-in host cannot "
                                      "load it under that path; rename it or its folder)") << *path;

    const auto check = [&] (PluginHost& h)
    {
        const auto types = h.getKnownPlugins().getTypes();
        ASSERT_EQ (types.size(), 1);
        EXPECT_EQ (types[0].name, "Described Delay");
        EXPECT_EQ (bytesOf (types[0].fileOrIdentifier), utf8);

        std::vector<std::string> skipped;
        for (auto& id : h.getKnownPlugins().getBlacklistedFiles())
            skipped.push_back (bytesOf (id));
        std::sort (skipped.begin(), skipped.end());
        std::vector<std::string> expected { described, crashing, looping, dotted };
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (skipped, expected);
    };
    {
        SCOPED_TRACE ("after the scan");
        check (*host);
    }

    // A scan that is not a full one passes them by without a word.
    const auto linesBefore = scanLogLines().size();
    ASSERT_TRUE (runScan (false));
    EXPECT_EQ (scanLogLines().size(), linesBefore);

    // and the saved list gives back the same bytes
    PluginHost next;
    next.loadKnownPlugins();
    SCOPED_TRACE ("read back from plugins.xml");
    check (next);
}

TEST_F (PluginScan, NoFolderReportsStartAndEndOnly)
{
    host->setSearchPathsForTesting (juce::FileSearchPath());
    ASSERT_TRUE (runScan (false));

    ASSERT_EQ (progress.size(), 2u);
    EXPECT_EQ (progress[0].first, 0.0f);
    EXPECT_EQ (progress[0].second, juce::String::fromUTF8 ("Looking for VST3 plug-ins\xe2\x80\xa6"));
    EXPECT_EQ (progress[1].first, 1.0f);
    EXPECT_TRUE (progress[1].second.isEmpty());
    EXPECT_EQ (finishedCalls, 1);
    EXPECT_EQ (host->getScanner().getNumChildrenStarted(), 0);
}

// A full rescan forgets the crash list, but a write-protected one stays as it is.
TEST_F (PluginScan, AFullRescanKeepsAWriteProtectedCrashList)
{
    host->setSearchPathsForTesting (juce::FileSearchPath());
    const auto list = PluginHost::getCrashedListFile();
    ASSERT_TRUE (list.getParentDirectory().createDirectory());
    for (const bool writeProtected : { true, false })
    {
        SCOPED_TRACE (writeProtected ? "write-protected" : "writable");
        ASSERT_TRUE (writeCrashList (list, { "/plugins/crashed.vst3" }));
        ASSERT_EQ (::chmod (list.getFullPathName().toRawUTF8(), writeProtected ? 0444 : 0644), 0);
        ASSERT_TRUE (runScan (true));
        EXPECT_EQ (readCrashList (list), writeProtected ? juce::StringArray ("/plugins/crashed.vst3") : juce::StringArray());
        ::chmod (list.getFullPathName().toRawUTF8(), 0644);
    }
}

namespace
{
    // A bare parent end that records what the scan child sends.
    struct RecordingParent : juce::ChildProcessCoordinator
    {
        void handleMessageFromWorker (const juce::MemoryBlock& block) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            messages.add (block.toString());
        }

        juce::StringArray received()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return messages;
        }

        std::mutex mutex;
        juce::StringArray messages;
    };
}

TEST (ScanChild, GreetsAnswersInOrderAndLeavesWhenItsParentGoes)
{
    const juce::File program (VAZIDODU_BINARY_DIR "/bin/vazidodu");
    const juce::File zamEq (systemVst3.getChildFile ("ZamEQ2.vst3"));

    RecordingParent parent;
    ASSERT_TRUE (parent.launchWorkerProcess (program, "pluginscan"));

    EXPECT_TRUE (parent.sendMessageToWorker (makeScanRequest ("Internal", "anything")));
    EXPECT_TRUE (parent.sendMessageToWorker (makeScanRequest ("VST3", zamEq.getFullPathName())));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return parent.received().size() >= 3; }, 30000));

    const auto messages = parent.received();
    ASSERT_EQ (messages.size(), 3);

    // The greeting names the child, a live process started by this one.
    ASSERT_TRUE (messages[0].startsWith ("PID:"));
    const auto pid = messages[0].substring (4).getLargeIntValue();
    EXPECT_TRUE (platform::isLiveDirectChild (pid));

    // The replies come in the order of the requests: the built-in format is unknown there.
    auto first = juce::parseXML (messages[1]);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (messages[1].startsWith ("<?xml"));
    EXPECT_TRUE (first->hasTagName ("LIST"));
    EXPECT_EQ (first->getNumChildElements(), 0);

    auto second = juce::parseXML (messages[2]);
    ASSERT_NE (second, nullptr);
    if (zamEq.isDirectory())
    {
        ASSERT_EQ (second->getNumChildElements(), 1);
        EXPECT_TRUE (second->getChildElement (0)->hasTagName ("PLUGIN"));
    }

    // Without its parent the child ends by itself.
    parent.killWorkerProcess();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! platform::isLiveDirectChild (pid); }, 60000));

    // Started without a parent to reach, the program quits at once.
    juce::ChildProcess orphan;
    ASSERT_TRUE (orphan.start (juce::StringArray { program.getFullPathName(), "--pluginscan:pnobodyhere" }));
    EXPECT_TRUE (orphan.waitForProcessToFinish (60000));
    EXPECT_EQ (orphan.getExitCode(), 0u);
}

// A moduleinfo.json nested a hundred thousand levels deep ran the VST3 SDK's parser, which goes one
// call deeper for each level, out of stack: the scan child died on it (or, scanning in this
// process, the program). Such a description is refused before the host reads it, however its
// brackets are laid out; brackets in its strings and comments are no nesting, and a description
// holding them lists its plug-in as before.
TEST_F (PluginScan, ADescriptionNestedTooDeeplyIsRefusedBeforeTheHostReadsIt)
{
    const auto repeated = [] (const char* text, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += text;
        return s;
    };
    const std::string described = "{ \"Name\": \"Described\", \"Version\": \"1.0\" ";
    struct Case { const char* what; std::string text; bool refused; };
    const Case cases[] {
        { "arrays", repeated ("[", 1000000), true },
        { "objects", repeated ("{\"a\":", 100000), true },
        { "arrays after a string of closing brackets", "{ \"a\": \"" + repeated ("]", 1000) + "\", \"b\": " + repeated ("[", 1000000), true },
        { "arrays after a comment of closing brackets", "/* " + repeated ("]", 1000) + " */ " + repeated ("[", 1000000), true },
        { "arrays after an escaped quote", "{ \"a\": \"\\\"]]]]\", \"b\": " + repeated ("[", 1000000), true },
        { "65 levels", repeated ("[", 65) + repeated ("]", 65), true },
        { "brackets in a string", described + ", \"Notes\": \"" + repeated ("[", 100000) + "\" }", false },
        { "brackets in comments", described + "// " + repeated ("{", 1000) + "\n /* " + repeated ("[", 100000) + " */ }", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const vzdtest::TempDir dir;
        linkBundle (dir.dir, "Deep", fixtureLibrary ("DescribedModule"));
        const auto moduleInfo = dir / "Deep.vst3/Contents/Resources/moduleinfo.json";
        ASSERT_TRUE (moduleInfo.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (moduleInfo.replaceWithData (c.text.data(), c.text.size()));

        appDataFolder().getChildFile ("scan.log").deleteFile();
        host = std::make_unique<PluginHost>();
        host->setSearchPathsForTesting (juce::FileSearchPath (dir.dir.getFullPathName()));
        ASSERT_TRUE (runScan (true));

        const auto line = logLineFor ("Deep.vst3").toStdString();
        if (c.refused)
        {
            EXPECT_TRUE (std::regex_match (line, std::regex (R"(blacklist cannot load after \d+\.\d s \(its moduleinfo\.json is nested too deeply\)  .*/Deep\.vst3)")))
                << line;
            EXPECT_EQ (host->getNumSkipped(), 1);
        }
        else
        {
            EXPECT_TRUE (std::regex_match (line, std::regex (R"(ok        \d+ type\(s\)  \d+\.\d s  .*/Deep\.vst3)"))) << line;
            EXPECT_EQ (host->getNumSkipped(), 0);
        }
    }
}

// A moduleinfo.json that ends inside a number ("1." last, or an exponent mark with or without
// its sign) describes nothing: the scan examines the bundle to its end without reading past that
// text and goes on, skipping nothing (with the JUCE modules built instrumented, a read past its
// end ends the scan child, and the bundle would be skipped as a crash). Texts of 16 bytes and more
// are the ones whose copy has no room to spare after its end.
TEST_F (PluginScan, ADescriptionThatEndsInsideANumberIsReadNoFurtherThanItsEnd)
{
    for (const char* text : { "{\"a\":1.", "{ \"Name\": \"Described\", \"Version\": 1.",
                              "100000000000000e", "{ \"Name\": \"Described\", \"Version\": 1e",
                              "{ \"Name\": \"Described\", \"Version\": 2.5E+", "[1, 2, 3, 4, 5, 6, 7, 8e-",
                              "{ \"Name\": \"Described\", \"Version\": 0x" })
    {
        SCOPED_TRACE (text);
        const vzdtest::TempDir dir;
        linkBundle (dir.dir, "CutShort", fixtureLibrary ("DescribedModule"));
        const auto moduleInfo = dir / "CutShort.vst3/Contents/Resources/moduleinfo.json";
        ASSERT_TRUE (moduleInfo.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (moduleInfo.replaceWithData (text, std::strlen (text)));

        appDataFolder().getChildFile ("scan.log").deleteFile();
        host = std::make_unique<PluginHost>();
        host->setSearchPathsForTesting (juce::FileSearchPath (dir.dir.getFullPathName()));
        ASSERT_TRUE (runScan (true));

        EXPECT_EQ (host->getNumSkipped(), 0);
        EXPECT_TRUE (std::regex_match (logLineFor ("CutShort.vst3").toStdString(),
                                       std::regex (R"(ok        \d+ type\(s\)  \d+\.\d s  .*/CutShort\.vst3)")))
            << logLineFor ("CutShort.vst3");
    }
}
