#include "engine/TapeEngine.h"
#include "FakeDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using vzdtest::fakeConfig;

namespace
{
    juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

    class DeviceSetup : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            fakeConfig() = {};
            TapeEngine::getDeviceSettingsFile().deleteFile();
        }

        void open (TapeEngine& engine)
        {
            engine.deviceManager.addAudioDeviceType (std::make_unique<vzdtest::FakeDeviceType>());
            engine.onStatus = [this] (const juce::String& s) { status.add (s); };
            engine.openAudioDevice();
            ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
        }

        juce::StringArray status;
    };
}

TEST_F (DeviceSetup, WithoutDevice)
{
    TapeEngine engine (nullptr);
    EXPECT_EQ (engine.getInputLabel(), "NO DEVICE");
    EXPECT_EQ (engine.getLatencyText(), "");
    EXPECT_EQ (engine.getBufferSize(), 0);
    EXPECT_TRUE (engine.getAvailableBufferSizes().isEmpty());
    EXPECT_EQ (engine.setBufferSize (256), utf8 ("No audio device \xe2\x80\x94 open SETUP to choose one."));
}

TEST_F (DeviceSetup, BufferSizesLatencyAndStoredState)
{
    fakeConfig().defaultBuffer = 480;
    TapeEngine engine (nullptr);
    engine.setTrackCount (2);
    open (engine);
    EXPECT_TRUE (status.isEmpty());

    EXPECT_EQ (engine.getAvailableBufferSizes(), juce::Array<int> ({ 64, 128, 256 }));
    EXPECT_EQ (engine.blockSize, engine.getBufferSize());
    EXPECT_EQ (engine.monoScratch.getNumSamples(), juce::jmax (64, engine.getBufferSize()));

    engine.deviceManager.getCurrentAudioDevice();
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 480;
    setup.sampleRate = 48000;
    ASSERT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    EXPECT_EQ (engine.getLatencyText(), "20.0 ms");
    fakeConfig().inputLatency = 64;
    fakeConfig().outputLatency = 96;
    EXPECT_EQ (engine.getLatencyText(), "3.3 ms");

    EXPECT_EQ (engine.setBufferSize (480), "");
    EXPECT_EQ (engine.setBufferSize (0), "Fake Box does not offer a 0-sample buffer.");
    EXPECT_EQ (engine.setBufferSize (100), "Fake Box does not offer a 100-sample buffer.");
    engine.tracks[0]->armed = true;
    engine.record();
    EXPECT_EQ (engine.setBufferSize (128), "Stop the take before changing the buffer size.");
    engine.stop();

    EXPECT_EQ (engine.setBufferSize (128), "");
    EXPECT_EQ (engine.getBufferSize(), 128);
    EXPECT_EQ (engine.blockSize, 128);
    // the change listener stores the choice once the message loop runs
    std::unique_ptr<juce::XmlElement> stored;
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&]
    {
        stored = juce::XmlDocument::parse (TapeEngine::getDeviceSettingsFile());
        return stored != nullptr && stored->getIntAttribute ("audioDeviceBufferSize") == 128;
    }, 60000));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getTagName(), "DEVICESETUP");
    EXPECT_EQ (stored->getIntAttribute ("audioDeviceBufferSize"), 128);

    fakeConfig().bufferSizes = { 480, 960 };
    EXPECT_EQ (engine.getAvailableBufferSizes(), juce::Array<int> ({ 480, 960 }));
}

TEST_F (DeviceSetup, InputMapFollowsActiveChannels)
{
    TapeEngine engine (nullptr);
    open (engine);
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setBit (1);
    setup.inputChannels.setBit (3);
    ASSERT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    EXPECT_EQ (engine.inputMap[1], 0);
    EXPECT_EQ (engine.inputMap[3], 1);
    for (int c : { 0, 2, 4, 63 })
        EXPECT_EQ (engine.inputMap[(size_t) c], -1);
    EXPECT_EQ (engine.activeInputCount, 2);
    EXPECT_TRUE (engine.getInputLabel().endsWith (utf8 (" \xc2\xb7 2 ch"))) << engine.getInputLabel();

    setup.inputChannels.clear();
    ASSERT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    EXPECT_EQ (engine.getInputLabel(), "NO INPUT");
}

