#include "host/PluginHost.h"

#include "host/BuiltinFxFormat.h"
#include "host/CrashListEntry.h"
#include "platform/SpecialFolders.h"

PluginHost::PluginHost()
{
    auto builtin = std::make_unique<BuiltinFxFormat>();
    builtinFormat = builtin.get();
    formatManager.addFormat (builtin.release());
    formatManager.addDefaultFormats();
}

PluginHost::~PluginHost() = default;

juce::FileSearchPath PluginHost::getSearchPaths (juce::AudioPluginFormat& format) const
{
    auto paths = format.getDefaultLocationsToSearch();

    if (format.getName() == "VST3")
    {
        // The Windows Program Files and local application-data folders have no Linux
        // counterpart; the environment variables are honoured when someone sets them.
        for (auto* variable : { "COMMONPROGRAMFILES", "COMMONPROGRAMFILES(x86)", "CommonProgramW6432" })
        {
            const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
            if (value.isNotEmpty())
                paths.addIfNotAlreadyThere (juce::File::getCurrentWorkingDirectory()
                                                .getChildFile (value).getChildFile ("VST3"));
        }
    }

    paths.removeRedundantPaths();
    return paths;
}

int PluginHost::getScanTimeoutMs (const juce::String& fileOrIdentifier) const
{
    auto timeout = juce::jmax (1000, scanTimeoutMs);
    if (isShellPluginIdentifier (fileOrIdentifier))
        timeout = juce::jmax (timeout, shellScanTimeoutMs);
    return timeout;
}

int PluginHost::getNumSkipped() const
{
    return knownPlugins.getBlacklistedFiles().size();
}

bool PluginHost::isSkipped (const juce::String& fileOrIdentifier) const
{
    return knownPlugins.getBlacklistedFiles().contains (fileOrIdentifier);
}

void PluginHost::saveKnownPlugins()
{
    const auto file = getKnownPluginsFile();
    file.getParentDirectory().createDirectory();

    if (auto xml = knownPlugins.createXml())
        xml->writeTo (file);
}

void PluginHost::loadKnownPlugins()
{
    if (auto xml = juce::parseXML (getKnownPluginsFile()))
        knownPlugins.recreateFromXml (*xml);

    // Files that were being scanned in this process when it died are skipped from now on.
    for (auto& identifier : readCrashList (getCrashedListFile()))
        knownPlugins.addToBlacklist (identifier);
}

juce::File PluginHost::getKnownPluginsFile()
{
    return appDataFolder().getChildFile ("plugins.xml");
}

juce::File PluginHost::getCrashedListFile()
{
    return appDataFolder().getChildFile ("plugins-crashed.txt");
}

bool isShellPluginIdentifier (const juce::String& identifier)
{
    return identifier.contains ("WaveShell")
        || (identifier.startsWith ("AudioUnit:") && identifier.contains (",ksWV"));
}

bool isScanChildCommandLine (const juce::String& commandLine)
{
    return commandLine.contains ("--pluginscan:");
}

juce::File appDataFolder()
{
    return platform::appDataFolder();
}

void appendScanLog (const juce::String& text)
{
    // Created on first use and never destroyed, so that scan threads still running at exit
    // never meet a dead lock.
    static auto* scanLogLock = new juce::CriticalSection();
    const juce::ScopedLock lock (*scanLogLock);

    const auto file = appDataFolder().getChildFile ("scan.log");

    if (file.existsAsFile() && file.getSize() > 2 * 1024 * 1024)
    {
        juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
        if (temp.getFile().create().wasOk())
            temp.overwriteTargetFileWithTemporary();
    }

    file.getParentDirectory().createDirectory();

    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return;

    const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + text + "\n";
    out.writeText (line, false, false, "\r\n");
}
