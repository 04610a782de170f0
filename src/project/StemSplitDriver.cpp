// The stem split driver: runs the separation on its own thread while the message loop keeps
// running, forwards its progress, honours cancel and shutdown, and stores the result.
#include "project/TapeProject.h"

#include "engine/TapeEngine.h"
#include "platform/FileHandle.h"
#include "platform/FolderAccess.h"
#include "platform/FolderListing.h"
#include "platform/MessageLoop.h"
#include "platform/ReplacementSet.h"
#include "host/PluginChain.h"
#include "project/AudioFiles.h"
#include "project/StemSeparation.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>

namespace
{
    const char* const splitBusyText = "A stem split is still running. Wait for it to finish or cancel it first.";

    // One stem split on its own thread. Deleting the job cancels it and waits for its thread.
    class SplitJob : public juce::Thread
    {
    public:
        SplitJob (const juce::File& src, const juce::File& folder)
            : juce::Thread ("VAZI DODU stem split"), source (src), stemFolder (folder)
        {
        }

        ~SplitJob() override
        {
            cancel = true;
            stopThread (-1);
        }

        void run() override
        {
            auto result = splitIntoStems (source, stemFolder,
                                          [this] (float fraction) { progress = fraction; },
                                          &cancel);
            written = std::move (result.files);
            error = std::move (result.error);
            done = true;
        }

        const juce::File source;
        const juce::File stemFolder;
        std::atomic<bool> cancel { false };
        std::atomic<bool> done { false };
        std::atomic<float> progress { 0.0f };
        juce::StringArray written;   // written by the split thread before done is raised
        juce::String error;

    private:
        JUCE_DECLARE_NON_COPYABLE (SplitJob)
    };

    juce::String emDash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

