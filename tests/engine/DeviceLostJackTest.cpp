// The JACK server going away under a recording or a playback and coming back: a private server of
// this test's own (started and stopped with the test environment's script) is killed while the
// tape runs, then started again under the same name while the engine keeps running. And what
// "audio-device.xml" holds through a choice that opens nothing, a loss and a return.
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"
#include "support/DeviceSettled.h"
#include "support/PrivateJackServer.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    const juce::String waiting = juce::String::fromUTF8 ("Audio device lost \xe2\x80\x94 waiting for it to come back, or open SETUP to choose one.");

    // A JACK client playing a ramp into the program's first input.
    struct Feeder
    {
        jack_client_t* client = nullptr;
        jack_port_t* out = nullptr;
        juce::int64 counter = 0;

        bool open()
        {
            jack_status_t status;
            client = jack_client_open ("vzd-feeder", JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            out = jack_port_register (client, "sig", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback (client, [] (jack_nframes_t n, void* self) { return static_cast<Feeder*> (self)->process (n); }, this);
            if (jack_activate (client) != 0)
                return false;
            const auto self = juce::String (jack_get_client_name (client)) + ":sig";
            return jack_connect (client, self.toRawUTF8(), "VAZI DODU:in_1") == 0;
        }

        int process (jack_nframes_t n)
        {
            auto* buffer = static_cast<float*> (jack_port_get_buffer (out, n));
            for (jack_nframes_t k = 0; k < n; ++k)
                buffer[k] = 0.25f + (float) ((counter + k) % 100) / 1000.0f;   // never silent
            counter += n;
            return 0;
        }

        void close()
        {
            if (client != nullptr)
                jack_client_close (client);
            client = nullptr;
        }

        ~Feeder() { close(); }
    };

    // Samples of the take from..to that are silent.
    int silentSamples (TapeEngine& engine, juce::int64 from, juce::int64 to)
    {
        juce::AudioBuffer<float> take;
        engine.readTrack (0, take);
        int silent = 0;
        for (auto k = from; k < juce::jmin (to, (juce::int64) take.getNumSamples()); ++k)
            silent += take.getSample (0, (int) k) == 0.0f ? 1 : 0;
        return silent;
    }
}

TEST (DeviceLostJack, ServerGoesAwayWhileRecordingAndComesBack)
{
    vzdtest::PrivateJackServer server;
    ASSERT_TRUE (server.start());

    Settings settings;
    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::StringArray statuses;
    engine.onStatus = [&] (const juce::String& text) { statuses.add (text); };
    engine.openAudioDevice();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000)) << statuses.joinIntoString ("\n");

    Feeder feeder;
    ASSERT_TRUE (feeder.open());
    ASSERT_TRUE (vzdtest::waitForDeviceSettled (engine));
    auto& track = *engine.tracks[0];
    // The feeder's ramp reaches the input once the server has put the connection in place.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return track.inputMeter.load() > 0.2f; }, 30000));
    track.armed = true;
    engine.record();
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return track.recordedLength.load() > 48000; }, 30000));

    // The server goes: the tape stops, the line says the device is waited for, the take stays.
    server.stop();
    feeder.close();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return statuses.contains (waiting); }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_FALSE (engine.isDeviceRunning());
    // The device is closed once JACK's own thread has finished closing it.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.deviceManager.getCurrentAudioDevice() == nullptr; }, 10000));
    const auto kept = track.recordedLength.load();
    EXPECT_GT (kept, 48000);
    vzdtest::pumpMessages (300);
    EXPECT_EQ (track.recordedLength.load(), kept);
    EXPECT_EQ (silentSamples (engine, 0, kept - 4096), 0) << "the take recorded before the loss has holes";

    // ... and it saves.
    TapeProject project (engine, settings);
    ASSERT_EQ (project.save ({}), "");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (project.getProjectFolder().getChildFile ("track1_raw.wav").createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, kept);
    }

    // The same server comes back: the engine's retry finds it and says so, and REC records
    // again without a restart.
    statuses.clear();
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] {
        for (auto& s : statuses)
            if (s.startsWith ("Audio device ready: "))
                return true;
        return false;
    }, 20000)) << statuses.joinIntoString ("\n");

    Feeder again;
    ASSERT_TRUE (again.open());
    ASSERT_TRUE (vzdtest::waitForDeviceSettled (engine));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return track.inputMeter.load() > 0.2f; }, 30000));
    const auto from = engine.position.load();
    engine.record();
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return track.recordedLength.load() > from + 48000; }, 30000))
        << "nothing was recorded after the device came back";
    engine.stop();
    EXPECT_EQ (silentSamples (engine, from, track.recordedLength.load()), 0);
}

