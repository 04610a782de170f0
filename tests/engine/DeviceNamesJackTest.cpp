// Other JACK clients name themselves and their ports as they like, in bytes that need not be UTF-8
// (a bridge naming a port after a device's Latin-1 name). JUCE lists every port of the server as
// the program opens its device, and made each name text as UTF-8 without a check, writing past
// that text for a name that is not. Such ports are passed over; the others are listed as before.
#include "engine/TapeEngine.h"
#include "platform/Utf8.h"
#include "support/PrivateJackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // A client of the test's own with one input and one output port.
    struct Peer
    {
        jack_client_t* client = nullptr;

        bool open (const std::string& name, const std::string& port)
        {
            jack_status_t status;
            client = jack_client_open (name.c_str(), (jack_options_t) (JackNoStartServer | JackUseExactName), &status);
            return client != nullptr
                && jack_port_register (client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0) != nullptr
                && jack_port_register (client, (port + "_in").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) != nullptr
                && jack_activate (client) == 0;
        }

        ~Peer()
        {
            if (client != nullptr)
                jack_client_close (client);
        }
    };

    bool isText (const juce::String& s)
    {
        const char* bytes = s.toRawUTF8();
        return platform::isWellFormedUtf8 (bytes, std::strlen (bytes));
    }
}

TEST (DeviceNamesJack, PortsNamedInBytesThatAreNotUtf8ArePassedOver)
{
    vzdtest::PrivateJackServer server ("vzd-names");
    ASSERT_TRUE (server.start());

    struct Case { const char* what; std::string client, port; bool listed; };
    const Case cases[] = {
        { "UTF-8", "Caf\xc3\xa9 Bridge", "out", true },
        { "a client named in Latin-1", "Caf\xe9 A", "out", false },
        { "a port named in Latin-1", "vzd-latin1", "Stra\xdf" "e", false },
        { "a lone continuation byte", "vzd-\x80" "A", "out", false },
        { "0xF0 before ASCII", "vzd-f0", "p\xf0" + std::string (200, 'A'), false },
        { "0xE0 before ASCII", "vzd-e0", "Voil\xe0" + std::string (67, 'A'), false },
    };
    std::vector<std::unique_ptr<Peer>> peers;
    for (const auto& c : cases)
    {
        peers.push_back (std::make_unique<Peer>());
        ASSERT_TRUE (peers.back()->open (c.client, c.port)) << c.what;
    }

    TapeEngine engine (nullptr);
    engine.setTrackCount (2);
    engine.openAudioDevice();
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "system");

    juce::AudioIODeviceType* jack = nullptr;
    for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            jack = type;
    ASSERT_NE (jack, nullptr);
    jack->scanForDevices();

    for (const bool inputs : { false, true })
    {
        const auto names = jack->getDeviceNames (inputs);
        SCOPED_TRACE (inputs ? "inputs" : "outputs");
        EXPECT_TRUE (names.contains ("system")) << names.joinIntoString (" | ");
        for (const auto& name : names)
            EXPECT_TRUE (isText (name)) << juce::String::toHexString (name.toRawUTF8(), (int) std::strlen (name.toRawUTF8()));
        for (const auto& c : cases)
            EXPECT_EQ (names.contains (juce::String::fromUTF8 (c.client.data(), (int) c.client.size())), c.listed) << c.what;
    }
}
