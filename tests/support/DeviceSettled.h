#pragma once
// Waiting, in a test against the test JACK server, for an engine's audio device to have settled
// after it opened. Include only in tests that link JACK.
#include "engine/TapeEngine.h"
#include "support/TestSupport.h"

#include <jack/jack.h>

namespace vzdtest
{
    // The test server's ports (tests/env/testenv), all of which JUCE's device connects to its own
    // when it opens.
    constexpr int serverCapturePorts = 16, serverPlaybackPorts = 2;

    // JUCE's JACK device learns of its own ports' connections from the server, and on a busy
    // machine it can read them before the server has put them in place. It looks again on the
    // next notice of a connection, and when its active channels change then it stops and
    // restarts its callback: a recording running at that moment stops. True once the device runs
    // with every input and output active; while it does not, a connection made and undone on its
    // first input (one more silent capture port) gives it the notice to look again.
    inline bool waitForDeviceSettled (TapeEngine& engine, int timeoutMs = 30000)
    {
        const auto settled = [&engine]
        {
            auto* device = engine.deviceManager.getCurrentAudioDevice();
            return device != nullptr && engine.isDeviceRunning()
                && device->getActiveInputChannels().countNumberOfSetBits() == serverCapturePorts
                && device->getActiveOutputChannels().countNumberOfSetBits() == serverPlaybackPorts;
        };
        if (settled())
            return true;

        jack_status_t status;
        jack_client_t* client = jack_client_open ("vzd-settle", JackNoStartServer, &status);
        if (client == nullptr)
            return runMessageLoopUntil (settled, timeoutMs);

        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        bool extra = false;
        while (! settled() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (extra)
                jack_disconnect (client, "system:capture_2", "VAZI DODU:in_1");
            else
                jack_connect (client, "system:capture_2", "VAZI DODU:in_1");
            extra = ! extra;
            runMessageLoopUntil (settled, 500);
        }
        if (extra)
            jack_disconnect (client, "system:capture_2", "VAZI DODU:in_1");
        jack_client_close (client);
        return runMessageLoopUntil (settled, 5000);
    }
}