// Playing when the server goes: the tape stops where the sound stopped (no block reached the
// tape after that), the line says why, and PLAY plays on from there once the server is back.
TEST (DeviceLostJack, ServerGoesAwayWhilePlayingAndTheTapeStopsWhereTheSoundStopped)
{
    vzdtest::PrivateJackServer server;
    ASSERT_TRUE (server.start());

    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::StringArray statuses;
    engine.onStatus = [&] (const juce::String& text) { statuses.add (text); };
    engine.openAudioDevice();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000)) << statuses.joinIntoString ("\n");

    juce::AudioBuffer<float> take (1, 48000 * 60);
    for (int i = 0; i < take.getNumSamples(); ++i)
        take.setSample (0, i, 0.25f);
    engine.writeTrack (0, take);
    Feeder feeder;
    ASSERT_TRUE (feeder.open());
    engine.play();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.position.load() > 48000; }, 30000));

    server.stop();
    feeder.close();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return statuses.contains (waiting); }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped) << "the tape still runs without a device";
    EXPECT_FALSE (engine.isDeviceRunning());
    const auto stoppedAt = engine.position.load();
    EXPECT_GT (stoppedAt, 48000);
    EXPECT_LT (stoppedAt, (juce::int64) take.getNumSamples());
    vzdtest::pumpMessages (300);
    EXPECT_EQ (engine.position.load(), stoppedAt);
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), (juce::int64) take.getNumSamples());

    // Back again, PLAY goes on from where the sound stopped.
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (engine.position.load(), stoppedAt);
    engine.play();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.position.load() > stoppedAt + 48000; }, 30000));
    engine.stop();
}

// SETUP can choose a device type that has no device (ALSA on a machine with only JACK): nothing
// opens, and the engine's retry opens the server's device again. What is stored for the next
// start is the device that runs, then, also through the server going away and coming back.
TEST (DeviceLostJack, TheStoredDeviceIsTheOneThatRuns)
{
    vzdtest::PrivateJackServer server;
    ASSERT_TRUE (server.start());
    const auto file = TapeEngine::getDeviceSettingsFile();
    file.deleteFile();

    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::StringArray statuses;
    engine.onStatus = [&] (const juce::String& text) { statuses.add (text); };
    engine.openAudioDevice();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000)) << statuses.joinIntoString ("\n");
    const auto deviceName = engine.deviceManager.getCurrentAudioDevice()->getName();

    juce::AudioIODeviceType* alsa = nullptr;
    for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "ALSA")
            alsa = type;
    ASSERT_NE (alsa, nullptr);
    alsa->scanForDevices();
    if (! alsa->getDeviceNames (false).isEmpty() || ! alsa->getDeviceNames (true).isEmpty())
        GTEST_SKIP() << "ALSA has devices on this machine: " << alsa->getDeviceNames (false).joinIntoString (", ");

    // What the file says, as a line: type, output device, rate, buffer.
    const auto stored = [&file]
    {
        const auto xml = juce::parseXML (file);
        if (xml == nullptr)
            return juce::String ("(none)");
        return xml->getStringAttribute ("deviceType") + " | " + xml->getStringAttribute ("audioOutputDeviceName")
             + " | " + juce::String (juce::roundToInt (xml->getDoubleAttribute ("audioDeviceRate")))
             + " | " + juce::String (xml->getIntAttribute ("audioDeviceBufferSize"));
    };
    const auto running = "JACK | " + deviceName + " | 48000 | 512";
    const auto storesTheServer = [&] { return stored() == running; };

    // The choice a person makes in SETUP's type list.
    engine.deviceManager.setCurrentAudioDeviceType ("ALSA", true);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning()
                                                          && engine.deviceManager.getCurrentAudioDeviceType() == "JACK"; }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (vzdtest::runMessageLoopUntil (storesTheServer, 30000)) << stored();
    auto state = engine.createDeviceStateXml();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (state->getStringAttribute ("audioInputDeviceName"), engine.deviceManager.getAudioDeviceSetup().inputDeviceName);

    // The server goes and comes back (a source playing into the input meanwhile): the file keeps
    // naming it, and names it once it runs again.
    Feeder feeder;
    ASSERT_TRUE (feeder.open());
    server.stop();
    feeder.close();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.deviceManager.getCurrentAudioDevice() == nullptr; }, 30000));
    vzdtest::pumpMessages (200);
    EXPECT_EQ (stored(), running);
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000)) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (vzdtest::runMessageLoopUntil (storesTheServer, 30000)) << stored();

    // A new start from that file opens the server's device.
    engine.deviceManager.closeAudioDevice();
    juce::AudioDeviceManager fresh;
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (fresh.initialise (16, 2, xml.get(), false, {}, nullptr), "");
    ASSERT_NE (fresh.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (fresh.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (fresh.getCurrentAudioDevice()->getName(), deviceName);
    fresh.closeAudioDevice();
}

// The settings name ALSA, which has no device here: the program starts on the server's device
// and the line says which device runs (and that ALSA has none), not that there is none.
TEST (DeviceLostJack, ASavedTypeWithoutADeviceSaysWhichDeviceRuns)
{
    vzdtest::PrivateJackServer server;
    ASSERT_TRUE (server.start());
    {
        juce::AudioDeviceManager probe;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        probe.createAudioDeviceTypes (types);
        for (auto* type : types)
            if (type->getTypeName() == "ALSA")
            {
                type->scanForDevices();
                if (! type->getDeviceNames (false).isEmpty() || ! type->getDeviceNames (true).isEmpty())
                    GTEST_SKIP() << "ALSA has devices on this machine";
            }
    }
    const auto file = TapeEngine::getDeviceSettingsFile();
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"\" audioInputDeviceName=\"\" "
                                       "audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"/>\n"));

    TapeEngine engine (nullptr);
    engine.setTrackCount (1);
    juce::StringArray statuses;
    engine.onStatus = [&] (const juce::String& text) { statuses.add (text); };
    engine.openAudioDevice();
    const auto told = juce::String::fromUTF8 (" (JACK) \xe2\x80\x94 ALSA has no device.");
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning() && ! statuses.isEmpty()
                                                          && statuses[statuses.size() - 1].endsWith (told); }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_TRUE (statuses[statuses.size() - 1].startsWith ("Audio device ready: ")) << statuses.joinIntoString ("\n");
    file.deleteFile();
}

