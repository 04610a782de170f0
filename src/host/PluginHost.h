#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class BuiltinFxFormat;

// The one plug-in host of the process: the plug-in formats (the built-in "Internal" format
// first, then VST3), the list of known plug-in types with its blacklist of skipped files,
// and the files the host keeps in the application-data folder: "plugins.xml",
// "plugins-crashed.txt" and "scan.log".
class PluginHost
{
public:
    class OopScanner;

    PluginHost();
    ~PluginHost();

    juce::AudioPluginFormatManager& getFormatManager() { return formatManager; }
    juce::KnownPluginList& getKnownPlugins() { return knownPlugins; }
    BuiltinFxFormat* getBuiltinFormat() const { return builtinFormat; }

    // The folders to scan for a format: its defaults, plus for "VST3" the folders named by
    // the common-program-files environment variables, each joined with "VST3".
    juce::FileSearchPath getSearchPaths (juce::AudioPluginFormat& format) const;

    // The no-progress limit for scanning one file (longer for shell plug-ins).
    int getScanTimeoutMs (const juce::String& fileOrIdentifier) const;

    // Scanning. startScan runs one pass over every scannable format on the scan thread, each
    // file examined in a scan child process; progress and the finished call arrive on the
    // message thread. Only one scan runs at a time: a call while one runs does nothing.
    // A full rescan first empties the skipped list and the crash list.
    using ScanProgressCallback = std::function<void (float fraction, const juce::String& text)>;
    void startScan (ScanProgressCallback onProgress, std::function<void()> onFinished, bool fullRescan);

    // Asks a running scan to end: idle scan children are ended at once, busy ones within
    // 50 ms; the finished call still comes.
    void stopScan();

    bool isScanning() const { return scanning.load(); }

    // The custom scanner installed in the known list.
    OopScanner& getScanner() const { return *scanner; }

    // When no scan child can start, a plug-in file is examined in this process (marked in the
    // crash list, so that a crash skips it at the next start) only while nothingUnsaved says
    // that a crash would lose nothing; otherwise, and while none is set, the file is left for the
    // next scan with a line in the scan log. nothingUnsaved is called on the message thread.
    void setInProcessScanAllowed (std::function<bool()> nothingUnsaved);

    // Asks that check on the message thread (directly when called there) and waits for its
    // answer unless giveUp says to stop waiting; false without an answer.
    bool mayScanInProcess (const std::function<bool()>& giveUp) const;

    // For tests only: shorter no-progress limits, and scan folders in place of the real ones.
    void setScanTimeoutsForTesting (int normalMs, int shellMs);
    void setSearchPathsForTesting (std::optional<juce::FileSearchPath> paths);

    // The number of skipped (blacklisted) files.
    int getNumSkipped() const;

    // True when the file or identifier is in the blacklist of skipped files.
    bool isSkipped (const juce::String& fileOrIdentifier) const;

    // Writes the list of known plug-ins ("plugins.xml"); false when it could not be written whole
    // (the earlier file stays then).
    bool saveKnownPlugins();
    void loadKnownPlugins();

    static juce::File getKnownPluginsFile();
    static juce::File getCrashedListFile();

    // The picker menu: the built-in units first (ids from 1000), then the known effects
    // grouped by maker. idMap receives a copy of the description for every id added.
    juce::PopupMenu buildPluginMenu (std::map<int, juce::PluginDescription>& idMap);

    static constexpr int firstMenuId = 1000;
    static constexpr int noPluginsMenuId = 1000999;

private:
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    int scanTimeoutMs = 60000;
    int shellScanTimeoutMs = 900000;
    std::atomic<bool> scanning { false };
    std::unique_ptr<juce::Thread> scanThread;
    OopScanner* scanner = nullptr;
    BuiltinFxFormat* builtinFormat = nullptr;
    std::optional<juce::FileSearchPath> searchPathsForTesting;
    juce::CriticalSection inProcessScanLock;
    std::function<bool()> inProcessScanAllowed;   // under inProcessScanLock
    // Cleared when the host goes, so a finished message still in the queue does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};

// The best known type standing for a saved description: same file and ids (a saved VST3
// plug-in names the library inside its bundle, the list the bundle), else same format and one
// id, else same name and maker, first among the types whose file is still there; wanted itself
// when nothing matches.
juce::PluginDescription findBestKnownMatch (PluginHost& host, juce::PluginDescription wanted);

// The XML of a description as juce::PluginDescription::createXml writes it, but exact to the
// byte: the descriptive name is written whenever its bytes differ from the name's. JUCE compares
// the two as characters, and a name that starts with a byte it decodes to nothing (0xC0, say)
// compares equal to an empty descriptive name, which then reads back as the name. Every
// description the host writes (the known list, a scan child's reply, a chain) goes through here.
std::unique_ptr<juce::XmlElement> createDescriptionXml (const juce::PluginDescription& description);

// True when a scanned identifier names a shell plug-in (one file holding many plug-ins).
bool isShellPluginIdentifier (const juce::String& identifier);

// True when the command line starts this program as a scan child.
bool isScanChildCommandLine (const juce::String& commandLine);

// In a scan child: the worker that serves the parent's scan requests, connected to the
// parent named on the command line; null when the command line is not a scan child's or the
// connection cannot be made.
std::unique_ptr<juce::ChildProcessWorker> createScanWorker (const juce::String& commandLine);

// The scan request: the format name and the file or identifier, each as its bytes (UTF-8, or
// whatever bytes a file name holds) followed by one zero byte. Parsing reads missing parts as
// empty texts.
juce::MemoryBlock makeScanRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);
std::pair<juce::String, juce::String> parseScanRequest (const juce::MemoryBlock& request);

// Lists the plug-in types in one file with its format. A VST3 bundle is listed only once the
// library it holds for this machine has loaded in this process, under a name the VST3 host can
// load it by later, and only with the classes that library's factory offers: otherwise nothing
// is listed and the reason is returned (the loader's own when it refused the library). Empty
// when the file was listed.
juce::String findTypesInFile (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                              juce::OwnedArray<juce::PluginDescription>& results);

// The user's application-data folder + "VAZI DODU" (not created here).
juce::File appDataFolder();

// "scan.log" in appDataFolder().
juce::File scanLogFile();

// Appends one time-stamped line to "scan.log", ending in CR LF, with one write at the end of the
// file in place; a log grown past 2 MiB is first cut to its newer lines (the last MiB of them),
// replaced whole. True when the line was written; a line that could not be written whole leaves
// the log as it was.
bool appendScanLog (const juce::String& text);