TEST_F (DeviceSetup, RateChangeResamplesEveryTakeAndThePosition)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (2);
    vzdtest::FakeDevice device;
    device.open ({}, {}, 44100, 512);
    engine.audioDeviceAboutToStart (&device);
    EXPECT_EQ (engine.sampleRate, 44100.0);

    juce::AudioBuffer<float> take (1, 441000);
    for (int k = 0; k < take.getNumSamples(); ++k)
        take.setSample (0, k, std::sin ((float) k * 0.01f));
    engine.writeTrack (1, take);
    engine.position = 44100;

    engine.audioDeviceStopped();
    device.currentRate = 48000;
    engine.audioDeviceAboutToStart (&device);
    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_EQ (engine.tracks[1]->recordedLength.load(), 480000);
    EXPECT_EQ (engine.tracks[1]->chunks.size(), 1u);
    EXPECT_EQ (engine.tracks[1]->chunks[0]->getNumSamples(), 480000);
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 0);
    EXPECT_EQ (engine.position.load(), 48000);

    juce::AudioBuffer<float> out;
    engine.readTrack (1, out);
    // Same wave, now 48000 / 44100 times longer (the interpolator lags by about two samples).
    EXPECT_NEAR (out.getSample (0, 48000), std::sin (44100.0f * 0.01f), 0.012f);
}

TEST_F (DeviceSetup, WorkRunsDetachedAndTheEngineComesBackEvenAfterAThrow)
{
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    open (engine);
    engine.tracks[0]->armed = true;
    engine.record();
    bool detached = false;
    EXPECT_THROW (engine.runWithCallbackRemoved ([&] {
        detached = ! engine.ticker->deviceRunning && engine.transport.load() == TapeEngine::stopped;
        throw std::runtime_error ("job failed");
    }), std::runtime_error);
    EXPECT_TRUE (detached);
    EXPECT_TRUE (engine.ticker->deviceRunning);
}

// "audio-device.xml" that JUCE's own reader would loop on forever, overflow its stack on or read
// past its end on: opening the device returns, and a file that does not read as XML counts as
// no file at all.
TEST_F (DeviceSetup, DamagedStoredStateNeitherHangsNorCrashes)
{
    struct Case { juce::String text; bool readable; };
    const Case cases[] = {
        { "<DEVICESETUP>t<?x?>u</DEVICESETUP>", true },    // good XML that JUCE's reader loops on
        { juce::String::repeatedString ("<DEVICESETUP>", 300000), false },
        { "<DEVICESETUP audioOutputDeviceName=\"&#x1", false },
        { "not xml at all", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        ASSERT_TRUE (TapeEngine::getDeviceSettingsFile().replaceWithText (c.text));
        TapeEngine engine (nullptr);
        engine.deviceManager.addAudioDeviceType (std::make_unique<vzdtest::FakeDeviceType>());
        engine.openAudioDevice();
        if (! c.readable)
        {
            EXPECT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
        }
    }
}

// The numbers of "audio-device.xml" as the program means them. The device manager's own reader
// let a long exponent overflow (undefined behaviour, found by fuzzing the file: a rate of
// 96000e4294967296, which means no rate at all, opened the device at 96 kHz) and wrapped a long
// buffer size round (4294967424 samples became 128). A rate or a buffer size that is no usable
// number gives the device's own default now; the numbers it writes read as ever.
TEST_F (DeviceSetup, NumbersOfTheStoredStateAreReadWithoutOverflow)
{
    fakeConfig().rates = { 44100.0, 48000.0, 96000.0 };
    struct Case { const char* attributes; double rate; int buffer; };
    const Case cases[] = {   // the device's own rate is 48 kHz, its own buffer 256 samples
        { "audioDeviceRate=\"96000.0\" audioDeviceBufferSize=\"128\"", 96000.0, 128 },
        { "audioDeviceRate=\"96000e4294967296\" audioDeviceBufferSize=\"128\"", 48000.0, 128 },
        { "audioDeviceRate=\"96000.e42949672960\"", 48000.0, 256 },
        { "audioDeviceRate=\"9.6e99999999999\"", 48000.0, 256 },
        { "audioDeviceRate=\"44100\" audioDeviceBufferSize=\"4294967424\"", 44100.0, 256 },
        { "audioDeviceBufferSize=\"-4294967168\"", 48000.0, 256 },
        { "audioDeviceBufferSize=\" 480 samples\"", 48000.0, 480 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        ASSERT_TRUE (TapeEngine::getDeviceSettingsFile().replaceWithText (
            juce::String ("<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Fake Box\" audioInputDeviceName=\"Fake Box\" ")
            + c.attributes + "/>"));
        TapeEngine engine (nullptr);
        open (engine);
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getCurrentSampleRate(), c.rate);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.buffer);
    }
}

