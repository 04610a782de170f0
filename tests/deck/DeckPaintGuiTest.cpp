// The deck's frames while the tape moves: only the areas the deck's tick marks are painted
// again (as the window's peer does), from the pictures the deck keeps of what does not move.
// After any run of ticks the window must show what a deck in the same state painted whole,
// straight onto the screen without pictures, shows: a stale or wrongly drawn picture or an
// area left out of the repaint would differ.
#include "DeckTestFixture.h"
#include "deck/PaintCache.h"
#include "engine/TapeEngine.h"
#include "support/TestSupport.h"

#include <cmath>

namespace
{
    // Keeps the areas repainted inside the component holding it, as the window's peer collects
    // them, instead of painting anything.
    struct DirtyAreas : juce::CachedComponentImage
    {
        juce::RectangleList<int> areas;
        juce::Rectangle<int> whole;

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (whole); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}
    };

    // A window's picture of a deck, kept up to date the way the peer does it: each frame clears
    // and repaints only the areas marked since the last one.
    struct PeerPicture
    {
        juce::Component window;
        DirtyAreas* dirty = new DirtyAreas();   // owned by the window
        juce::Image image;

        explicit PeerPicture (DeckComponent& deck)
        {
            window.setSize (deck.getWidth(), deck.getHeight());
            dirty->whole = window.getLocalBounds();
            window.setCachedComponentImage (dirty);
            window.addAndMakeVisible (deck);
            window.setVisible (true);
            image = juce::Image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
            juce::Graphics g (image);
            deck.paintEntireComponent (g, true);
            dirty->areas.clear();
        }

        void paintDirty (DeckComponent& deck)
        {
            const auto areas = dirty->areas;
            dirty->areas.clear();
            if (areas.isEmpty())
                return;
            for (auto& r : areas)
                image.clear (r);
            juce::Graphics g (image);
            g.reduceClipRegion (areas);
            deck.paintEntireComponent (g, true);
        }
    };

    // Pixels whose channels differ by more than 2 of 255, and the first of them.
    int differingPixels (const juce::Image& a, const juce::Image& b, juce::Point<int>& first)
    {
        int count = 0;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
                if (d > 2 && count++ == 0)
                    first = { x, y };
            }
        return count;
    }

    void savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = vzdtest::artifactDir().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

struct DeckPaintTest : DeckRig
{
    void SetUp() override
    {
        makeDeck();
        // Takes on a few tracks, so the header's chips and the meters have something to show.
        for (int t : { 0, 2, 5 })
        {
            juce::AudioBuffer<float> take (1, 48000 * 4);
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (0, i, 0.5f * std::sin ((float) i * 0.02f * (float) (t + 1)));
            engine.writeTrack (t, take);
        }
        deck->stopTimer();
        deck->trackingView->stopTimer();
    }

    void TearDown() override
    {
        PaintCache::setPicturesKept (true);
        engine.transport = TapeEngine::stopped;
        deck.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    int frameNumber = 0;

    // One deck tick with the transport in the state given, the meters as the audio thread
    // would leave them and the tape moved on by a tick's worth.
    void tick (int transport)
    {
        ++frameNumber;
        engine.transport = transport;
        for (int t = 0; t < (int) engine.tracks.size(); ++t)
            engine.tracks[(size_t) t]->outputMeter = transport == TapeEngine::stopped
                                                         ? 0.0f
                                                         : 0.4f + 0.35f * std::sin (0.7f * (float) frameNumber + (float) t);
        engine.inputMeter = transport == TapeEngine::recording ? 0.6f : 0.0f;
        if (transport != TapeEngine::stopped)
            engine.position += 1600;
        deck->timerCallback();
    }

    // A deck made now at the same size, with what moves (the reel's turn, the needles) where
    // the deck under test has them, painted whole without pictures.
    juce::Image freshPicture()
    {
        PaintCache::setPicturesKept (false);
        DeckComponent fresh (engine, host, settings, *project);
        engine.onStatus = nullptr;
        fresh.stopTimer();
        fresh.trackingView->stopTimer();
        fresh.setSize (deck->getWidth(), deck->getHeight());
        fresh.timerCallback();

        fresh.reelPanel->reel.angle = deck->reelPanel->reel.angle;
        fresh.header->inputMeter.needle = deck->header->inputMeter.needle;
        for (size_t i = 0; i < fresh.strips.size() && i < deck->strips.size(); ++i)
            fresh.strips[i]->meter.needle = deck->strips[i]->meter.needle;

        juce::Image image (juce::Image::ARGB, fresh.getWidth(), fresh.getHeight(), true);
        {
            juce::Graphics g (image);
            fresh.paintEntireComponent (g, true);
        }
        PaintCache::setPicturesKept (true);
        return image;
    }
};

TEST_F (DeckPaintTest, FramesWhileTheTapeMovesMatchAWholePaint)
{
    struct Step
    {
        const char* what;
        int transport;
        int ticks;
    };
    const Step steps[] = {
        { "stopped", TapeEngine::stopped, 2 },
        { "playing", TapeEngine::playing, 25 },
        { "recording", TapeEngine::recording, 12 },
        { "stopped again", TapeEngine::stopped, 20 },
    };

    // The design size (one deck pixel per window pixel) and a smaller window, where the
    // pictures are made at the canvas's scale.
    for (const auto size : { juce::Point<int> (1796, 744), juce::Point<int> (1400, 600) })
    {
        SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y));
        deck->setSize (size.x, size.y);
        PeerPicture peer (*deck);

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.what);
            for (int i = 0; i < step.ticks; ++i)
            {
                tick (step.transport);
                peer.paintDirty (*deck);
            }

            const auto expected = freshPicture();
            juce::Point<int> first;
            EXPECT_EQ (differingPixels (peer.image, expected, first), 0)
                << "first at " << first.x << ", " << first.y;

            if (size.x == 1796 && step.transport == TapeEngine::playing)
            {
                savePng (peer.image, "deck-playing.png");
                savePng (expected, "deck-playing-whole.png");
            }
            if (size.x == 1796 && step.transport == TapeEngine::recording)
                savePng (peer.image, "deck-recording.png");
        }
        peer.window.removeChildComponent (deck.get());
    }
}
