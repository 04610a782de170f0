#include "support/TestSupport.h"

#include "platform/MessageLoop.h"

#include <vector>

namespace vzdtest
{
    std::string& privateHome()
    {
        static std::string home;
        return home;
    }

    juce::File artifactDir()
    {
        juce::File dir (VAZIDODU_ARTIFACT_DIR);
        dir.createDirectory();
        return dir;
    }

    bool runMessageLoopUntil (const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! pred())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return pred();
            platform::runMessageLoopFor (5);
        }
        return true;
    }

    void pumpMessages (int ms)
    {
        runMessageLoopUntil ([] { return false; }, ms);
    }

    TempDir::TempDir()
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("vzd", "", false);
        dir.createDirectory();
    }

    TempDir::~TempDir() { dir.deleteRecursively(); }

    namespace
    {
        std::vector<std::function<void()>>& hooks()
        {
            static std::vector<std::function<void()>> h;
            return h;
        }
    }

    void addShutdownHook (std::function<void()> fn) { hooks().push_back (std::move (fn)); }

    void shutdownHooks()
    {
        for (auto& h : hooks())
            h();
        hooks().clear();
    }
}
