/*
 * Supplies the program's per-user settings through JUCE's application properties, stored as XML in
 * the program's data folder. makeOptions fixes where and how the file is stored, the constructor
 * applies those options, and the destructor closes the files so that pending changes are written.
 * The typed getters read the stored text and return the caller's default for anything they cannot
 * parse.
 */
#include "app/Settings.h"
#include "platform/SpecialFolders.h"

juce::PropertiesFile::Options Settings::makeOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "VAZI DODU";
    o.filenameSuffix = "settings";
    // An absolute folder: JUCE would otherwise put the file straight under the home folder here.
    o.folderName = platform::appDataFolder().getFullPathName();
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = 3000;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    return o;
}

Settings::Settings()
{
    setStorageParameters (makeOptions());
}

Settings::~Settings()
{
    masterReference.clear();
    closeFiles();   // writes pending changes
}

bool Settings::getBool (const juce::String& key, bool defaultValue)
{
    // Only "1", "0", "true" or "false" in any letter case count, with surrounding spaces trimmed;
    // an absent key reads as empty text and so gives the default.
    const auto text = getUserSettings()->getValue (key).trim();
    if (text == "1" || text.equalsIgnoreCase ("true"))
        return true;
    if (text == "0" || text.equalsIgnoreCase ("false"))
        return false;
    return defaultValue;
}

int Settings::getInt (const juce::String& key, int defaultValue)
{
    const auto text = getUserSettings()->getValue (key).trim();
    // This accepts an optional leading minus sign followed by digits, at most 11 characters in
    // all, which is enough for "-2147483648". For example, "1-2" and "--5" are refused because a
    // '-' stands after index 0, and "-" alone is refused because it has no digit. "99999999999"
    // passes this test but is then refused by the range check below.
    if (! text.containsAnyOf ("0123456789") || ! text.containsOnly ("-0123456789") || text.length() > 11
        || text.lastIndexOfChar ('-') > 0)
        return defaultValue;
    const auto value = text.getLargeIntValue();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int> (value);
}

juce::File Settings::getProjectsFolder()
{
    const auto value = getUserSettings()->getValue ("projectsFolder");
    juce::File folder;
    if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
        folder = juce::File (value);
    else
        folder = platform::musicFolder().getChildFile ("VAZI DODU");

    // If the folder cannot be created, it is still returned as it is.
    if (! folder.isDirectory())
        folder.createDirectory();   // a failure shows up later in the caller's file operations
    return folder;
}
