// The audio setup window and the device keys against the private JACK dummy server, on the
// private display: the server's device in JUCE's selector, chosen there and stored at close;
// BUFFER with JACK's one fixed period; the input menu listing the server's capture ports.
#include "DeckTestFixture.h"
#include "support/ComponentSearch.h"

#include <juce_audio_utils/juce_audio_utils.h>

using deckui::utf8;

namespace
{
    // Every item text of every combo box below c.
    juce::StringArray comboItems (juce::Component& c)
    {
        juce::StringArray items;
        for (auto* child : c.getChildren())
        {
            if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
                for (int i = 0; i < combo->getNumItems(); ++i)
                    items.add (combo->getItemText (i));
            items.addArray (comboItems (*child));
        }
        return items;
    }

}

struct AudioSetup : DeckWindowFixture
{
    void prepareEngine() override
    {
        engine.openAudioDevice();
    }

    // The server's device, once open: on a busy machine the first connection can fail, and the
    // engine's own device retry finds the server a little later.
    juce::AudioIODevice* serversDevice()
    {
        vzdtest::runMessageLoopUntil ([this] { return engine.deviceManager.getCurrentAudioDevice() != nullptr; }, 120000);
        return engine.deviceManager.getCurrentAudioDevice();
    }
};

TEST_F (AudioSetup, TheServersDeviceIsChosenInTheSelectorAndStoredAtClose)
{
    auto* device = serversDevice();
    ASSERT_NE (device, nullptr) << "no JACK server";
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    const auto deviceName = device->getName();

    // Start from no device at all, as after a device went away.
    engine.deviceManager.closeAudioDevice();
    ASSERT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    column().setupChip.triggerClick();
    vzdtest::runMessageLoopUntil ([this] { return deck->impl->setupWindow != nullptr; }, 20000);
    ASSERT_NE (deck->impl->setupWindow, nullptr);
    auto& window = *deck->impl->setupWindow;
    EXPECT_EQ (window.getName(), "AUDIO SETUP");
    EXPECT_FALSE (window.isResizable());
    auto* selector = deckui::findChild<juce::AudioDeviceSelectorComponent> (window);
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getWidth(), 520);

    // The server's device is offered; choosing it opens it.
    auto* list = vzdtest::comboOffering (*selector, deviceName);
    ASSERT_NE (list, nullptr) << comboItems (*selector).joinIntoString (" | ").toStdString();
    // The list still names the last device: a person picks none, then the device.
    list->setText ("<< none >>", juce::sendNotificationSync);
    list->setText (deviceName, juce::sendNotificationSync);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return engine.deviceManager.getCurrentAudioDevice() != nullptr; }, 120000));
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice()->getName(), deviceName);

    // A second SETUP brings the same window forward.
    header().mouseUp (deckui::mouseAt (header(), header().inputArea.getCentre(), header().inputArea.getCentre()));
    EXPECT_EQ (deck->impl->setupWindow.get(), &window);

    deckui::writeSnapshot (window, "audio-setup.png");

    // Closing stores the device manager's state and refreshes the input line and BUFFER.
    dynamic_cast<juce::DocumentWindow&> (window).closeButtonPressed();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->impl->setupWindow == nullptr; }, 120000));
    const auto stored = juce::parseXML (settings.getUserSettings()->getValue ("audioDevice"));
    ASSERT_NE (stored, nullptr) << settings.getUserSettings()->getValue ("audioDevice");
    EXPECT_EQ (stored->getTagName(), "DEVICESETUP");
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), deviceName);
    EXPECT_TRUE (header().inputText.startsWith ("INPUT: ")) << header().inputText;
    EXPECT_FALSE (header().inputText.contains ("NO DEVICE"));
    EXPECT_EQ (column().bufferChip.getButtonText(), "BUFFER " + juce::String (engine.getBufferSize()));
    EXPECT_TRUE (column().bufferChip.getToggleState());
}

