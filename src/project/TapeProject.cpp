/*
 * Names tapes and their files, picks and creates the folder a tape is saved into, lists saved
 * tapes and tracks whether the tape has changed since it was last saved. Names are made file-safe
 * by getTapeFileName and folders are found through the platform helpers, which keep folder names
 * that are not UTF-8 usable. folderInUse ties a tape to its folder: getProjectFolder,
 * prepareSaveFolder and newTape read or reset it. Saved state is a Contents snapshot taken by
 * markSaved and compared by changedSince, so markSaved must follow every save or load.
 */
#include "project/TapeProject.h"

#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/PluginChain.h"
#include "platform/FileTimes.h"
#include "platform/FolderListing.h"
#include "project/ProjectJson.h"
#include "project/StemSeparation.h"

namespace
{
    // Case-insensitive, so two paths that differ only in letter case count as the same folder.
    bool samePath (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }

    // Whether the folder still carries the tape's file name. A folder's name may hold bytes that
    // are not UTF-8; the tape carries it as it is shown, so the two are compared as shown.
    bool carriesFileName (const juce::File& folder, const juce::String& fileName)
    {
        return platform::shownName (folder.getFileName()).equalsIgnoreCase (platform::shownName (fileName));
    }

    // Any kind of entry counts, so a plain file with the folder's name also makes the name taken.
    bool exists (const juce::File& path)
    {
        return platform::entryKind (path) != platform::EntryKind::none;
    }

    juce::String nowMs()
    {
        return juce::String (juce::Time::currentTimeMillis());
    }
}

// Trims before and after legalising, so "  My Song " gives "My Song".
juce::String getTapeFileName (const juce::String& tapeName)
{
    auto legal = juce::File::createLegalFileName (tapeName.trim()).trim();
    // "." and ".." would name the projects folder itself or its parent
    if (legal.isEmpty() || legal.containsOnly ("."))
        return "NEW RIRI";
    return legal;
}

juce::String rawTakeFileName (int trackIndex) { return "track" + juce::String (trackIndex + 1) + "_raw.wav"; }
juce::String fxTakeFileName (int trackIndex)  { return "track" + juce::String (trackIndex + 1) + "_FX.wav"; }

// Two fixed names, then a raw and an FX take name for each track, in track order: 2 + 2 *
// maxTracks names.
juce::StringArray tapeFileNames()
{
    juce::StringArray names { "project.json", "mix.wav" };
    for (int k = 0; k < TapeEngine::maxTracks; ++k)
    {
        names.add (rawTakeFileName (k));
        names.add (fxTakeFileName (k));
    }
    return names;
}

// The names a SPLIT folder may hold: the four stems of mix.wav, then for each track its FX print
// and that print's four stems. The "/" paths only give stemFileNames a source name; runStemSplit
// hands this list to completeInterrupted.
juce::StringArray splitFolderFileNames()
{
    juce::StringArray names;
    names.addArray (stemFileNames (juce::File ("/mix.wav")));
    for (int k = 0; k < TapeEngine::maxTracks; ++k)
    {
        names.add (fxTakeFileName (k));
        names.addArray (stemFileNames (juce::File ("/" + fxTakeFileName (k))));
    }
    return names;
}

// alive is shared so that runStemSplit can keep a copy and learn, after nested message loops, that
// this project was deleted.
TapeProject::TapeProject (TapeEngine& e, Settings& s)
    : alive (std::make_shared<bool> (true)), engine (&e), settings (&s)
{
    name = makeNewTapeName();
}

TapeProject::~TapeProject()
{
    *alive = false;
    splitJob.reset();   // a running split is cancelled and waited for by its own destructor
}

juce::File TapeProject::getProjectsFolder() const
{
    return settings->getProjectsFolder();
}

// Tries "NEW RIRI", then "RIRI 2" up to "RIRI 99999", and only if all are taken falls back to a
// millisecond timestamp.
juce::String TapeProject::makeNewTapeName() const
{
    const auto p = getProjectsFolder();
    if (! platform::childOf (p, "NEW RIRI").exists())
        return "NEW RIRI";
    for (int i = 2; i <= 99999; ++i)
    {
        const auto candidate = "RIRI " + juce::String (i);
        if (! platform::childOf (p, candidate).exists())
            return candidate;
    }
    return "RIRI " + nowMs();
}

// The folder in use stays the tape's folder while its name still matches the tape's file name;
// after a rename the tape points at a new folder under the projects folder.
juce::File TapeProject::getProjectFolder() const
{
    const auto fileName = getTapeFileName (name);
    if (folderInUse != juce::File() && carriesFileName (folderInUse, fileName))
        return folderInUse;
    return platform::childOf (getProjectsFolder(), fileName);
}

