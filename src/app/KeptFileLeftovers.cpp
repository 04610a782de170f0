/*
 * Collects where the five kept files live, groups their names by parent folder, and calls
 * FileReplacement::removeLeftovers once for each folder with that folder's names.
 */
#include "app/KeptFileLeftovers.h"

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "platform/FileReplacement.h"

#include <map>

void removeLeftoversOfKeptFiles()
{
    const juce::File files[] { Settings::makeOptions().getDefaultFile(), PluginHost::getKnownPluginsFile(),
                               PluginHost::getCrashedListFile(), scanLogFile(), TapeEngine::getDeviceSettingsFile() };

    // by folder (they share one, unless the system names another for one of them)
    std::map<juce::String, juce::StringArray> namesByFolder;
    // Keying by full path with addIfNotAlreadyThere means two entries for the same file give one
    // name, and one shared folder gives one call.
    for (const auto& file : files)
        namesByFolder[file.getParentDirectory().getFullPathName()].addIfNotAlreadyThere (file.getFileName());
    for (const auto& [folder, names] : namesByFolder)
        platform::FileReplacement::removeLeftovers (juce::File (folder), names);
}
