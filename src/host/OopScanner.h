#pragma once
#include "host/PluginHost.h"

#include <atomic>
#include <memory>
#include <vector>

// The custom scanner of the host's known list: each plug-in file is examined in a scan child
// process (this program started with "--pluginscan:<pipe>"), so that a plug-in that crashes
// or hangs while it is examined cannot take the program down. A watchdog gives up a child
// that stops using processor time; crashed and stuck files are skipped (blacklisted).
// Children that answered are kept for the next file; all are ended when the scan ends.
class PluginHost::OopScanner : public juce::KnownPluginList::CustomScanner
{
public:
    explicit OopScanner (PluginHost& host);
    ~OopScanner() override;

    // Scans one file in a child; false means "skip this file from now on".
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override;

    // End of a format's pass: ends every idle child.
    void scanFinished() override;

    // True once the scan was stopped, or when the calling pool job has been asked to exit.
    bool shouldExit() const;

    void setCancelled (bool shouldBeCancelled) { cancelled = shouldBeCancelled; }

    // Ends and deletes every idle child (busy ones are ended by their own job).
    void releaseAllChildren();

    // The lists the three scan jobs share change and are read only under this lock: the known
    // list's blacklist and the directory scanner's failed files and progress, which JUCE
    // changes without a lock of its own. A job holds it through a ScopedListsLock around each
    // step of the directory scanner; findPluginTypesFor lets go of it while the file is
    // examined, so the jobs still scan side by side. Other readers of the blacklist take it too.
    juce::CriticalSection& getListsLock() noexcept { return listsLock; }

    class ScopedListsLock
    {
    public:
        explicit ScopedListsLock (OopScanner& scanner);
        ~ScopedListsLock();

    private:
        OopScanner& scanner;
        JUCE_DECLARE_NON_COPYABLE (ScopedListsLock)
    };

    // How many child processes this scanner has started so far.
    int getNumChildrenStarted() const { return childrenStarted.load(); }

    // The executable started as the scan child: this program's own unless set (tests are not
    // the program, so they point it at the built program). An empty file restores the default.
    static void setChildExecutable (const juce::File& executable);
    static juce::File getChildExecutable();

    // For tests: the connection time-out of the children started from now on (how long a child
    // may stay silent before it counts as gone). 0 restores the default, 8000 ms.
    static void setChildConnectionTimeoutMs (int timeoutMs);

    // For tests: how long a child started from now on may take to connect while it lives
    // (0 restores the default, 60000 ms). It does not follow the no-progress limit of a file.
    static void setChildStartLimitMs (int limitMs);

    // For tests: the next count requests sent to a child fail, as a send to a child whose
    // connection broke does.
    static void setFailingSendsForTesting (int count);

    class Child;

private:
    // An idle child, else a new one; null when none could be started, with why in whyNone.
    std::unique_ptr<Child> takeChild (juce::String& whyNone);
    void returnToPool (std::unique_ptr<Child> child);   // an idle child that answered

    PluginHost& host;
    juce::CriticalSection listsLock;
    juce::CriticalSection poolLock;
    std::vector<std::unique_ptr<Child>> pool;
    std::atomic<bool> cancelled { false };
    std::atomic<int> childrenStarted { 0 };

    JUCE_DECLARE_NON_COPYABLE (OopScanner)
};