// If the named folder exists but is not this tape's own, the tape is renamed to the first free
// "<name> N", e.g. "Song" becomes "Song 2", and notice says so. folderInUse is updated only when a
// folder is returned; an empty File means creation failed.
juce::File TapeProject::prepareSaveFolder (juce::String& notice)
{
    notice = {};
    if (name.trim().isEmpty())
        name = makeNewTapeName();

    auto folder = getProjectFolder();
    if (folder.getFullPathName().isNotEmpty() && exists (folder) && ! samePath (folder, folderInUse))
    {
        // that folder belongs to another tape: this one takes a free name
        const auto p = getProjectsFolder();
        const auto base = getTapeFileName (name);
        juce::String candidate;
        for (int i = 2; i <= 99999 && candidate.isEmpty(); ++i)
        {
            // Each candidate goes through getTapeFileName again before it is checked, as the
            // folder's name is.
            const auto c = base + " " + juce::String (i);
            if (! exists (platform::childOf (p, getTapeFileName (c))))
                candidate = c;
        }
        if (candidate.isEmpty())
            candidate = base + " " + nowMs();

        notice = "A tape named \"" + name + "\" already exists " + juce::String::fromUTF8 ("\xe2\x80\x94")
               + " saving as \"" + candidate + "\"";
        name = candidate;
        folder = platform::childOf (p, getTapeFileName (candidate));
    }

    if (platform::entryKind (folder) != platform::EntryKind::folder && ! platform::createFolder (folder))
        return {};

    folderInUse = folder;
    return folder;
}

// Turns an empty folder into error text naming the path that was tried, and reports any rename
// notice at the given progress fraction.
juce::File TapeProject::openSaveFolder (const ProgressCallback& onProgress, float noticeAt, juce::String& error)
{
    juce::String notice;
    const auto folder = prepareSaveFolder (notice);
    if (folder == juce::File())
    {
        error = "Couldn't create the project folder:\n" + platform::shownName (getProjectFolder().getFullPathName());
        return {};
    }
    if (notice.isNotEmpty())
        reportProgress (onProgress, noticeAt, notice);
    return folder;
}

juce::StringArray TapeProject::listProjects() const
{
    // Listed through the byte-safe listing: a folder named in bytes that are not UTF-8 is listed
    // (in the program's text form of such names) and can be opened by that name.
    juce::StringArray names;
    try
    {
        const auto p = getProjectsFolder();
        std::vector<ProjectEntry> entries;
        for (const auto& entry : platform::listFolder (p))
        {
            // Hidden folders and folders without a project.json file are not tapes and are left
            // out.
            if (! entry.isFolder || entry.name.startsWithChar ('.'))
                continue;
            const auto json = platform::childOf (p, entry.name).getChildFile ("project.json");
            if (platform::entryKind (json) != platform::EntryKind::file)
                continue;
            entries.push_back ({ entry.name, juce::jmax<juce::int64> (0, platform::lastModifiedMs (json)) });
        }
        // Newest project.json first; equal times fall back to natural name order, so "RIRI 2"
        // comes before "RIRI 10". Negative times were clamped to 0 above.
        std::stable_sort (entries.begin(), entries.end(), [] (const ProjectEntry& a, const ProjectEntry& b)
        {
            if (a.modified != b.modified)
                return a.modified > b.modified;
            return a.name.compareNatural (b.name, false) < 0;
        });
        for (auto& e : entries)
            names.add (e.name);
    }
    catch (...)
    {
        return {};
    }
    return names;
}

void TapeProject::newTape()
{
    engine->stop();
    engine->runWithCallbackRemoved ([this]
    {
        // Errors while clearing are swallowed, so the project state below is reset in every case.
        try
        {
            engine->eraseAllTracks();
            for (auto& track : engine->tracks)
                if (track->chain != nullptr)
                {
                    track->chain->closeEditors();
                    track->chain->clear();
                }
            if (engine->masterChain != nullptr)
            {
                engine->masterChain->closeEditors();
                engine->masterChain->clear();
            }
        }
        catch (...) {}
    });
    folderInUse = juce::File();
    keptTakes.clear();
    keptTakesFolder = juce::File();
    ownFiles.clear();
    ownFilesFolder = juce::File();
    lastSplitFiles.clear();
    name = makeNewTapeName();
    markSaved();   // nothing on the new tape to lose
}

//==============================================================================
TapeProject::Contents TapeProject::captureContents() const
{
    // The saved document without its save time and rate, plus one take version per track; an empty
    // track counts as 0, so whatever version it holds does not matter.
    Contents contents;
    // the save time differs at every save, and the takes are written at the rate the device
    // runs: a rate change converts them, the same takes still
    auto document = toProjectJson (*this);
    if (auto* root = document.getDynamicObject())
    {
        root->removeProperty ("saved");
        root->removeProperty ("sampleRate");
    }
    contents.document = juce::JSON::toString (document, true);
    for (const auto& track : engine->tracks)
        contents.takeVersions.push_back (track->recordedLength.load() > 0 ? track->takeVersion : 0u);
    return contents;
}

void TapeProject::markSaved()
{
    savedContents = captureContents();
}

bool TapeProject::changedSince (const Contents& earlier) const
{
    // While recording the tape always counts as changed, whatever the snapshot says.
    return engine->transport.load() == TapeEngine::recording || captureContents() != earlier;
}

bool TapeProject::hasSomethingToSave() const
{
    // A tape that already has a folder counts, even with no takes.
    if (folderInUse != juce::File())
        return true;
    for (const auto& track : engine->tracks)
        if (track->recordedLength.load() > 0)
            return true;
    return false;
}

bool TapeProject::hasUnsavedChanges() const
{
    // A new tape with no takes and no folder never reports unsaved changes, even when its snapshot
    // differs from the saved one.
    if (engine->transport.load() == TapeEngine::recording)
        return true;
    return hasSomethingToSave() && changedSince (savedContents);
}
