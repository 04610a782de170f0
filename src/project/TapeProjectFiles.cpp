// Saving, opening and bouncing a tape.
#include "project/TapeProject.h"

#include "app/services/UntrustedText.h"
#include "engine/OutsideAudioFile.h"
#include "engine/TapeEngine.h"
#include "host/PluginChain.h"
#include "platform/FileHandle.h"
#include "platform/FolderAccess.h"
#include "platform/FolderListing.h"
#include "platform/ReplacementSet.h"
#include "project/AudioFiles.h"
#include "project/Mixdown.h"
#include "project/ProjectJson.h"
#include "project/StemSeparation.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    juce::String emDash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    juce::String splitRunningText()
    {
        return "A stem split is still running. Wait for it to finish or cancel it first.";
    }

    // A path in a message: its name may hold bytes that are not UTF-8.
    juce::String shownPath (const juce::File& path)
    {
        return platform::shownName (path.getFullPathName());
    }

    juce::String couldNotWrite (const juce::String& fileName, const juce::File& folder,
                                platform::FileReplacement::Failure failure = platform::FileReplacement::Failure::other)
    {
        if (failure == platform::FileReplacement::Failure::writeProtected)
            return "Couldn't write " + fileName + emDash() + "the file is write-protected in\n" + shownPath (folder);
        return "Couldn't write " + fileName + emDash() + "check disk space and permissions for\n"
             + shownPath (folder);
    }

    // Whether a folder stands at the name of the file the replacement was to put in its place: no
    // rename puts a file there (one that stood there from the start stops a change before its
    // first rename, one that came meanwhile fails the rename with EISDIR).
    bool folderStandsAt (const platform::FileReplacement& replacement)
    {
        struct stat st {};
        return replacement.getErrorNumber() == EISDIR
            || (::lstat (platform::nativePath (replacement.getTarget()).c_str(), &st) == 0 && S_ISDIR (st.st_mode));
    }

    // couldNotWrite for the file of a replacement that failed, a folder at its name said as such.
    juce::String couldNotWrite (const platform::FileReplacement& replacement, const juce::File& folder)
    {
        const auto fileName = replacement.getTarget().getFileName();
        if (folderStandsAt (replacement))
            return "Couldn't write " + fileName + emDash() + "a folder stands at that name in\n" + shownPath (folder);
        return couldNotWrite (fileName, folder, replacement.getFailure());
    }

    // "the take of track 2 is not loaded", "the takes of tracks 2, 5 are not loaded"
    juce::String notLoadedText (const juce::StringArray& tracks)
    {
        return tracks.size() == 1 ? "the take of track " + tracks[0] + " is not loaded"
                                  : "the takes of tracks " + tracks.joinIntoString (", ") + " are not loaded";
    }

    // The names a saved project.json uses: its own and its tracks' takes. False when it cannot be
    // read as one.
    bool namesInProjectJson (const juce::File& json, juce::StringArray& names)
    {
        juce::var document;
        if (untrusted::readJsonFile (json, document).isNotEmpty() || document.getDynamicObject() == nullptr)
            return false;
        names.add ("project.json");
        if (const auto* tracks = document.getProperty ("tracks", {}).getArray())
            for (const auto& track : *tracks)
                for (const auto* key : { "raw", "fx" })
                    if (const auto name = track.getProperty (key, {}); name.isString() && name.toString().isNotEmpty())
                        names.add (name.toString());
        return true;
    }

    // What stands in the way of a folder's next use: a change into it that is not finished.
    struct Unfinished
    {
        juce::String text;      // empty when nothing does
        bool underWay = false;  // another process is making it right now
        juce::String note;      // what was found and kept, for the line that says the folder is used
    };

    Unfinished unfinishedText (const platform::ReplacementSet::Completion& completion, const juce::String& ofWhat,
                               const juce::String& underWayText, const juce::String& keptIn = {},
                               const juce::String& whichFolder = "this folder")
    {
        using Outcome = platform::ReplacementSet::Completion::Outcome;
        if (completion.outcome == Outcome::underWay)
            return { underWayText, true, {} };
        if (completion.outcome == Outcome::folderUnreadable)
            return { whichFolder + " " + completion.why + ", so this program cannot tell whether the last " + ofWhat
                         + " was left unfinished.", false, {} };
        if (completion.outcome == Outcome::refused)
            return { "the last " + ofWhat + " did not finish, and this program cannot finish it: " + completion.why + ".", false, {} };
        if (completion.outcome == Outcome::setAside)
            return { {}, false, "the last " + ofWhat + " was cut off before it changed anything; its unfinished record was kept as "
                                    + quoted (keptIn + completion.keptAs) };
        return {};
    }

    // A note after a sentence of its own: its first letter made a capital.
    juce::String asSentence (const juce::String& note)
    {
        return note.substring (0, 1).toUpperCase() + note.substring (1) + ".";
    }

    // A save or a split that had decided its change when the program was ended (killed, the power
    // cut) is made whole before the folder is read or written again: the tape is then the one that
    // save wrote, never part of it beside part of the one before. A change that cannot be made
    // whole here (its journal is not one this program can follow in this folder, or another
    // process is making it) is left as it stands and named: the folder must not be used then.
    // A record of a change cut off before it was whole decided nothing: it is kept aside, the
    // folder used as it stands, and the note says so. A folder OPEN is pointed at that holds no
    // tape (no project.json, and none that a save cut short puts in place now) has nothing set
    // aside, in it or in its SPLIT: its files are not the program's to move. (SAVE and BOUNCE
    // act in the folder the program made for the tape.)
    Unfinished finishInterruptedChanges (const juce::File& folder, bool inSplitToo, bool opening = false)
    {
        const auto json = folder.getChildFile ("project.json");
        const bool holdsATape = ! opening || platform::entryStands (json);
        using Torn = platform::ReplacementSet::TornJournal;
        const auto tape = platform::ReplacementSet::completeInterrupted (folder, tapeFileNames(), "project.json",
                                                                         namesInProjectJson, holdsATape ? Torn::setAside : Torn::leave);
        const auto unfinished = unfinishedText (tape, "SAVE into this folder", "another SAVE into this folder is under way");
        if (unfinished.text.isNotEmpty() || ! inSplitToo || (opening && ! platform::entryStands (json)))
            return unfinished;
        platform::FileHandle handle;
        const auto splitFolder = reachRealFolder (folder.getChildFile ("SPLIT"), handle);
        if (splitFolder == juce::File())
            return unfinished;   // no SPLIT of the tape's own: a link to a folder elsewhere is never acted in
        const auto split = platform::ReplacementSet::completeInterrupted (splitFolder, splitFolderFileNames());
        const bool shut = split.outcome == platform::ReplacementSet::Completion::Outcome::folderUnreadable;
        auto inSplit = unfinishedText (split, shut ? "stem split into it" : "stem split into this tape's SPLIT folder",
                                       "a stem split into this tape's SPLIT folder is under way", "SPLIT/",
                                       "this tape's SPLIT folder");
        if (inSplit.text.isEmpty() && unfinished.note.isNotEmpty())
            inSplit.note = unfinished.note + (inSplit.note.isNotEmpty() ? "; " + inSplit.note : juce::String());
        return inSplit;
    }

    // What a save, a bounce or a split ended part way (the program killed) left in the tape's
    // folder and its own SPLIT folder (never one a link leads to): the temporary files of the
    // program's own, never anything else. Their shown names (those in "SPLIT" as "SPLIT/<name>").
    juce::StringArray removeLeftoverTemporaries (const juce::File& folder, bool inSplitToo)
    {
        juce::StringArray removed;
        for (const auto& name : platform::ReplacementSet::removeLeftovers (folder, tapeFileNames()))
            removed.add (platform::shownName (name));
        if (! inSplitToo)
            return removed;
        platform::FileHandle handle;
        if (const auto splitFolder = reachRealFolder (folder.getChildFile ("SPLIT"), handle); splitFolder != juce::File())
            for (const auto& name : platform::ReplacementSet::removeLeftovers (splitFolder, splitFolderFileNames()))
                removed.add ("SPLIT/" + platform::shownName (name));
        return removed;
    }

    // The stamp of the regular file at the name in the folder (reached as JUCE reaches it);
    // no file for anything else, a link included.
    platform::FileReplacement::Stamp stampIn (const juce::File& folder, const juce::String& name)
    {
        const platform::FileHandle handle (::open (platform::nativePath (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return handle.isOpen() ? platform::FileReplacement::stampAt (handle.get(), platform::bytesOfName (name))
                               : platform::FileReplacement::Stamp {};
    }

    // The message with a clause after it: a sentence of its own after one that ended, else after
    // a dash. The message alone when the clause is empty.
    juce::String followedBy (const juce::String& message, const juce::String& clause)
    {
        if (clause.isEmpty())
            return message;
        if (message.endsWithChar ('.'))
            return message + " " + asSentence (clause);
        return message + emDash() + clause + ".";
    }

    bool samePath (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }

    // Why no file can be read at a name in the tape's folder (a take's, project.json), in words
    // after the name ("track1_raw.wav is a link to nothing"); empty when a regular file there
    // opens for reading.
    juce::String unreadableText (const juce::File& file, const juce::String& name)
    {
        int error = 0;
        switch (platform::whyUnreadable (file, &error))
        {
            case platform::Unreadable::no:            return {};
            case platform::Unreadable::linkToNothing: return name + " is a link to nothing";
            case platform::Unreadable::loopOfLinks:   return name + " is a loop of links";
            case platform::Unreadable::folder:        return name + " is a folder, not a file";
            case platform::Unreadable::pipe:          return name + " is a pipe, not a file";
            case platform::Unreadable::socket:        return name + " is a socket, not a file";
            case platform::Unreadable::device:        return name + " is a device, not a file";
            case platform::Unreadable::noPermission:  return name + " may not be read (no permission)";
            case platform::Unreadable::otherError:    break;
        }
        return name + " can't be read (" + juce::String::fromUTF8 (std::strerror (error)) + ")";
    }
}

juce::File reachRealFolder (const juce::File& path, platform::FileHandle& handle)
{
    handle.close();
    const auto native = platform::nativePath (path);
    struct stat st {};
    if (native.empty() || native[0] != '/' || ::lstat (native.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
        return {};
    const int descriptor = ::open (native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    handle = platform::FileHandle (descriptor);
    if (handle.isOpen())
        return juce::File ("/proc/self/fd/" + juce::String (handle.get()));
    // a link (or anything else) put there since is left alone as well
    return error == ELOOP || error == ENOTDIR || error == ENOENT ? juce::File() : path;
}

void TapeProject::noteOwnFile (const juce::File& folder, const juce::String& fileName,
                               const platform::FileReplacement::Stamp& stamp)
{
    if (! samePath (ownFilesFolder, folder))
    {
        ownFiles.clear();
        ownFilesFolder = folder;
    }
    if (stamp.isFile())
        ownFiles[fileName] = stamp;
    else
        ownFiles.erase (fileName);
}

struct TapeProject::SaveState
{
    juce::String error;
    juce::File folder;                               // as the tape names it
    std::unique_ptr<platform::FolderAccess> access;  // how its files are reached
    juce::File mixFile;                              // reached through access
    juce::String note;                               // what was found in the folder and kept
    float stepsDone = 0, stepsInAll = 1;

    float fraction() const { return stepsDone / stepsInAll; }
};

bool TapeProject::keepsTakeFiles (int trackIndex) const
{
    return keptTakes.contains (trackIndex) && folderInUse != juce::File() && samePath (folderInUse, keptTakesFolder)
        && trackIndex >= 0 && trackIndex < (int) engine->tracks.size()
        && engine->tracks[(size_t) trackIndex]->recordedLength.load() <= 0;
}

juce::String TapeProject::clearedLeftoversText() const
{
    if (clearedLeftovers.isEmpty())
        return {};
    const auto count = clearedLeftovers.size();
    return "cleared away " + juce::String (count) + (count == 1 ? " temporary file" : " temporary files")
         + " a SAVE cut short had left: " + clearedLeftovers.joinIntoString (", ");
}

//==============================================================================
juce::String TapeProject::save (ProgressCallback onProgress)
{
    if (splitRunning)
        return splitRunningText();

    clearedLeftovers.clear();
    try
    {
        engine->stop();
        SaveState state;
        engine->runWithCallbackRemoved ([&] { saveJob (state, onProgress); });

        if (state.error.isNotEmpty())
            return clearedLeftovers.isEmpty() ? state.error : state.error + "\n" + asSentence (clearedLeftoversText());
        markSaved();   // "project.json" is written: what a split after it gives changes nothing of it

        auto message = "Saved " + quoted (name) + " to " + shownPath (state.folder);
        if (state.note.isNotEmpty())
            message << emDash() << state.note << ".";
        if (keptMixReason.isNotEmpty())
            message << emDash() << "mix.wav and the stems were kept as they were: " << keptMixReason << ".";
        if (state.mixFile != juce::File())
            return splitAfterSave (state.mixFile, *state.access, onProgress, state.fraction(), message);

        reportProgress (onProgress, 1.0f, followedBy (message, clearedLeftoversText()));
        return {};
    }
    catch (const std::exception& e)
    {
        return "Save failed: " + juce::String (e.what());
    }
    catch (...)
    {
        return "Save failed: unexpected error.";
    }
}

juce::String TapeProject::splitAfterSave (const juce::File& mixFile, const platform::FolderAccess& folder,
                                          const ProgressCallback& onProgress, float from,
                                          const juce::String& savedMessage)
{
    // The tape is saved whatever the split gives; after the split only locals are used, the
    // project may be gone when it was cancelled by the shutdown.
    const auto cleared = clearedLeftoversText();
    const auto split = runStemSplitIn (folder, mixFile, folder.get().getChildFile ("SPLIT"), onProgress, from, 1.0f);
    if (split == "Cancelled")
    {
        reportProgress (onProgress, 1.0f, followedBy (savedMessage + " (stem split cancelled)", cleared));
        return {};
    }
    if (split.isNotEmpty())
        return followedBy (savedMessage, cleared) + "\nbut the stem split failed:\n" + split;

    reportProgress (onProgress, 1.0f, followedBy (savedMessage + " + 4 stems in SPLIT/", cleared));
    return {};
}

void TapeProject::saveJob (SaveState& s, const ProgressCallback& onProgress)
{
    const double R = engine->sampleRate;
    const int T = (int) engine->tracks.size();
    keptMixReason = {};

    if (R <= 0)
    {
        s.error = "No audio device" + emDash() + "open SETUP and pick a device before saving.";
        return;
    }

    s.folder = openSaveFolder (onProgress, 0.0f, s.error);
    if (s.folder == juce::File())
        return;
    s.access = std::make_unique<platform::FolderAccess> (s.folder);
    if (! s.access->isReachable())
    {
        s.error = "Couldn't write project.json in\n" + shownPath (s.folder);
        return;
    }
    const auto folder = s.access->get();

    const auto unfinished = finishInterruptedChanges (folder, ! splitRunning);
    s.note = unfinished.note;
    if (unfinished.text.isNotEmpty())
    {
        s.error = unfinished.underWay ? "Couldn't save " + quoted (name) + " now" + emDash() + unfinished.text
                                            + "; try again once it has finished."
                                      : "Couldn't save " + quoted (name) + emDash() + unfinished.text + "\n"
                                            + shownPath (s.folder) + "\nNothing in the folder was changed.";
        return;
    }
    clearedLeftovers = removeLeftoverTemporaries (folder, ! splitRunning);

    int W = 0;
    for (auto& t : engine->tracks)
        if (t->recordedLength.load() > 0)
            ++W;

    // A mix made while takes that OPEN could not load are left out would lack them: the mix and
    // its stems stay as they are then, and the save says so.
    juce::StringArray leftOut;
    for (int k = 0; k < T; ++k)
        if (keepsTakeFiles (k))
            leftOut.add (juce::String (k + 1));
    if ((bounceOnSave || autoSplit) && ! leftOut.isEmpty())
        keptMixReason = notLoadedText (leftOut);
    const bool mix = (bounceOnSave || autoSplit) && leftOut.isEmpty();
    const bool split = autoSplit && W > 0 && leftOut.isEmpty();
    s.stepsInAll = (float) (2 * W + (mix ? 2 : 0) + (split ? 1 : 0) + 1);
    s.stepsDone = 0;

    // The save is one step: every new file is written whole and synced beside its target first,
    // and only once all are do they take their places ("project.json" last), the files of erased
    // tracks go, and the folder is synced. A failure on the way leaves the folder as it was.
    platform::ReplacementSet changes (folder);
    juce::Array<int> newTakes;   // tracks whose files hold a new take once the changes are in place
    std::vector<std::pair<juce::String, const platform::FileReplacement*>> written;
    juce::StringArray removed;

    // At a name the tape no longer uses only a file the tape had goes: one the project.json that
    // stands in the folder names, while that project.json is the one this tape read at OPEN or
    // wrote at its last SAVE (one another process saved since, or a person put there, names files
    // this tape never had), or one this tape read at OPEN or wrote at an earlier SAVE or BOUNCE
    // into this folder while it is still that file. Either goes only while it is still the file
    // looked at here: one another process saves there meanwhile stays. A name where nothing stands
    // is no part of the change; a user's file there (a take copied in to bring in later) stays.
    const bool ownFilesHere = samePath (ownFilesFolder, s.folder);
    juce::StringArray namedBySavedJson;
    if (const auto ownJson = ownFiles.find ("project.json");
        ownFilesHere && ownJson != ownFiles.end() && stampIn (folder, "project.json") == ownJson->second)
        namesInProjectJson (folder.getChildFile ("project.json"), namedBySavedJson);
    const auto removeIfTheTapesOwn = [&] (const juce::String& fileName)
    {
        const auto now = stampIn (folder, fileName);
        if (! now.isFile())
            return;
        const auto own = ownFiles.find (fileName);
        if (namedBySavedJson.contains (fileName)
            || (ownFilesHere && own != ownFiles.end() && now == own->second))
        {
            changes.removeWhenReplaced (fileName, now);
            removed.add (fileName);
        }
    };

    // One buffer serves every track: the raw take is written, then printed through the chain
    // in place and written again as the FX take. With a mix and a track that sounds through its
    // chain, each take goes into the mix as it is printed, so that every chain runs once: the mix
    // is then sized before the first take (its memory beside one take, as a mixdown of printed
    // takes needs anyway), and a mix that cannot be made fails the save where the mix comes,
    // after the takes, as ever. Without such a track the mix is made after the takes.
    juce::AudioBuffer<float> take;
    juce::AudioBuffer<float> mixBuffer;
    Mixdown mixdown (*engine, mixBuffer);
    bool mixAlongside = false;
    if (mix && W > 0)
        for (int k = 0; k < T; ++k)
            mixAlongside = mixAlongside || mixdown.wantsPrint (k);
    const auto mixRefused = mixAlongside ? mixdown.begin() : juce::String();
    const TapeRenderer renderer { TapeRenderer::Mode::offline };

    for (int k = 0; k < T; ++k)
    {
        auto& track = *engine->tracks[(size_t) k];
        const auto raw = rawTakeFileName (k);
        const auto fx = fxTakeFileName (k);

        if (track.recordedLength.load() <= 0)
        {
            // takes of an earlier save from a track erased since; the files of a take that
            // could not be loaded when the tape was opened stay
            if (! keepsTakeFiles (k))
            {
                removeIfTheTapesOwn (raw);
                removeIfTheTapesOwn (fx);
            }
            continue;
        }

        reportProgress (onProgress, s.fraction(), "Printing track " + juce::String (k + 1) + " raw...");
        s.stepsDone += 1;
        engine->readTrack (k, take);
        if (take.getNumChannels() < 1 || take.getNumSamples() < 1)
        {
            removeIfTheTapesOwn (raw);
            removeIfTheTapesOwn (fx);
            s.stepsDone += 1;
            if (mixAlongside && ! mixdown.wantsPrint (k))
                mixdown.addTrack (k);
            continue;
        }
        auto& rawFile = changes.add (raw);
        if (! writeWavTo (rawFile, take, R, quality))
        {
            s.error = couldNotWrite (raw, s.folder, rawFile.getFailure());
            return;
        }
        newTakes.add (k);
        written.push_back ({ raw, &rawFile });

        reportProgress (onProgress, s.fraction(), "Printing track " + juce::String (k + 1) + " FX...");
        s.stepsDone += 1;
        renderer.runTrackChain (track.chain.get(), take, R);
        auto& fxFile = changes.add (fx);
        if (! writeWavTo (fxFile, take, R, quality))
        {
            s.error = couldNotWrite (fx, s.folder, fxFile.getFailure());
            return;
        }
        written.push_back ({ fx, &fxFile });
        if (mixAlongside)
            mixdown.addTrack (k, &take);
    }
    take = juce::AudioBuffer<float>();

    if (mix)
    {
        if (W == 0)
        {
            removeIfTheTapesOwn ("mix.wav");
            s.stepsDone += 2;
        }
        else
        {
            const float from = s.fraction();
            s.stepsDone += 1;
            const auto refused = mixAlongside ? mixRefused : mixdown.begin();
            if (refused.isNotEmpty())
            {
                s.error = refused;
                return;
            }
            // with the mix made alongside the takes are in it already: only their texts
            for (int j = 0; j < T; ++j)
            {
                if (engine->tracks[(size_t) j]->recordedLength.load() <= 0)
                    continue;
                mixdown.reportTrack (j, onProgress, from, s.fraction());
                if (! mixAlongside)
                    mixdown.addTrack (j);
            }
            mixdown.finish (onProgress, from, s.fraction());
            reportProgress (onProgress, s.fraction(), "Writing mix.wav...");
            s.stepsDone += 1;
            auto& mixFile = changes.add ("mix.wav");
            if (! writeWavTo (mixFile, mixBuffer, R, quality))
            {
                s.error = couldNotWrite ("mix.wav", s.folder, mixFile.getFailure());
                return;
            }
            written.push_back ({ "mix.wav", &mixFile });
            mixBuffer = juce::AudioBuffer<float>();
        }
    }

    reportProgress (onProgress, s.fraction(), "Saving project.json...");
    s.stepsDone += 1;
    auto& json = changes.add ("project.json");
    const auto document = projectJsonBytes (toProjectJson (*this));
    if (! json.writeAndFinish (document.getData(), document.getSize()))
    {
        s.error = json.getFailure() == platform::FileReplacement::Failure::writeProtected
                    ? couldNotWrite ("project.json", s.folder, json.getFailure())
                    : "Couldn't write project.json in\n" + shownPath (s.folder);
        return;
    }
    if (! changes.commit())
    {
        using Stop = platform::ReplacementSet::Stop;
        const auto* stopped = changes.getStopped();
        if (changes.wasDecided())
            s.error = "Couldn't finish saving " + quoted (name) + emDash()
                    + (stopped != nullptr ? stopped->getTarget().getFileName() + " could not be put in its place ("
                                                + juce::String::fromUTF8 (std::strerror (stopped->getErrorNumber())) + ")"
                                          : juce::String ("the folder could not be synced"))
                    + " in\n" + shownPath (s.folder)
                    + "\nThe save is half made, and nothing is lost: the next OPEN or SAVE of this tape completes it.";
        else if (changes.getStop() == Stop::temporaryGone && stopped != nullptr)
            s.error = "Couldn't save " + quoted (name) + emDash() + "the temporary file of " + stopped->getTarget().getFileName()
                    + " was taken away while the save ran, in\n" + shownPath (s.folder) + "\nNothing in the folder was changed.";
        else if (changes.getStop() == Stop::writeProtectedRemoval)
            s.error = "Couldn't remove " + changes.getStoppedName() + emDash() + "the file is write-protected in\n" + shownPath (s.folder);
        else if (changes.getStop() == Stop::journalStands)
            s.error = "Couldn't save " + quoted (name) + " now" + emDash()
                    + "another SAVE into this folder is under way; try again once it has finished.";
        else if (changes.getStop() == Stop::journalNotWritten)
            s.error = "Couldn't save " + quoted (name) + emDash() + "its record of the change (" + platform::ReplacementSet::journalName
                    + ") could not be written; check disk space and permissions for\n" + shownPath (s.folder)
                    + "\nNothing in the folder was changed.";
        else if (stopped != nullptr && stopped != &json)   // a folder at its name, or its rename failed
            s.error = couldNotWrite (*stopped, s.folder);
        else
            s.error = "Couldn't write project.json in\n" + shownPath (s.folder);
        return;
    }

    for (const auto k : newTakes)
        keptTakes.removeFirstMatchingValue (k);   // their files hold the new takes now
    for (const auto& [fileName, replacement] : written)
        noteOwnFile (s.folder, fileName, replacement->getStamp());
    noteOwnFile (s.folder, "project.json", json.getStamp());
    for (const auto& fileName : removed)
        noteOwnFile (s.folder, fileName, {});
    if (split)
        s.mixFile = folder.getChildFile ("mix.wav");
}

//==============================================================================
juce::String TapeProject::open (const juce::File& target)
{
    clearedLeftovers.clear();
    try
    {
        // read through the target's bytes: a folder listed under a name that is not UTF-8 opens
        auto folder = target;
        const auto kind = platform::entryKind (target);
        if (kind == platform::EntryKind::file || kind == platform::EntryKind::other)
            folder = target.getParentDirectory();

        const platform::FolderAccess access (folder);
        if (platform::entryKind (folder) != platform::EntryKind::folder || ! access.isReachable())
            return "Can't find that tape:\n" + shownPath (target);
        const auto inside = access.get();

        const auto jsonFile = inside.getChildFile ("project.json");
        const auto shownFolder = quoted (platform::shownName (folder.getFileName()));
        // a folder that may not be read is said as such: nothing in it can be looked at or finished
        if (platform::entryType (jsonFile) == platform::EntryType::denied)
            return "Can't read that folder (permission denied):\n" + shownPath (folder);
        const auto unfinished = finishInterruptedChanges (inside, ! splitRunning, true);
        if (unfinished.text.isNotEmpty())
        {
            if (! unfinished.underWay && ! platform::entryStands (jsonFile))
                return "That folder isn't a VAZI DODU project (no project.json):\n" + shownPath (folder);
            if (unfinished.underWay)
                return "Can't open " + shownFolder + " now" + emDash() + unfinished.text + "; try again once it has finished.";
            return "Can't open " + shownFolder + emDash() + unfinished.text + "\n" + shownPath (folder)
                 + "\nThe current tape and that folder were left as they are.";
        }
        if (! platform::entryStands (jsonFile))
            return "That folder isn't a VAZI DODU project (no project.json):\n" + shownPath (folder);
        // Something stands at the name that is no file that can be read (a pipe, a folder, a link
        // to a disk not mounted, a file that may not be read): said as it is, never as damaged.
        if (const auto unreadable = unreadableText (jsonFile, "project.json"); unreadable.isNotEmpty())
            return "Can't read project.json in\n" + shownPath (folder) + "\n" + unreadable;

        // Everything the load reads is read here first, the chain texts included, so that a
        // damaged document is refused while the current tape is still untouched.
        juce::var document;
        int readError = 0;
        const auto jsonRead = stampIn (inside, "project.json");
        auto problem = untrusted::readJsonFile (jsonFile, document, {}, &readError);
        if (readError != 0)
            return OutsideAudioFile::readErrorText ("project.json") + " in\n" + shownPath (folder);
        if (problem.isEmpty() && document.getDynamicObject() != nullptr)
            problem = findUnreadableChain (document, (int) engine->tracks.size());
        if (problem.isNotEmpty() || document.getDynamicObject() == nullptr)
            return "project.json is damaged in\n" + shownPath (folder) + "\n" + problem;

        // Every take is read through once before anything changes, keeping nothing of it: a take
        // that cannot be read (damaged, cut short) refuses the open with the tape as it was. Only
        // then is the tape erased and each take read again, into the memory the tape gave back, so
        // that no second tape is ever held beside it. Takes that cannot be loaded are left out,
        // named on the status line, and their files kept by later saves: a take name at which no
        // file can be read (a link to a disk not mounted, a folder, a socket, a pipe, a file that
        // may not be read), a take that holds audio its header does not give, a take that finds no
        // memory once the tape is empty, and a take whose file gave other samples the second time
        // (changed while the tape was opened).
        const double R = engine->sampleRate;
        const auto tapeLength = TapeEngine::tapeLengthFor (R, tapeMinutesOf (document, engine->tapeMinutes.load()));
        const int T = (int) engine->tracks.size();
        std::vector<TakeDigest> checked ((size_t) T);
        std::vector<bool> toLoad ((size_t) T, false);
        // each take file as it stood before it was first read, and, once loaded, as it stands then:
        // a take file that stayed the same throughout is one this tape read
        std::vector<platform::FileReplacement::Stamp> beforeReading ((size_t) T), readFiles ((size_t) T);
        std::vector<juce::String> failures ((size_t) T);
        const auto leaveOut = [&] (int i, const juce::String& why) { failures[(size_t) i] = why; };
        for (int i = 0; i < T; ++i)
        {
            const auto take = inside.getChildFile (rawTakeFileName (i));
            if (! platform::entryStands (take))
                continue;
            const auto unreadable = unreadableText (take, rawTakeFileName (i));
            if (unreadable.isNotEmpty())
            {
                leaveOut (i, unreadable);
                continue;
            }
            juce::String readerError;
            beforeReading[(size_t) i] = stampIn (inside, rawTakeFileName (i));
            const auto reading = checkTake (*engine, take, tapeLength, checked[(size_t) i], readerError);
            if (reading == TakeReading::read)
            {
                toLoad[(size_t) i] = true;
                continue;
            }
            // a read that failed (a failing disk, a dropped mount) says so: the take need not be damaged
            if (reading == TakeReading::refused && readerError == OutsideAudioFile::readErrorText (rawTakeFileName (i)))
                return "Can't open " + shownFolder + emDash() + readerError + "\nThe current tape was left as it is.";
            if (reading == TakeReading::refused)
                return "Can't open " + shownFolder + emDash() + rawTakeFileName (i)
                     + " is damaged:\n" + readerError + "\nThe current tape was left as it is.";
            if (reading == TakeReading::outOfMemory && engine->getLongestTake() > 0)
                return "Not enough memory to open " + shownFolder + " beside the current tape" + emDash()
                     + "SAVE this tape, then start a NEW one and OPEN it there.";
            leaveOut (i, readerError);
        }
        if (afterTakesChecked)
            afterTakesChecked();

        engine->stop();
        juce::String error;
        engine->runWithCallbackRemoved ([&]
        {
            engine->eraseAllTracks();   // its memory is the opened tape's now
            loadJob (document, access, R, error);
            if (error.isNotEmpty())
                return;

            std::vector<TapeEngine::ReadyTake> takes ((size_t) T);
            for (int i = 0; i < T; ++i)
            {
                if (! toLoad[(size_t) i])
                    continue;
                juce::String readerError;
                TakeDigest digest;
                const auto reading = readTake (*engine, inside.getChildFile (rawTakeFileName (i)), tapeLength,
                                               takes[(size_t) i], readerError, &digest);
                if (reading == TakeReading::read && digest == checked[(size_t) i])
                {
                    if (const auto now = stampIn (inside, rawTakeFileName (i)); now == beforeReading[(size_t) i])
                        readFiles[(size_t) i] = now;
                    continue;
                }
                takes[(size_t) i] = {};
                const bool readFailed = readerError == OutsideAudioFile::readErrorText (rawTakeFileName (i));
                leaveOut (i, reading == TakeReading::outOfMemory || readFailed ? readerError
                                                                               : rawTakeFileName (i) + " changed while the tape was opened");
            }
            engine->replaceAllTakes (takes);
        });
        if (error.isEmpty())
        {
            clearedLeftovers = removeLeftoverTemporaries (inside, ! splitRunning);
            ownFiles.clear();
            ownFilesFolder = folder;
            for (int i = 0; i < T; ++i)
                if (failures[(size_t) i].isEmpty())
                    noteOwnFile (folder, rawTakeFileName (i), readFiles[(size_t) i]);
            // the project.json read, while it is still that file: the tape's own
            if (stampIn (inside, "project.json") == jsonRead)
                noteOwnFile (folder, "project.json", jsonRead);
            juce::StringArray named;
            keptTakes.clear();
            for (int i = 0; i < T; ++i)
            {
                if (failures[(size_t) i].isEmpty())
                    continue;
                keptTakes.add (i);
                named.add ("track " + juce::String (i + 1) + " (" + failures[(size_t) i] + ")");
            }
            // so are plug-ins of its chains that could not be made: their slots stay as saved
            const auto plugins = unloadedPlugins (*engine);
            const auto kept = plugins.isEmpty() ? "those takes stay on disk and saving keeps them."
                            : named.isEmpty()   ? "those plug-ins stay in the tape and saving keeps them."
                                                : "those takes stay on disk, those plug-ins in the tape, and saving keeps them.";
            named.addArray (plugins);
            markSaved();   // the tape is the one on disk
            if (! named.isEmpty())
                engine->ticker->postStatus (followedBy (followedBy ("Opened " + quoted (name) + ", but couldn't load "
                                                                        + named.joinIntoString (", ") + emDash() + kept,
                                                                    unfinished.note),
                                                        clearedLeftoversText()));
            else if (unfinished.note.isNotEmpty() || ! clearedLeftovers.isEmpty())
                engine->ticker->postStatus (followedBy (followedBy ("Opened " + quoted (name), unfinished.note),
                                                        clearedLeftoversText()));
        }
        return error;
    }
    catch (const std::exception& e)
    {
        return "Open failed: " + juce::String (e.what());
    }
    catch (...)
    {
        return "Open failed: unexpected error.";
    }
}

// Everything but the takes, which open reads after it (at the engine's rate).
void TapeProject::loadJob (const juce::var& document, const platform::FolderAccess& access, double, juce::String& error)
{
    const auto& folder = access.getFolder();
    for (auto& t : engine->tracks)
    {
        t->armed = false;
        t->muted = false;
        t->level = 0.8f;
        t->pan = 0.0f;
        setChainFromText (t->chain.get(), {});
    }
    if (engine->masterChain != nullptr)
    {
        engine->masterChain->closeEditors();
        engine->masterChain->clear();
    }

    if (! applyProjectJson (*this, document))
    {
        error = "project.json is damaged in\n" + shownPath (folder);
        return;
    }

    // the folder's name as it is shown: one that is not UTF-8 stays the folder's all the same
    // (the folder in use carries the tape's file name as long as the shown names agree)
    const auto folderName = platform::shownName (folder.getFileName());
    if (getTapeFileName (name) != folderName)
        name = folderName;
    folderInUse = folder;
    keptTakes.clear();
    keptTakesFolder = folder;
}

//==============================================================================
juce::File TapeProject::bounce (juce::String& error, ProgressCallback onProgress)
{
    error = {};
    if (splitRunning)
    {
        error = splitRunningText();
        return {};
    }

    try
    {
        engine->stop();
        juce::File result;
        engine->runWithCallbackRemoved ([&] { bounceJob (onProgress, error, result); });
        return error.isNotEmpty() ? juce::File() : result;
    }
    catch (const std::exception& e)
    {
        error = "Bounce failed: " + juce::String (e.what());
    }
    catch (...)
    {
        error = "Bounce failed: unexpected error.";
    }
    return {};
}

void TapeProject::bounceJob (const ProgressCallback& onProgress, juce::String& error, juce::File& result)
{
    const double R = engine->sampleRate;
    reportProgress (onProgress, 0.0f, "Bouncing...");

    juce::AudioBuffer<float> mix;
    const auto mixError = renderMixdown (*engine, mix, onProgress, 0.0f, 0.85f);
    if (mixError.isNotEmpty())
    {
        error = mixError;
        return;
    }

    const auto folder = openSaveFolder (onProgress, 0.88f, error);
    if (folder == juce::File())
        return;

    const platform::FolderAccess access (folder);
    result = folder.getChildFile ("mix.wav");
    reportProgress (onProgress, 0.9f, "Writing mix.wav...");
    if (! access.isReachable())
    {
        error = couldNotWrite ("mix.wav", folder);
        return;
    }
    platform::FileReplacement mixFile (access.get().getChildFile ("mix.wav"));
    if (! writeWavTo (mixFile, mix, R, quality))
    {
        error = couldNotWrite ("mix.wav", folder, mixFile.getFailure());
        return;
    }

    // A SAVE into the folder that was cut short is made whole before the new mix takes its place
    // (its journal may name the mix it wrote); one under way in another process, or one that
    // cannot be made whole here, stops the bounce with the folder as it was (the new mix goes
    // with its replacement): the mix would otherwise take the place of a file that save's journal
    // names, and the tape could not be opened again once that save was cut short.
    if (const auto unfinished = finishInterruptedChanges (access.get(), false); unfinished.text.isNotEmpty())
    {
        error = unfinished.underWay ? "Couldn't bounce " + quoted (name) + " now" + emDash() + unfinished.text
                                          + "; try again once it has finished."
                                    : "Couldn't bounce " + quoted (name) + emDash() + unfinished.text + "\n"
                                          + shownPath (folder) + "\nNothing in the folder was changed.";
        return;
    }
    if (! mixFile.replaceTarget())
    {
        error = couldNotWrite (mixFile, folder);
        return;
    }
    noteOwnFile (folder, "mix.wav", mixFile.getStamp());
    reportProgress (onProgress, 1.0f, "Bounced " + quoted (name) + " to " + shownPath (result));
}
