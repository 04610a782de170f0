#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The user's preferences: one XML properties file ("VAZI DODU.settings" in the application-data
// folder "VAZI DODU"), written 3000 ms after a change and when the settings are destroyed. The
// file is written here, as JUCE's properties file would write it, through the program's checked
// way of replacing a file: JUCE's own properties file never writes it. What stands at the file's
// place is never deleted: a file that holds no readable settings is kept beside it (".damaged"),
// and one that cannot be moved aside, or cannot be read, stays as it is while the program runs on
// the defaults; a file that reads is used also when it cannot be written. JUCE's properties file
// (getUserSettings()) reads only a file its own writer made: otherwise it names a place where
// nothing stands, and holds the settings read here.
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

    // Who tells the user, once in the settings' life (once per run), that changes could not be
    // written: the handler gets a sentence saying so and why ("Settings could not be kept — VAZI
    // DODU.settings is write-protected. ..."), on the message thread, when the write fails, or at
    // once when one failed before the handler was set, or the settings started from what they
    // cannot keep (what stands at the file's place and where). An empty handler tells nobody.
    void setNotKeptHandler (std::function<void (const juce::String& message)> handler);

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
    void notKept (const juce::String& message);

    juce::File settingsFile;   // (JUCE's properties file names another place when it must not read this one)
    bool leftAsItIs = false;   // what stood at the file's place is never written in this run
    std::function<void (const juce::String&)> notKeptHandler;
    juce::String notKeptMessage;   // a failure not told yet
    bool notKeptTold = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Settings)
    JUCE_DECLARE_NON_COPYABLE (Settings)
};