namespace
{
    bool saidReady (const juce::StringArray& statuses)
    {
        for (auto& s : statuses)
            if (s.startsWith ("Audio device ready: "))
                return true;
        return false;
    }

    // Which file stands at the path, as written when: its inode and its change time to the
    // nanosecond (a rewrite replaces the file, so both change). Empty when there is none.
    juce::String fileVersion (const juce::File& file)
    {
        struct stat st {};
        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return {};
        return juce::String ((juce::uint64) st.st_ino) + "@" + juce::String ((juce::int64) st.st_ctim.tv_sec) + "."
             + juce::String ((juce::int64) st.st_ctim.tv_nsec);
    }

    // The server goes away and comes back once per entry of retries: each time it stays away until
    // the engine has retried at least that many times (at the interval given), and each time the
    // engine must find it again. The line says the device is waited for while it is away, with
    // every retry. "audio-device.xml" is not written while the device is away: the retries do
    // not change what it holds (a day's wait would otherwise rewrite it tens of thousands of
    // times).
    void outages (const std::vector<int>& retries, int retryIntervalMs)
    {
        vzdtest::PrivateJackServer server;
        ASSERT_TRUE (server.start());
        const auto settingsFile = TapeEngine::getDeviceSettingsFile();
        settingsFile.deleteFile();

        TapeEngine engine (nullptr);
        engine.ticker->retryIntervalMs = retryIntervalMs;
        engine.setTrackCount (1);
        juce::StringArray statuses;
        engine.onStatus = [&] (const juce::String& text) { statuses.add (text); };
        engine.openAudioDevice();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000)) << statuses.joinIntoString ("\n");
        // The device opened before the engine listened; the next change the manager reports
        // stores it.
        engine.deviceManager.sendChangeMessage();
        ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&]
        {
            const auto xml = juce::parseXML (settingsFile);
            return xml != nullptr && xml->getStringAttribute ("deviceType") == "JACK";
        }, 30000));

        for (size_t n = 0; n < retries.size(); ++n)
        {
            SCOPED_TRACE ("outage " + std::to_string (n + 1) + " of " + std::to_string (retries.size()));
            statuses.clear();
            const auto stored = fileVersion (settingsFile);
            ASSERT_TRUE (stored.isNotEmpty());
            server.stop();
            int retried = 0;   // retries seen in this outage
            auto lastRetry = engine.ticker->lastRetryMs;
            const bool waited = vzdtest::runMessageLoopUntil ([&]
            {
                if (engine.ticker->lastRetryMs != lastRetry)
                {
                    lastRetry = engine.ticker->lastRetryMs;
                    ++retried;
                }
                return engine.deviceManager.getCurrentAudioDevice() == nullptr && retried >= retries[n];
            }, 30000 + retries[n] * retryIntervalMs);
            ASSERT_TRUE (waited) << "the engine gave up after " << retried << " retries";
            // Said again with each retry, so the line keeps saying it for as long as the wait
            // lasts (a message stays on the line for a few seconds only).
            EXPECT_GE (statuses.size(), retried) << statuses.joinIntoString ("\n");
            auto said = statuses;
            said.removeDuplicates (false);
            EXPECT_EQ (said.joinIntoString ("\n"), waiting);
            EXPECT_FALSE (engine.isDeviceRunning());
            EXPECT_EQ (fileVersion (settingsFile), stored) << "rewritten while the device was away";

            ASSERT_TRUE (server.start());
            ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 30000))
                << "the server came back and the engine did not find it";
            EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return saidReady (statuses); }, 10000))
                << statuses.joinIntoString ("\n");
        }
    }
}

// A device found again does not use up what the next outage may take: seven outages in a row,
// each of a few retries, are each recovered.
TEST (DeviceLostJack, EveryOutageInARowIsRecovered)
{
    outages ({ 3, 3, 3, 3, 3, 3, 3 }, 150);
}

// A lost device is looked for as long as it is away: an outage of more retries than a device that
// was never found is given.
TEST (DeviceLostJack, ALongOutageIsRecovered)
{
    outages ({ 25 }, 150);
}
