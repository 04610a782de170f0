#pragma once
#include "platform/FileReplacement.h"
#include "project/Progress.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TapeEngine;
class Settings;
namespace platform { class FolderAccess; class FileHandle; }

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

    // Names of the tapes in the projects folder, newest "project.json" first. A folder name that
    // is not UTF-8 is given in the program's text form of such names (platform/FolderListing.h):
    // the projects folder's child of that name (platform::childOf) opens; platform::shownName
    // gives its display form.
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

    // Bounces the tape into "mix.wav" and splits that into stems in the tape folder's "SPLIT";
    // the bounce takes the first fifth of the progress. Empty on success, else the message.
    juce::String splitMix (ProgressCallback onProgress);

    // Prints one track (0-based) through its chain into "SPLIT" and splits that take into stems
    // beside it. Empty on success, else the message.
    juce::String splitTrack (int trackIndex, ProgressCallback onProgress);

    juce::File getProjectsFolder() const;

    // Writes the tape into its folder: each recorded track's raw take and its take printed
    // through the track's chain, "mix.wav" with bounce- or split-on-save, "project.json" last.
    // One step: the folder holds the tape as saved before until every new file is written, then
    // all take their places and the erased tracks' takes go. Empty on success, else the message
    // for the user.
    // At a name the tape no longer uses (an empty track's takes, "mix.wav" of a tape without
    // takes) a save removes only a file the tape had: one the "project.json" standing in the
    // folder names, or one this tape read at OPEN or wrote at an earlier SAVE or BOUNCE into this
    // folder, while it is still that file. Anything else there (a user's take to bring in later)
    // stays.
    juce::String save (ProgressCallback onProgress);

    // Replaces the tape with the project in the folder (or the folder of the file) given.
    // Every check comes before anything changes, the reading of every take through to its end
    // too (keeping nothing of it): a take that cannot be read refuses the open, the tape left as
    // it was. Only then is the tape erased and the takes read again into the memory it gave back,
    // so that no second tape is held beside it. Empty on success, else the message. A folder
    // whose name is not UTF-8 gives the tape its shown name, and later saves go back into it.
    // Takes that cannot be loaded are left out, named on the engine's status line, and their
    // files are kept by later saves (see keepsTakeFiles): a take name at which no file can be
    // read (a link to nothing, a folder, a socket, ...), a take that holds audio its header does
    // not give, a take that finds no memory on the emptied tape, and a take whose file gave other
    // samples when it was read again (changed meanwhile). A take that finds no memory for its
    // check while the tape holds takes refuses the open.
    juce::String open (const juce::File& target);

    // Renders the offline mix and writes it as "mix.wav" into the tape's folder; the file, or
    // an empty file with the message in error. A SAVE into the folder cut short is made whole
    // before the mix takes its place; one under way, or one that cannot be made whole here,
    // stops the bounce with the folder as it was.
    juce::File bounce (juce::String& error, ProgressCallback onProgress);

    // For tests: runs when open has checked every take and is about to erase the tape and load
    // them.
    std::function<void()> afterTakesChecked;

    // True when the track's take files in the folder in use could not be loaded when the tape
    // was opened and the track has no take since: a save leaves those files as they are.
    bool keepsTakeFiles (int trackIndex) const;

    // The tape as SAVE would write it: "project.json" without its save time and the device's
    // rate (the mix, the chains and their units' state, the labels, the switches) and the version
    // of every track's take (0 for a track without one).
    struct Contents
    {
        juce::String document;
        std::vector<juce::uint32> takeVersions;
        bool operator== (const Contents& other) const { return document == other.document && takeVersions == other.takeVersions; }
        bool operator!= (const Contents& other) const { return ! operator== (other); }
    };
    Contents captureContents() const;

    // Takes the tape as it is now for what was saved: a save, an open and a new tape do this
    // themselves; the deck does it for the tape it starts with.
    void markSaved();

    // Whether SAVE writes this tape: it holds a take, or it has a folder (it was opened, or saved
    // before) whose "project.json" and takes a save brings up to date, takes or none (erased takes
    // deleted, takes that could not be loaded kept). A new tape without any take is not saved.
    bool hasSomethingToSave() const;

    // Quitting, a restart, NEW and OPEN would lose something that SAVE would keep: a recording is
    // under way, or SAVE writes the tape (hasSomethingToSave) and it differs from what was last
    // saved, opened or started anew.
    bool hasUnsavedChanges() const;
    // The tape differs from contents taken earlier (or records).
    bool changedSince (const Contents& earlier) const;

    juce::String name;
    int quality = 0;              // 0 = 32-bit float, 1 = 24-bit, 2 = 16-bit
    bool bounceOnSave = false;
    bool autoSplit = false;
    std::atomic<bool> splitRunning { false };
    std::unique_ptr<juce::Thread> splitJob;
    juce::StringArray lastSplitFiles;
    // After a SAVE that would bounce or split: why it kept "mix.wav" and the stems as they were
    // (takes that OPEN left out, which a new mix would lack: "the take of track 2 is not loaded");
    // empty when it made them anew or was not asked to.
    juce::String keptMixReason;
    // After an OPEN or a SAVE: the temporary files it cleared away, which a save, a bounce or a
    // split cut short had left in the tape's folder (those in "SPLIT" as "SPLIT/<name>"), as
    // shown names; empty when it cleared none away.
    juce::StringArray clearedLeftovers;
    // Those files in words for a message ("cleared away 2 temporary files a SAVE cut short had
    // left: .mix.wav.vazidodu-0123456789abcdef.tmp, ..."); empty when there are none.
    juce::String clearedLeftoversText() const;
    std::shared_ptr<bool> alive;
    TapeEngine* engine;
    Settings* settings;
    juce::File folderInUse;

