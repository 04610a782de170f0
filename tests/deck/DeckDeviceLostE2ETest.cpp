// The deck while its JACK server goes away under a playback: a private server of this test's own
// is killed while the tape plays. What the deck shows must be what the engine does: PLAY dark, the
// lamp off, the reel parked and the counter where the sound stopped, and the line saying the
// deck waits for the device.
#include "DeckTestFixture.h"
#include "deck/DeckFormats.h"
#include "support/PrivateJackServer.h"

using deckui::utf8;

struct DeckDeviceLost : DeckWindowFixture
{
    vzdtest::PrivateJackServer server { "vzd-deck-lost" };

    void prepareEngine() override
    {
        ASSERT_TRUE (server.start());
        engine.openAudioDevice();
    }
};

TEST_F (DeckDeviceLost, PlaybackStopsWhereTheSoundStoppedAndTheLineSaysWhy)
{
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return engine.isDeviceRunning(); }, 120000)) << "no JACK server";
    engine.onStatus = deckStatus;   // the engine's notices on the line, as in the program
    record (0, 60.0);
    auto& keys = *deck->reelPanel;
    keys.playKey.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return engine.position.load() > 48000; }, 120000));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return keys.playLit && keys.reel.spinning && keys.transportLamp.on; }, 120000));

    server.stop();
    const auto waiting = utf8 ("Audio device lost \xe2\x80\x94 waiting for it to come back, or open SETUP to choose one.");
    ASSERT_TRUE (waitForLine (waiting, 10000)) << line();
    EXPECT_TRUE (deck->saveBar->messageIsError);

    // The deck follows the stopped tape on its next ticks.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! keys.playLit; }, 120000)) << "PLAY is still lit";
    EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
    EXPECT_FALSE (keys.transportLamp.on);
    EXPECT_FALSE (keys.reel.spinning);
    const auto at = engine.position.load();
    EXPECT_GT (at, 48000);
    EXPECT_EQ (header().timeText, formatTapeTime (at, engine.sampleRate));
    const auto angle = keys.reel.angle;
    const auto shown = header().timeText;
    vzdtest::pumpMessages (300);
    EXPECT_EQ (keys.reel.angle, angle);
    EXPECT_EQ (header().timeText, shown);
    EXPECT_EQ (engine.position.load(), at);
    deckui::writeSnapshot (*deck, "deck-device-lost.png");
}
