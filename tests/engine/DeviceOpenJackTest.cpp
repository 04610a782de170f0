// How many JACK clients opening the audio device costs. Every client the program opens, even one
// that only lists the server's ports, takes the server's shared-memory lock and a noticeable
// share of start-up, so opening the device costs one client to list the devices and the device's
// own, whether the device was stored or is the default one (with one device each way there is no
// pair of devices to compare by opening them first).
#include "engine/TapeEngine.h"
#include "support/PrivateJackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <mutex>

namespace
{
    // A client of the test's own that notes every other client registering with the server.
    struct RegistrationWatch
    {
        jack_client_t* client = nullptr;
        std::mutex mutex;
        juce::StringArray registered;

        bool open()
        {
            jack_status_t status;
            client = jack_client_open ("vzd-watch", JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            jack_set_client_registration_callback (client, [] (const char* name, int reg, void* self)
            {
                auto& w = *static_cast<RegistrationWatch*> (self);
                if (reg != 0)
                {
                    const std::lock_guard<std::mutex> l (w.mutex);
                    w.registered.add (juce::String::fromUTF8 (name));
                }
            }, this);
            return jack_activate (client) == 0;
        }

        juce::StringArray seen()
        {
            const std::lock_guard<std::mutex> l (mutex);
            return registered;
        }

        ~RegistrationWatch()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };
}

TEST (DeviceOpenJack, OpensNoMoreClientsThanTheDeviceNeeds)
{
    vzdtest::PrivateJackServer server ("vzd-clients");
    ASSERT_TRUE (server.start());

    struct Case { const char* what; bool stored; int clients; };
    const Case cases[] = {
        { "no stored device: the default one", false, 2 },
        { "stored device", true, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = TapeEngine::getDeviceSettingsFile();
        file.deleteFile();
        if (c.stored)
        {
            ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                               "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" "
                                               "audioDeviceBufferSize=\"512\"/>\n"));
        }

        RegistrationWatch watch;
        ASSERT_TRUE (watch.open());

        TapeEngine engine (nullptr);
        engine.setTrackCount (2);
        engine.openAudioDevice();

        auto* device = engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getName(), "system");

        // A client opened after the engine's is heard of after every one of the engine's.
        jack_status_t status;
        auto* marker = jack_client_open ("vzd-marker", JackNoStartServer, &status);
        ASSERT_NE (marker, nullptr);
        const auto markerSeen = [&] { return watch.seen().contains ("vzd-marker"); };
        const bool heard = vzdtest::runMessageLoopUntil (markerSeen, 20000);
        jack_client_close (marker);
        ASSERT_TRUE (heard) << watch.seen().joinIntoString (", ");
        auto engineClients = watch.seen();
        engineClients.removeString ("vzd-marker");
        EXPECT_EQ (engineClients.size(), c.clients) << engineClients.joinIntoString (", ");
    }
}

// The device opened without waiting for it, against a server that takes long to answer (stopped
// here: every client asking it anything waits until it answers again). Opening returns at once and
// says the device is being opened; meanwhile the engine has no device, its manager no device type
// (nothing that would ask the server is reached from the message thread), and a take can be
// written; once the server answers the device opens, says it is ready, and has cost no more clients
// than an opening that waits.
TEST (DeviceOpenJack, OpeningWithoutWaitingLeavesTheMessageThreadFree)
{
    vzdtest::PrivateJackServer server ("vzd-slow");
    ASSERT_TRUE (server.start());
    TapeEngine::getDeviceSettingsFile().deleteFile();
    RegistrationWatch watch;
    ASSERT_TRUE (watch.open());
    ASSERT_TRUE (server.pause());

    TapeEngine engine (nullptr);
    engine.setTrackCount (2);
    juce::StringArray statuses;
    engine.onStatus = [&statuses] (const juce::String& text) { statuses.add (text); };
    engine.startOpeningAudioDevice();   // waiting for the server here would hang the test

    EXPECT_TRUE (engine.isOpeningDevice());
    EXPECT_EQ (statuses, juce::StringArray (juce::String::fromUTF8 ("Opening the audio device \xe2\x80\x94 REC and PLAY work once it is ready.")));
    EXPECT_EQ (engine.getInputLabel(), "OPENING DEVICE");
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.deviceManager.getCurrentDeviceTypeObject(), nullptr);
    EXPECT_FALSE (engine.isDeviceRunning());
    EXPECT_FALSE (engine.getAvailableBufferSizes().size() > 0);
    juce::AudioBuffer<float> take (1, 4800);
    take.clear();
    engine.writeTrack (0, take);
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 4800);
    vzdtest::deliverPostedMessages();
    EXPECT_TRUE (engine.isOpeningDevice());

    server.resume();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return engine.isDeviceRunning(); }, 120000)) << statuses.joinIntoString ("\n");
    EXPECT_FALSE (engine.isOpeningDevice());
    EXPECT_TRUE (statuses[statuses.size() - 1].startsWith ("Audio device ready: system")) << statuses.joinIntoString ("\n");
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice()->getTypeName(), "JACK");
    EXPECT_EQ (engine.tracks[0]->recordedLength.load(), 4800);

    // A client opened after the engine's is heard of after every one of the engine's.
    jack_status_t status;
    auto* marker = jack_client_open ("vzd-marker", JackNoStartServer, &status);
    ASSERT_NE (marker, nullptr);
    const bool heard = vzdtest::runMessageLoopUntil ([&] { return watch.seen().contains ("vzd-marker"); }, 20000);
    jack_client_close (marker);
    ASSERT_TRUE (heard) << watch.seen().joinIntoString (", ");
    auto engineClients = watch.seen();
    engineClients.removeString ("vzd-marker");
    EXPECT_EQ (engineClients.size(), 2) << engineClients.joinIntoString (", ");
}
