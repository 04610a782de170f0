// "audio-device.xml" as the program reads it when it opens the audio device at start-up: the
// input is the file's content, read by the checked XML reader and handed to the device manager
// (the device type, the devices it names, the rate, the buffer size, the channel lists, the MIDI
// devices), with a stand-in device type in place of the system's (nothing of an audio system is
// touched). The state the program then keeps is written back to the file as it is at every
// change of the device.
#include "engine/TapeEngine.h"
#include "platform/MessageLoop.h"
#include "StandInDevice.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // a private home before JUCE looks for one: the file is the program's own, in its folder there
    fuzzfolders::makePrivateHome ("device");

    // never shut down: JUCE's own statics go before any static of ours would at exit
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = TapeEngine::getDeviceSettingsFile();
    if (! file.replaceWithData (data, size))
        std::abort();
    {
        TapeEngine engine (nullptr);
        engine.setTrackCount (2);
        engine.deviceManager.addAudioDeviceType (std::make_unique<fuzzdevice::StandInType>());
        engine.openAudioDevice();
        if (auto state = engine.createDeviceStateXml())
            TapeEngine::storeDeviceState (file, *state);
        engine.getInputLabel();
        engine.getLatencyText();
    }
    platform::runMessageLoopFor (0);
    return 0;
}