// Without a device and without a stored state the device manager could read, what stands at
// "audio-device.xml" stays as it is when the manager reports news: a file it could not read (a
// write-protected one too), a folder, a link. It is only ever replaced by a state to keep.
TEST_F (DeviceSetup, WithNothingToStoreWhatStandsAtTheStoredStateStays)
{
    struct NoDeviceType final : juce::AudioIODeviceType
    {
        NoDeviceType() : juce::AudioIODeviceType ("Nothing") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return {}; }
        int getDefaultDeviceIndex (bool) const override { return -1; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
    };

    const auto file = TapeEngine::getDeviceSettingsFile();
    enum class Kind { damaged, writeProtected, folder, danglingLink };
    for (const auto kind : { Kind::damaged, Kind::writeProtected, Kind::folder, Kind::danglingLink })
    {
        SCOPED_TRACE ((int) kind);
        file.setReadOnly (false);
        file.deleteRecursively();
        if (kind == Kind::folder)
            ASSERT_TRUE (file.createDirectory());
        else if (kind == Kind::danglingLink)
            ASSERT_TRUE (file.getSiblingFile ("nowhere").createSymbolicLink (file, true));
        else
            ASSERT_TRUE (file.replaceWithText ("not xml at all"));
        if (kind == Kind::writeProtected)
        {
            ASSERT_TRUE (file.setReadOnly (true));
        }

        {
            TapeEngine engine (nullptr);
            engine.deviceManager.addAudioDeviceType (std::make_unique<NoDeviceType>());
            engine.openAudioDevice();
            ASSERT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
            engine.ticker->changeListenerCallback (&engine.deviceManager);   // the manager's news
        }

        if (kind == Kind::folder)
            EXPECT_TRUE (file.isDirectory());
        else if (kind == Kind::danglingLink)
            EXPECT_TRUE (file.isSymbolicLink());
        else
            EXPECT_EQ (file.loadFileAsString(), "not xml at all");
        file.setReadOnly (false);
        file.deleteRecursively();
    }
}

// A device that runs, whose choice cannot be kept for the next start (a folder or a
// write-protected file at "audio-device.xml"): the line says so once, not at every news of the
// manager, and again only after the file could be written meanwhile. It was kept nowhere without
// a word, and the next start opened another device.
TEST_F (DeviceSetup, AChoiceThatCannotBeKeptIsSaidOnce)
{
    const auto file = TapeEngine::getDeviceSettingsFile();
    const auto notKept = "The audio device could not be kept" + utf8 (" \xe2\x80\x94 ") + "audio-device.xml can't be written in "
                       + file.getParentDirectory().getFullPathName() + ". Changes last until VAZI DODU closes.";
    enum class Kind { folder, writeProtected };
    for (const auto kind : { Kind::folder, Kind::writeProtected })
    {
        SCOPED_TRACE (kind == Kind::folder ? "a folder" : "a write-protected file");
        file.setReadOnly (false);
        file.deleteRecursively();
        if (kind == Kind::folder)
        {
            ASSERT_TRUE (file.createDirectory());
        }
        else
        {
            ASSERT_TRUE (file.replaceWithText ("not xml at all"));   // read as none
            ASSERT_TRUE (file.setReadOnly (true));
        }

        TapeEngine engine (nullptr);
        open (engine);
        status.clear();
        engine.ticker->changeListenerCallback (&engine.deviceManager);
        engine.ticker->changeListenerCallback (&engine.deviceManager);   // news again: said once
        EXPECT_EQ (status, juce::StringArray (notKept));

        // written once it can be, and said again when it cannot be once more
        file.setReadOnly (false);
        ASSERT_TRUE (file.deleteRecursively());
        engine.ticker->changeListenerCallback (&engine.deviceManager);
        EXPECT_TRUE (file.existsAsFile());
        ASSERT_TRUE (file.deleteFile() && file.createDirectory());
        engine.ticker->changeListenerCallback (&engine.deviceManager);
        EXPECT_EQ (status, juce::StringArray (notKept, notKept));
        file.deleteRecursively();
    }
}