    // A path in a message: its name may hold bytes that are not UTF-8.
    juce::String shownPath (const juce::File& path)
    {
        return platform::shownName (path.getFullPathName());
    }

    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

void TapeProject::cancelSplit()
{
    if (auto* job = dynamic_cast<SplitJob*> (splitJob.get()))
        job->cancel = true;
}

juce::String TapeProject::runStemSplit (const juce::File& source, const juce::File& stemFolder,
                                        ProgressCallback onProgress, float from, float to)
{
    if (splitRunning.exchange (true))
        return splitBusyText;

    // The message loop (and, on the message thread, the progress callback) runs nested below:
    // the project may be deleted meanwhile, and with it the job. After each of them this copy
    // is checked, and once it reads false nothing of the project or the job is touched again.
    const auto projectAlive = alive;
    juce::String result;

    try
    {
        // A split into the folder cut short earlier is made whole first; one that cannot be (its
        // journal is not one this program can follow there, or another split is making it) stops
        // this one with the folder as it stands. A stem folder that is a link (a tape's SPLIT
        // linked to a folder on another disk) takes the stems the split writes through it, as
        // the user made it, but nothing is made whole through a link: a journal there stops the
        // split.
        using Outcome = platform::ReplacementSet::Completion::Outcome;
        platform::FileHandle handle;
        const auto realFolder = reachRealFolder (stemFolder, handle);
        auto earlier = realFolder != juce::File()
                         ? platform::ReplacementSet::completeInterrupted (realFolder, splitFolderFileNames())
                         : platform::ReplacementSet::Completion {};
        if (realFolder == juce::File() && stemFolder.isSymbolicLink()
            && platform::entryStands (stemFolder.getChildFile (platform::ReplacementSet::journalName)))
            earlier = { Outcome::refused, platform::shownName (stemFolder.getFileName()) + " is a link to another folder", {} };
        if (! earlier.isSettled())
        {
            splitRunning = false;
            if (earlier.outcome == Outcome::underWay)
                return "Couldn't split now" + emDash() + "another stem split into\n" + shownPath (stemFolder)
                     + "\nis under way; try again once it has finished.";
            if (earlier.outcome == Outcome::folderUnreadable)
                return "Couldn't split" + emDash() + "the stem folder\n" + shownPath (stemFolder) + "\n" + earlier.why
                     + ", so this program cannot tell whether the last stem split into it was left unfinished.";
            return "Couldn't split" + emDash() + "the last stem split into\n" + shownPath (stemFolder)
                 + "\ndid not finish, and this program cannot finish it: " + earlier.why + ".";
        }
        if (earlier.outcome == Outcome::setAside)
            engine->ticker->postStatus ("The last stem split into " + shownPath (stemFolder) + " was cut off before it changed anything"
                                        + emDash() + "its unfinished record was kept as \"" + earlier.keptAs + "\".");

        splitJob.reset();
        auto* job = new SplitJob (source, stemFolder);
        splitJob.reset (job);

        const auto text = "Splitting " + source.getFileName() + " into DRUMS / BASS / VOCALS / INSTR...";
        reportProgress (onProgress, from, text);
        if (! *projectAlive)
            return "Cancelled";

        if (! job->startThread())
            result = "Couldn't start the stem split.";

        const bool messageThread = onMessageThread();
        float last = -1.0f;

        while (result.isEmpty() && ! job->done)
        {
            const float p = job->progress;
            if (p - last >= 0.01f)
            {
                reportProgress (onProgress, from + (to - from) * p, text);
                last = p;
                if (! *projectAlive)
                    return "Cancelled";
            }

            if (! messageThread)
            {
                juce::Thread::sleep (20);
                continue;
            }

            if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            {
                job->cancel = true;
                break;
            }

            platform::runMessageLoopFor (20);

            if (! *projectAlive)
                return "Cancelled";
        }

        job->waitForThreadToExit (-1);   // done, or cancelled: it ends at its next hop

        if (result.isEmpty())
        {
            result = job->error;
            if (result.isEmpty())
                lastSplitFiles = job->written;
        }
    }
    catch (const std::exception& e)
    {
        result = "Split failed: " + juce::String (e.what());
    }
    catch (...)
    {
        result = "Split failed: unexpected error.";
    }

    if (! *projectAlive)
        return result.isEmpty() ? juce::String ("Cancelled") : result;

    splitJob.reset();
    splitRunning = false;
    return result;
}

juce::String TapeProject::runStemSplitIn (const platform::FolderAccess& access, const juce::File& source,
                                          const juce::File& stemFolder, ProgressCallback onProgress,
                                          float from, float to)
{
    auto result = runStemSplit (source, stemFolder, std::move (onProgress), from, to);
    if (access.get() == access.getFolder())
        return result;

    // an empty result means the project is still there (a shutdown meanwhile gives "Cancelled")
    if (result.isEmpty())
        for (auto& file : lastSplitFiles)
            file = access.toNamed (juce::File (file)).getFullPathName();
    return result.replace (access.get().getFullPathName(), shownPath (access.getFolder()));
}

//==============================================================================
juce::String TapeProject::splitMix (ProgressCallback onProgress)
{
    if (splitRunning)
        return splitBusyText;

    try
    {
        juce::String error;
        const auto mix = bounce (error, [onProgress] (float fraction, const juce::String& text)
        {
            reportProgress (onProgress, fraction * 0.2f, text);
        });
        if (error.isNotEmpty())
            return error;

        const platform::FolderAccess access (mix.getParentDirectory());
        if (mix == juce::File() || ! access.isReachable() || ! access.get().getChildFile ("mix.wav").existsAsFile())
            return "mix.wav was not written.";

        const auto result = runStemSplitIn (access, access.get().getChildFile ("mix.wav"),
                                            access.get().getChildFile ("SPLIT"), onProgress, 0.2f, 1.0f);
        if (result.isNotEmpty())
            return result;

        reportProgress (onProgress, 1.0f, "Split mix.wav into 4 stems in "
                                              + shownPath (mix.getParentDirectory().getChildFile ("SPLIT")));
        return {};
    }
    catch (const std::exception& e)
    {
        return "Split failed: " + juce::String (e.what());
    }
    catch (...)
    {
        return "Split failed: unexpected error.";
    }
}

juce::String TapeProject::splitTrack (int trackIndex, ProgressCallback onProgress)
{
    if (splitRunning)
        return splitBusyText;

    try
    {
        if (trackIndex < 0 || trackIndex >= (int) engine->tracks.size())
            return "No such track.";

        engine->stop();
        juce::String error;
        std::unique_ptr<platform::FolderAccess> access;
        juce::File printed;
        engine->runWithCallbackRemoved ([&] { printTrackForSplit (trackIndex, onProgress, error, access, printed); });
        if (error.isNotEmpty())
            return error;

        const auto result = runStemSplitIn (*access, printed, access->get().getChildFile ("SPLIT"), onProgress, 0.2f, 1.0f);
        if (result.isNotEmpty())
            return result;

        reportProgress (onProgress, 1.0f, "Split track " + juce::String (trackIndex + 1) + " into 4 stems in "
                                              + shownPath (access->getFolder().getChildFile ("SPLIT")));
        return {};
    }
    catch (const std::exception& e)
    {
        return "Split failed: " + juce::String (e.what());
    }
    catch (...)
    {
        return "Split failed: unexpected error.";
    }
}

void TapeProject::printTrackForSplit (int trackIndex, const ProgressCallback& onProgress, juce::String& error,
                                      std::unique_ptr<platform::FolderAccess>& access, juce::File& printedFile)
{
    const double R = engine->sampleRate;
    const auto N = juce::String (trackIndex + 1);
    const auto emptyTrack = "Track " + N + " is empty" + emDash() + "record a take first.";
    auto& track = *engine->tracks[(size_t) trackIndex];

    if (R <= 0)
    {
        error = "No audio device" + emDash() + "open SETUP and pick a device first.";
        return;
    }
    if (track.recordedLength.load() <= 0)
    {
        error = emptyTrack;
        return;
    }

    reportProgress (onProgress, 0.0f, "Printing track " + N + " FX...");

    juce::AudioBuffer<float> take;
    engine->readTrack (trackIndex, take);
    if (take.getNumChannels() < 1 || take.getNumSamples() < 1)
    {
        error = emptyTrack;
        return;
    }
    if (track.chain != nullptr && track.chain->getNumSlots() > 0)
        track.chain->renderOffline (take, R);

    const auto folder = openSaveFolder (onProgress, 0.05f, error);
    if (folder == juce::File())
        return;

    // the folder's files are reached through access (its name may not be UTF-8); messages name
    // the folder itself
    access = std::make_unique<platform::FolderAccess> (folder);
    const auto namedStems = folder.getChildFile ("SPLIT");
    const auto stemFolder = access->get().getChildFile ("SPLIT");
    if (! access->isReachable() || (! stemFolder.isDirectory() && ! platform::createFolder (stemFolder)))
    {
        error = "Couldn't create the stem folder:\n" + shownPath (namedStems);
        return;
    }

    const auto fileName = fxTakeFileName (trackIndex);
    printedFile = stemFolder.getChildFile (fileName);
    reportProgress (onProgress, 0.1f, "Writing SPLIT/" + fileName + "...");
    auto failure = platform::FileReplacement::Failure::other;
    if (! writeWavFile (printedFile, take, R, quality, &failure))
        error = "Couldn't write " + fileName + emDash()
              + (failure == platform::FileReplacement::Failure::writeProtected ? "the file is write-protected in\n"
                                                                            : "check disk space and permissions for\n")
              + shownPath (namedStems);
}