private:
    // prepareSaveFolder for a job: a folder that cannot be created becomes the job's error text,
    // a notice about a new name is reported at noticeAt.
    juce::File openSaveFolder (const ProgressCallback& onProgress, float noticeAt, juce::String& error);

    struct SaveState;
    void saveJob (SaveState& state, const ProgressCallback& onProgress);
    void loadJob (const juce::var& document, const platform::FolderAccess& folder, double sampleRate, juce::String& error);
    void bounceJob (const ProgressCallback& onProgress, juce::String& error, juce::File& result);
    void printTrackForSplit (int trackIndex, const ProgressCallback& onProgress, juce::String& error,
                             std::unique_ptr<platform::FolderAccess>& folder, juce::File& printedFile);

    // Where the split-on-save hands the new "mix.wav" (reached through folder) to the stem split driver.
    juce::String splitAfterSave (const juce::File& mixFile, const platform::FolderAccess& folder,
                                 const ProgressCallback& onProgress, float from, const juce::String& savedMessage);

    // runStemSplit on files reached through the access to a project folder: lastSplitFiles and the
    // paths in the message name the folder itself.
    juce::String runStemSplitIn (const platform::FolderAccess& access, const juce::File& source,
                                 const juce::File& stemFolder, ProgressCallback onProgress, float from, float to);

    // Records a file of the folder that this tape read or wrote, as it stands now (see ownFiles).
    void noteOwnFile (const juce::File& folder, const juce::String& fileName,
                      const platform::FileReplacement::Stamp& stamp);

    Contents savedContents;       // as last saved, opened or started anew
    juce::File keptTakesFolder;   // the opened folder whose unloadable takes are kept
    juce::Array<int> keptTakes;   // their track indices

    // The files of ownFilesFolder that this tape read (the takes OPEN loaded) or wrote (SAVE,
    // BOUNCE), by name, each as it stood then: a save may remove one of them only while it is
    // still that file. Size, inode and time tell it within one run on one mount, which is all
    // they are kept for.
    juce::File ownFilesFolder;
    std::map<juce::String, platform::FileReplacement::Stamp> ownFiles;

    JUCE_DECLARE_NON_COPYABLE (TapeProject)
};

// One entry of the project list.
struct ProjectEntry
{
    juce::String name;          // the folder's name in text form
    juce::int64 modified = 0;   // milliseconds since 1970 of its "project.json"
};

// File-name form of a tape name: trimmed, made legal, "NEW RIRI" when nothing is left
// (also for names made only of dots, which would name the projects folder or its parent).
juce::String getTapeFileName (const juce::String& tapeName);

// "track1_raw.wav" / "track1_FX.wav" for track index 0.
juce::String rawTakeFileName (int trackIndex);
juce::String fxTakeFileName (int trackIndex);

// The names of the files a tape keeps in its folder, and in its "SPLIT" folder (the stems of the
// mix and of each track's printed take, and those printed takes): the only names a save, a split
// or the completion of either that was cut short there ever replaces or removes.
juce::StringArray tapeFileNames();
juce::StringArray splitFolderFileNames();

// The folder at the path as the completion of a change cut short there and the sweep of its
// leftovers may reach it: a real folder only, never one that a symbolic link at the path leads
// to (a tape's "SPLIT" linked to a folder outside the tape). It is opened without following a
// link into handle and reached, while handle lives, through "/proc/self/fd/N" (the path itself
// when it cannot be opened: the completion, which cannot open it either, says so). Empty when a
// link, anything else or nothing stands at the path.
juce::File reachRealFolder (const juce::File& path, platform::FileHandle& handle);
