#pragma once
#include <juce_core/juce_core.h>

#include "project/Progress.h"

#include <atomic>
#include <memory>

class TapeEngine;
class Settings;

// The tape being worked on, seen as a document: its name, the bit depth of its takes, the
// save-time switches, the folder on disk that belongs to it and the one stem split that may run
// for it. It owns no audio: everything goes through the engine and its chains.
// Message thread only (splitRunning is read by the deck while a split runs).
class TapeProject
{
public:
    TapeProject (TapeEngine& engine, Settings& settings);
    ~TapeProject();

    // First free tape name in the projects folder: "NEW RIRI", else "RIRI 2", "RIRI 3", ...
    juce::String makeNewTapeName() const;

    // The folder the tape belongs to (the folder in use while it still carries the tape's
    // file name, else the projects folder's child of that name).
    juce::File getProjectFolder() const;

    // The folder a save, bounce or track print writes into, created on disk; empty when it
    // cannot be created. notice receives a message when the tape had to take another name.
    juce::File prepareSaveFolder (juce::String& notice);

    // Names of the tapes in the projects folder, newest "project.json" first.
    juce::StringArray listProjects() const;

    // Starts an empty tape: erases every take, clears every chain, takes a fresh name.
    void newTape();

    // Asks a running stem split to stop.
    void cancelSplit();

    // Splits source into four stems in stemFolder on its own thread while the message loop keeps
    // running; the split's progress is mapped onto from..to of onProgress. Empty on success (then
    // lastSplitFiles holds the stems), "Cancelled" when the user or the shutdown stopped it, else
    // the message. Refuses while another split runs.
    juce::String runStemSplit (const juce::File& source, const juce::File& stemFolder,
                               ProgressCallback onProgress, float from, float to);

    juce::File getProjectsFolder() const;

    juce::String name;
    int quality = 0;              // 0 = 32-bit float, 1 = 24-bit, 2 = 16-bit
    bool bounceOnSave = false;
    bool autoSplit = false;
    std::atomic<bool> splitRunning { false };
    std::unique_ptr<juce::Thread> splitJob;
    juce::StringArray lastSplitFiles;
    std::shared_ptr<bool> alive;
    TapeEngine* engine;
    Settings* settings;
    juce::File folderInUse;

private:
    JUCE_DECLARE_NON_COPYABLE (TapeProject)
};

// One entry of the project list.
struct ProjectEntry
{
    juce::String name;
    juce::int64 modified = 0;   // milliseconds since 1970 of its "project.json"
};

// File-name form of a tape name: trimmed, made legal, "NEW RIRI" when nothing is left
// (also for names made only of dots, which would name the projects folder or its parent).
juce::String getTapeFileName (const juce::String& tapeName);

// "track1_raw.wav" / "track1_FX.wav" for track index 0.
juce::String rawTakeFileName (int trackIndex);
juce::String fxTakeFileName (int trackIndex);
