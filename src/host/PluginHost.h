#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>

class BuiltinFxFormat;

// The one plug-in host of the process: the plug-in formats (the built-in "Internal" format
// first, then VST3), the list of known plug-in types with its blacklist of skipped files,
// and the files the host keeps in the application-data folder: "plugins.xml",
// "plugins-crashed.txt" and "scan.log".
class PluginHost
{
public:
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

    // The number of skipped (blacklisted) files.
    int getNumSkipped() const;

    // True when the file or identifier is in the blacklist of skipped files.
    bool isSkipped (const juce::String& fileOrIdentifier) const;

    void saveKnownPlugins();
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
    // The scan thread and the out-of-process scanner (installed as the custom scanner of
    // knownPlugins) belong here once scanning is added.
    BuiltinFxFormat* builtinFormat = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};

// The best known type standing for a saved description: same file and ids, else same
// format and one id, else same name and maker; wanted itself when nothing matches.
juce::PluginDescription findBestKnownMatch (PluginHost& host, juce::PluginDescription wanted);

// True when a scanned identifier names a shell plug-in (one file holding many plug-ins).
bool isShellPluginIdentifier (const juce::String& identifier);

// True when the command line starts this program as a scan child.
bool isScanChildCommandLine (const juce::String& commandLine);

// The user's application-data folder + "VAZI DODU" (not created here).
juce::File appDataFolder();

// Appends one time-stamped line to "scan.log" (emptied first once it has grown past 2 MiB).
void appendScanLog (const juce::String& text);
