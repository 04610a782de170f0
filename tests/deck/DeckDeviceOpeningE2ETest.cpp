// The deck while its audio device is being opened against a JACK server that takes long to
// answer (a private server of this test's own, stopped while the device is made): the deck shows
// and works, the line and the input caption say the device is being opened, and what needs the
// device (REC, PLAY, SETUP) says it waits for it; once the server answers, the device opens and
// the line says so.
#include "DeckTestFixture.h"
#include "support/PrivateJackServer.h"

using deckui::utf8;

struct DeckDeviceOpening : DeckWindowFixture
{
    vzdtest::PrivateJackServer server { "vzd-deck-slow" };

    void prepareEngine() override
    {
        TapeEngine::getDeviceSettingsFile().deleteFile();
        ASSERT_TRUE (server.start());
        ASSERT_TRUE (server.pause());
        engine.startOpeningAudioDevice();
    }
};

TEST_F (DeckDeviceOpening, TheDeckWorksAndSaysSoWhileTheDeviceIsBeingOpened)
{
    ASSERT_TRUE (engine.isOpeningDevice());
    engine.onStatus = deckStatus;   // the engine's notices on the line, as in the program
    const auto dash = utf8 (" \xe2\x80\x94 ");
    ASSERT_TRUE (waitForLine ("Opening the audio device" + dash + "REC and PLAY work once it is ready.")) << line();
    deck->impl->refreshStrips();
    EXPECT_TRUE (header().inputText.contains ("OPENING DEVICE")) << header().inputText;
    deckui::writeSnapshot (*deck, "deck-device-opening.png");

    struct Case { const char* what; std::function<void()> press; const char* waits; };
    const Case cases[] = {
        { "REC", [this] { deck->reelPanel->recKey.triggerClick(); }, "REC and PLAY work" },
        { "PLAY", [this] { deck->reelPanel->playKey.triggerClick(); }, "REC and PLAY work" },
        { "SETUP", [this] { deck->showSetup(); }, "SETUP opens" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deck->saveBar->clearMessage();
        c.press();
        vzdtest::deliverPostedMessages();
        EXPECT_EQ (line(), "The audio device is still being opened" + dash + c.waits + " once it is ready.");
        EXPECT_EQ (engine.transport.load(), (int) TapeEngine::stopped);
        EXPECT_EQ (deck->impl->setupWindow, nullptr);
    }
    EXPECT_TRUE (engine.isOpeningDevice());

    server.resume();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return engine.isDeviceRunning(); }, 120000)) << line();
    ASSERT_TRUE (waitForLine ("Audio device ready: system")) << line();
    deck->impl->refreshStrips();
    EXPECT_FALSE (header().inputText.contains ("OPENING")) << header().inputText;
    deck->showSetup();
    EXPECT_NE (deck->impl->setupWindow, nullptr);
    deck->impl->setupWindow.reset();
}

namespace
{
    // The settings file's place holds what the settings cannot keep when the program starts: a
    // link to a disk that is not mounted. Made before the rig's settings are.
    struct SettingsPlaceLeadsNowhere
    {
        juce::File place = Settings::makeOptions().getDefaultFile();
        vzdtest::TempDir disk;

        SettingsPlaceLeadsNowhere()
        {
            platform::deleteRecursively (place);
            place.getParentDirectory().createDirectory();
            (disk / "not mounted/VAZI DODU.settings").createSymbolicLink (place, false);
        }
        ~SettingsPlaceLeadsNowhere() { platform::deleteRecursively (place); }
    };

    struct DeckStartingOnSettingsItCannotKeep : SettingsPlaceLeadsNowhere, DeckDeviceOpening {};
}

// The line that the settings cannot be kept is said once the device's own lines at the start have
// had their time: shown at once, it went again with the first of them, before anyone could read it.
TEST_F (DeckStartingOnSettingsItCannotKeep, SaysSoOnceTheDeviceHasBeenTold)
{
    ASSERT_TRUE (platform::entryStands (place));
    engine.onStatus = deckStatus;
    const auto dash = utf8 (" \xe2\x80\x94 ");
    ASSERT_TRUE (waitForLine ("Opening the audio device")) << line();
    server.resume();
    ASSERT_TRUE (waitForLine ("Audio device ready: system")) << line();
    ASSERT_TRUE (waitForLine ("Settings could not be kept" + dash + "VAZI DODU.settings is a link to nothing; it stays as it is in "))
        << line();
    EXPECT_TRUE (platform::entryStands (place));
}
