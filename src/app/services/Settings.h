#pragma once
#include <juce_data_structures/juce_data_structures.h>

// The user's preferences: one XML properties file ("VAZI DODU.settings" in the application-data
// folder "VAZI DODU"), written 3000 ms after a change and when the settings are destroyed. The
// file is written here, as JUCE's properties file would write it, through the program's checked
// way of replacing a file: JUCE's own properties file never writes it.
class Settings : public juce::ApplicationProperties,
                 private juce::ChangeListener,
                 private juce::Timer
{
public:
    Settings();
    ~Settings() override;

    // Writes the user settings now when they have changes waiting; false when the file could
    // not be written whole (the earlier file stays then, and the changes stay waiting).
    bool saveIfNeeded();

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
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Settings)
    JUCE_DECLARE_NON_COPYABLE (Settings)
};
