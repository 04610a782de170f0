// ALSA's devices come from its configuration files, a user's ~/.asoundrc among them, whose names
// and descriptions are bytes that need not be UTF-8 (a file from an older system, in Latin-1).
// JUCE lists them as the program opens its device, and made each text as UTF-8 without a check,
// writing past that text for one that is not. A device whose name is not UTF-8 text is passed
// over, one whose description is not is listed by its name.
#include "platform/Utf8.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

TEST (DeviceNames, AlsaDevicesNamedOrDescribedInBytesThatAreNotUtf8)
{
    struct Case { const char* what; std::string name, description; const char* listedAs; };
    const Case cases[] = {
        { "UTF-8", "vzdutf8", "Caf\xc3\xa9 out", "Caf\xc3\xa9 out" },
        { "described in Latin-1", "vzdlatin1", "Caf\xe9 out", "vzdlatin1" },
        { "described with a lone continuation byte", "vzdcont", "\x80 out", "vzdcont" },
        { "described with 0xF0 before ASCII", "vzdf0", "x\xf0" + std::string (200, 'A'), "vzdf0" },
        { "described with 0xE0 before ASCII", "vzde0", "Voil\xe0" + std::string (67, 'A'), "vzde0" },
        { "named in Latin-1", "vzd\xe9", "named in Latin-1", nullptr },
    };

    vzdtest::TempDir home;
    vzdtest::ScopedEnvironment variable ("HOME", home.dir.getFullPathName());
    std::string config;
    for (const auto& c : cases)
        config += "pcm.\"" + c.name + "\" { type null hint { show on description \"" + c.description + "\" } }\n";
    ASSERT_TRUE ((home / ".asoundrc").replaceWithData (config.data(), config.size()));
    snd_config_update_free_global();   // read afresh, with this home's file

    std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    ASSERT_NE (alsa, nullptr);
    alsa->scanForDevices();
    const auto names = alsa->getDeviceNames (false);

    for (const auto& name : names)
    {
        const char* bytes = name.toRawUTF8();
        EXPECT_TRUE (platform::isWellFormedUtf8 (bytes, std::strlen (bytes))) << juce::String::toHexString (bytes, (int) std::strlen (bytes));
    }
    for (const auto& c : cases)
    {
        if (c.listedAs != nullptr)
            EXPECT_TRUE (names.contains (juce::String::fromUTF8 (c.listedAs))) << c.what << ": " << names.joinIntoString (" | ");
        else
            EXPECT_FALSE (names.contains (juce::String::fromUTF8 (c.description.data(), (int) c.description.size()))) << c.what;
    }
}
