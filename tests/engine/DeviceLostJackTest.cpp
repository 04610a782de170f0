// The JACK server going away under a recording and coming back: a private server of this test's
// own (started and stopped with the test environment's script) is killed while track 1 records,
// then started again under the same name while the engine keeps running.
#include "app/Settings.h"
#include "engine/TapeEngine.h"
#include "project/TapeProject.h"
#include "support/DeviceSettled.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace
{
    const juce::String noDevice = juce::String::fromUTF8 ("No audio device \xe2\x80\x94 open SETUP to choose one.");

    // A JACK server named for this process alone, so that killing it touches no other test.
    struct PrivateServer
    {
        juce::String name = "vzd-lost-" + juce::String ((int) getpid());
        bool running = false;

        bool run (const juce::String& command)
        {
            juce::ChildProcess p;
            const juce::String script = VAZIDODU_SOURCE_DIR "/tests/env/testenv";
            const char* rundir = std::getenv ("VAZIDODU_TEST_RUNDIR");
            if (! p.start (juce::StringArray { script, command, name, rundir != nullptr ? rundir : "/tmp" }))
                return false;
            const auto output = p.readAllProcessOutput();
            p.waitForProcessToFinish (30000);
            if (p.getExitCode() != 0)
                ADD_FAILURE() << command << ": " << output;
            return p.getExitCode() == 0;
        }

        bool start() { return running = run ("start-jack"); }
        void stop() { run ("stop-jack"); running = false; }
        ~PrivateServer() { if (running) stop(); }
    };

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
    PrivateServer server;
    ASSERT_TRUE (server.start());
    ::setenv ("JACK_DEFAULT_SERVER", server.name.toRawUTF8(), 1);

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

    // The server goes: the tape stops, the line says there is no device, the take stays.
    server.stop();
    feeder.close();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return statuses.contains (noDevice); }, 30000))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_FALSE (engine.isDeviceRunning());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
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
