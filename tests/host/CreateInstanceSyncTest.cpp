/*
 * Drives createInstanceSync through real VST3 bundles, formats that throw, unknown names, every
 * built-in registry row and a format that creates only through the message loop. TestFormat stands
 * in for a plug-in format in three modes: it throws straight away, posts a creation message that
 * answers the callback, or posts one that throws. Each test checks the returned instance or null,
 * the error text the call leaves behind, and that loadingDepth is back at 0 afterwards. The
 * asynchronous modes also record the depth they saw from inside the wait. Real plug-ins come from
 * the system VST3 folder, and their test skips when a bundle is absent.
 */
#include "host/BuiltinFxFormat.h"
#include "host/CreateInstanceSync.h"
#include "host/LoadingDepth.h"
#include "host/PluginHost.h"
#include "host/TestProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    // Bundles are looked up directly under this folder; a missing one makes vst3Description return
    // null.
    const juce::File vst3Folder ("/usr/lib/vst3");

    // A format for the tests: it either throws while creating, or creates asynchronously
    // and insists on a free message thread; asyncThrows does the latter but its creation
    // message throws (plug-in code running inside the creation wait).
    class TestFormat final : public juce::AudioPluginFormat
    {
    public:
        // throws fails inside createPluginInstance itself, while async and asyncThrows defer all
        // their work to a posted message.
        enum class Mode { throws, async, asyncThrows };
        explicit TestFormat (Mode m) : mode (m) {}

        juce::String getName() const override
        {
            // describe's format argument must equal one of these names, case included, for the
            // host to pick this format.
            return mode == Mode::throws ? "Throwing" : mode == Mode::async ? "Async" : "AsyncThrows";
        }
        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
        bool fileMightContainThisPluginType (const juce::String&) override { return true; }
        juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
        bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
        bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
        bool canScanForPlugins() const override { return false; }
        bool isTrivialToScan() const override { return true; }
        juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override
        {
            // Only throws may be called without freeing the message thread; the other two need the
            // loop to run so their posted message is delivered.
            return mode != Mode::throws;
        }

        // Written only by a posted creation message, so it stays -1 unless that message ran. The
        // tests expect 1, the depth while createInstanceSync waits.
        int depthSeenWhileCreating = -1;

    protected:
        void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
        {
            // Throws synchronously, before any callback, so the failure has to be caught around
            // the format's own call.
            if (mode == Mode::throws)
                throw std::runtime_error ("plug-in failure");

            if (mode == Mode::asyncThrows)
            {
                // Captures this, so the format must outlive the message; the format manager owns
                // it after addFormat. The callback is never called, so the wait can only end
                // through the exception.
                juce::MessageManager::callAsync ([this]
                {
                    depthSeenWhileCreating = loadingDepth;
                    throw std::runtime_error ("plug-in failure inside the wait");
                });
                return;
            }

            // Captures the description and callback by value, because both must live until the
            // message runs, after createPluginInstance has returned.
            juce::MessageManager::callAsync ([this, d, callback]
            {
                depthSeenWhileCreating = loadingDepth;
                // Wraps a fresh TestProcessor as a built-in style instance and hands it over with
                // an empty error text.
                callback (createBuiltinInstance (std::make_unique<vzdtest::TestProcessor>(), d), {});
            });
        }

    private:
        Mode mode;
    };

    // The format name chooses which registered format handles the description, and name is what
    // the error texts quote, as with Boom.
    juce::PluginDescription describe (const juce::String& format, const juce::String& name)
    {
        juce::PluginDescription d;
        d.pluginFormatName = format;
        d.name = name;
        d.fileOrIdentifier = "test://" + name;
        return d;
    }

    // Asks format index 1 of the host's manager for the bundle's types and copies the first; null
    // when the bundle or its types are missing.
    std::unique_ptr<juce::PluginDescription> vst3Description (PluginHost& host, const juce::String& bundle)
    {
        const auto file = vst3Folder.getChildFile (bundle);
        if (! file.exists())
            return nullptr;
        juce::OwnedArray<juce::PluginDescription> found;
        host.getFormatManager().getFormat (1)->findAllTypesForFile (found, file.getFullPathName());
        return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
    }
}

