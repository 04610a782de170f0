#pragma once
#include <juce_data_structures/juce_data_structures.h>

// The user's preferences: one XML properties file ("VAZI DODU.settings" in the application-data
// folder "VAZI DODU"), written 3000 ms after a change and when the settings are destroyed.
class Settings : public juce::ApplicationProperties
{
public:
    Settings();
    ~Settings();

    // "projectsFolder", else "VAZI DODU" in the Music folder; created when missing.
    juce::File getProjectsFolder();

    // Typed readers: a missing value, or one of the wrong type, gives the default.
    bool getBool (const juce::String& key, bool defaultValue);
    int getInt (const juce::String& key, int defaultValue);

    // "pdc" (default true) and "bufferSize" (default 0: none).
    bool getPdc() { return getBool ("pdc", true); }
    int getBufferSize() { return getInt ("bufferSize", 0); }

    static juce::PropertiesFile::Options makeOptions();

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Settings)
    JUCE_DECLARE_NON_COPYABLE (Settings)
};
