// The stem split driver: runs the separation on its own thread while the message loop keeps
// running, forwards its progress, honours cancel and shutdown, and stores the result.
#include "project/TapeProject.h"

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

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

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