// Loads two real effects, runs four 512-sample blocks of a 0.5-amplitude sine through the first,
// and requires finite output and a peak above 0.01. The second must open with one input and one
// output channel.
TEST (CreateInstanceSync, RealVst3EffectsLoadProcessAndReportLatency)
{
    PluginHost host;
    auto maxim = vst3Description (host, "ZaMaximX2.vst3");
    auto eq = vst3Description (host, "ZamEQ2.vst3");
    if (maxim == nullptr || eq == nullptr)
        GTEST_SKIP() << "zam-plugins are not installed";

    // Seeded with a non-empty value so the test proves that a successful call clears the error
    // text.
    juce::String error = "stale";
    auto instance = createInstanceSync (host, *maxim, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (loadingDepth, 0);

    // Prepared at the same rate and block size it was created with, before latency is read and
    // blocks are processed.
    instance->setRateAndBufferSizeDetails (48000.0, 512);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_EQ (instance->getLatencySamples(), 480);
    ASSERT_EQ (instance->getTotalNumInputChannels(), 2);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * 512 + i)));
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        // getMagnitude gives the largest absolute sample over all channels of the range, and the
        // maximum is kept across all four blocks.
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.01f);
    instance->releaseResources();

    // error is reused here, still empty from the successful first call.
    auto mono = createInstanceSync (host, *eq, 48000.0, 512, error);
    ASSERT_NE (mono, nullptr) << error;
    EXPECT_EQ (mono->getTotalNumInputChannels(), 1);
    EXPECT_EQ (mono->getTotalNumOutputChannels(), 1);
}

TEST (CreateInstanceSync, FailuresBecomeErrorTexts)
{
    PluginHost host;
    // addFormat takes ownership, so the test never deletes the format.
    host.getFormatManager().addFormat (new TestFormat (TestFormat::Mode::throws));
    juce::String error;

    EXPECT_EQ (createInstanceSync (host, describe ("Throwing", "Boom"), 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "The plug-in \"Boom\" threw an exception while loading");
    EXPECT_EQ (loadingDepth, 0);

    // A format name that differs only in case finds no format.
    EXPECT_EQ (createInstanceSync (host, describe ("internal", "Preamp"), 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "No compatible plug-in format exists for this plug-in");

    // An Internal description whose identifier matches no built-in effect fails with a text that
    // quotes the effect's name.
    auto unknown = describe ("Internal", "Nothing");
    unknown.fileOrIdentifier = "orvotech://nothing";
    EXPECT_EQ (createInstanceSync (host, unknown, 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "VAZI DODU has no built-in effect called \"Nothing\"");

    // Every registry row either loads as itself or fails without a text of its own, which
    // the chain turns into "Could not load" + name.
    for (auto& d : host.getBuiltinFormat()->getDescriptions())
    {
        // error is not reset between rows, so an empty text after a null result shows the call
        // itself cleared it.
        auto instance = createInstanceSync (host, d, 48000.0, 512, error);
        // The loaded instance's own description must be a duplicate of the row that was asked for.
        if (instance != nullptr)
            EXPECT_TRUE (instance->getPluginDescription().isDuplicateOf (d)) << d.name;
        else
            EXPECT_TRUE (error.isEmpty()) << d.name;
    }
}

TEST (CreateInstanceSync, FormatNeedingAFreeMessageThreadIsAwaitedInTheLoop)
{
    PluginHost host;
    // A raw pointer is kept after ownership passes to the manager, so depthSeenWhileCreating can
    // be read once creation has finished.
    auto* format = new TestFormat (TestFormat::Mode::async);
    host.getFormatManager().addFormat (format);

    juce::String error = "stale";
    // This can succeed only if createInstanceSync runs the message loop while it waits, since the
    // async format answers from a posted message.
    auto instance = createInstanceSync (host, describe ("Async", "Later"), 44100.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_TRUE (error.isEmpty());
    // A value of 1 shows the creation message ran inside the call's own wait, not after the call
    // returned.
    EXPECT_EQ (format->depthSeenWhileCreating, 1);
    EXPECT_EQ (loadingDepth, 0);
    // The name comes from the TestProcessor that the posted message wrapped.
    EXPECT_EQ (instance->getName(), "Test Unit");
}

TEST (CreateInstanceSync, ExceptionThrownInsideTheWaitEndsItAtOnce)
{
    PluginHost host;
    auto* format = new TestFormat (TestFormat::Mode::asyncThrows);
    host.getFormatManager().addFormat (format);

    // Only the creation message throws: the wait ends with the plug-in's failure, not with the
    // time-out text that 30 s of waiting would give.
    juce::String error;
    // The posted message throws and never calls back. Getting the same text as a synchronous throw
    // means the exception was caught inside the wait and ended it.
    EXPECT_EQ (createInstanceSync (host, describe ("AsyncThrows", "Boom"), 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "The plug-in \"Boom\" threw an exception while loading");
    EXPECT_EQ (format->depthSeenWhileCreating, 1);
    EXPECT_EQ (loadingDepth, 0);

    // The message loop carries on afterwards, and a plug-in that loads still loads.
    bool delivered = false;
    // A message posted after the failure must still be delivered, which shows the loop was left
    // usable.
    juce::MessageManager::callAsync ([&] { delivered = true; });
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return delivered; }, 10000));

    // A second format joins the same manager; the asyncThrows one stays registered, but this
    // description names Async.
    host.getFormatManager().addFormat (new TestFormat (TestFormat::Mode::async));
    auto instance = createInstanceSync (host, describe ("Async", "Later"), 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
}