// A type without devices chosen in the selector (ALSA on a machine with only JACK) opens nothing;
// the engine's retry opens the server's device again and the selector follows it. The line says
// which device runs, and that the type chosen had none. What is stored, in "audio-device.xml"
// at once and under "audioDevice" at close, is that device.
TEST_F (AudioSetup, ATypeWithoutDevicesGivesWayAndTheDeviceThatRunsIsStored)
{
    auto* device = serversDevice();
    ASSERT_NE (device, nullptr) << "no JACK server";
    const auto deviceName = device->getName();
    for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "ALSA" && ! type->getDeviceNames (false).isEmpty())
            GTEST_SKIP() << "ALSA has devices on this machine";

    // Every line the engine has for the deck, handed to the deck, and what the deck's line says
    // right after (a line there gives way to the project's after a few seconds).
    juce::StringArray statuses, shown;
    engine.onStatus = [&] (const juce::String& text)
    {
        statuses.add (text);
        deckStatus (text);
        shown.add (line());
    };

    column().setupChip.triggerClick();
    vzdtest::runMessageLoopUntil ([this] { return deck->impl->setupWindow != nullptr; }, 20000);
    ASSERT_NE (deck->impl->setupWindow, nullptr);
    auto& window = *deck->impl->setupWindow;
    auto* selector = deckui::findChild<juce::AudioDeviceSelectorComponent> (window);
    ASSERT_NE (selector, nullptr);
    auto* types = vzdtest::comboOffering (*selector, "ALSA");
    ASSERT_NE (types, nullptr) << comboItems (*selector).joinIntoString (" | ").toStdString();
    types->setText ("ALSA", juce::sendNotificationSync);

    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this]
    {
        auto* d = engine.deviceManager.getCurrentAudioDevice();
        return d != nullptr && d->getTypeName() == "JACK" && engine.isDeviceRunning();
    }, 20000)) << "the retry did not open the server again";
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice()->getName(), deviceName);
    const auto ready = "Audio device ready: " + engine.getInputLabel() + " (JACK)" + utf8 (" \xe2\x80\x94 ") + "ALSA has no device.";
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return statuses.contains (ready); }, 20000))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (shown.contains (ready)) << shown.joinIntoString ("\n");
    deckui::writeSnapshot (*deck, "audio-setup-type-without-devices.png");

    const auto file = TapeEngine::getDeviceSettingsFile();
    const auto storedType = [&file]
    {
        const auto xml = juce::parseXML (file);
        return xml != nullptr ? xml->getStringAttribute ("deviceType") + " | " + xml->getStringAttribute ("audioOutputDeviceName")
                              : juce::String ("(none)");
    };
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return storedType() == "JACK | " + deviceName; }, 120000))
        << storedType() << "\n" << file.loadFileAsString();
    // the selector follows the manager's news when its message comes
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return comboItems (*selector).contains (deviceName); }, 20000))
        << comboItems (*selector).joinIntoString (" | ").toStdString();

    dynamic_cast<juce::DocumentWindow&> (window).closeButtonPressed();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->impl->setupWindow == nullptr; }, 120000));
    const auto stored = juce::parseXML (settings.getUserSettings()->getValue ("audioDevice"));
    ASSERT_NE (stored, nullptr) << settings.getUserSettings()->getValue ("audioDevice");
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), deviceName);
    EXPECT_EQ (storedType(), "JACK | " + deviceName);
}

TEST_F (AudioSetup, BufferKeepsJacksPeriodAndRefusesWhileRecording)
{
    ASSERT_NE (serversDevice(), nullptr) << "no JACK server";
    const int period = engine.getBufferSize();
    ASSERT_GT (period, 0);
    // The server fixes the period: it is the one size offered.
    ASSERT_EQ (engine.getAvailableBufferSizes(), juce::Array<int> (period));
    EXPECT_EQ (column().bufferChip.getButtonText(), "BUFFER " + juce::String (period));

    column().bufferChip.triggerClick();
    vzdtest::deliverPostedMessages();
    const auto latency = engine.getLatencyText();
    ASSERT_TRUE (latency.endsWith (" ms")) << latency;
    EXPECT_EQ (line(), "Buffer " + juce::String (period) + " samples" + utf8 (" \xc2\xb7 round trip ") + latency);
    EXPECT_FALSE (deck->saveBar->messageIsError);
    EXPECT_EQ (settings.getBufferSize(), period);
    EXPECT_TRUE (column().bufferChip.getTooltip().contains ("\nRound trip now: " + latency));

    track (0).armed = true;
    engine.record();
    ASSERT_EQ (engine.transport.load(), TapeEngine::recording);
    column().bufferChip.triggerClick();
    vzdtest::deliverPostedMessages();
    EXPECT_EQ (line(), "Stop the take before changing the buffer size");
    EXPECT_TRUE (deck->saveBar->messageIsError);
    engine.stop();
    track (0).armed = false;
}

TEST_F (AudioSetup, InputMenuListsTheServersInputs)
{
    auto* device = serversDevice();
    ASSERT_NE (device, nullptr) << "no JACK server";
    const auto names = device->getInputChannelNames();
    ASSERT_EQ (names.size(), 16);

    auto& key = deck->strips[0]->inputKey;
    track (0).input = 1;
    const auto items = showMenu (key);
    ASSERT_EQ (items.size(), 19u);   // header, 16 inputs, the label and setup items
    EXPECT_EQ (items[0].text, "INPUT FOR TRACK 1");
    EXPECT_EQ (items[1].text, "IN 1   " + names[0]);
    EXPECT_TRUE (items[2].ticked);
    EXPECT_EQ (items[17].text, utf8 ("Label track\xe2\x80\xa6"));
    EXPECT_EQ (items[18].text, utf8 ("Audio setup\xe2\x80\xa6"));

    // A track still named after its input follows the new input; a labelled one keeps its label.
    ASSERT_TRUE (deckui::pressNow ("IN 3 "));
    EXPECT_EQ (track (0).input.load(), 2);
    EXPECT_EQ (track (0).name, "IN 3");
    track (0).name = "VOX";
    ASSERT_FALSE (showMenu (key).empty());
    ASSERT_TRUE (deckui::pressNow ("IN 5 "));
    EXPECT_EQ (track (0).input.load(), 4);
    EXPECT_EQ (track (0).name, "VOX");

    ASSERT_FALSE (showMenu (key).empty());
    ASSERT_TRUE (deckui::pressNow (utf8 ("Audio setup")));
    EXPECT_NE (deck->impl->setupWindow, nullptr);
}
