// The ARRANGE view on the private display: its layout at the design size, the whole tape fitted
// until the wheel is used, zoom about the pointer within its limits, peaks drawn from the takes
// in memory and from the saved FX prints, the name cells' label dialog, and screenshots of the
// deck in ARRANGE and SESSION.
#include "DeckTestFixture.h"

using deckui::utf8;

namespace
{
    juce::MouseWheelDetails wheel (float deltaY, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails w {};
        w.deltaX = deltaX;
        w.deltaY = deltaY;
        return w;
    }

    // The colour at a point of a snapshot of the view.
    juce::Colour pixelAt (juce::Component& c, int x, int y)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
    }
}

struct TrackingViewTest : DeckWindowFixture
{
    DeckComponent::TrackingView& view() { return *deck->trackingView; }

    void arrange()
    {
        deck->showTrackingView (true);
        paintView();
    }

    // Paints the view once (the layout and the peaks are made while painting).
    void paintView()
    {
        juce::Image image (juce::Image::ARGB, view().getWidth(), view().getHeight(), true);
        juce::Graphics g (image);
        view().paintEntireComponent (g, true);
    }

    double timeAt (int x) { return (x - view().contentX) / view().pixelsPerSecond + view().scrollSeconds; }
};

TEST_F (TrackingViewTest, EmptyTapeFillsTheLanesAtTheDesignSize)
{
    arrange();
    auto& v = view();
    ASSERT_EQ (v.getBounds().getWidth(), 1380);
    ASSERT_EQ (v.getBounds().getHeight(), 512);
    EXPECT_EQ (v.laneCount(), 10);
    EXPECT_EQ (v.lanesTop, 36);
    EXPECT_EQ (v.laneHeight, 46);
    EXPECT_EQ (v.contentX, 206);
    EXPECT_EQ (v.contentWidth, 1164);
    EXPECT_EQ (v.nameX1, 206);
    EXPECT_EQ (v.switchArea, juce::Rectangle<int> (18, 14, 180, 18));
    EXPECT_DOUBLE_EQ (v.contentSeconds(), 8.0);
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, 1164.0 / 8.0);
    for (auto& p : v.peaks)
        EXPECT_EQ (p.length, 0);

    // FX with nothing saved: the view asks for a save, over darkened lanes.
    const auto rawLane = pixelAt (v, 300, 60);
    v.mouseUp (deckui::mouseAt (v, v.switchArea.getCentre().translated (40, 0), v.switchArea.getCentre().translated (40, 0)));
    EXPECT_TRUE (v.showFx);
    paintView();
    EXPECT_TRUE (v.fxLoaded);
    EXPECT_FALSE (v.anyFxPrint);
    EXPECT_LT (pixelAt (v, 300, 60).getBrightness(), rawLane.getBrightness());
}

TEST_F (TrackingViewTest, PeaksFollowTheTakesAndTheSavedFxPrints)
{
    record (0, 10.0, 0.5f);
    record (2, 4.0, 0.25f);
    track (2).armed = true;
    arrange();
    auto& v = view();
    EXPECT_DOUBLE_EQ (v.contentSeconds(), 10.0);
    ASSERT_EQ (v.peaks.size(), 10u);
    EXPECT_EQ (v.peaks[0].length, 480000);
    EXPECT_EQ (v.peaks[2].length, 192000);
    EXPECT_EQ (v.peaks[1].length, 0);
    EXPECT_NEAR (v.peaks[0].maxima[500], 0.5f, 0.02f);
    EXPECT_NEAR (v.peaks[0].minima[500], -0.5f, 0.02f);
    // Track 3's take ends at 4 of 10 seconds: its columns past that stay empty.
    EXPECT_NEAR (v.peaks[2].maxima[400], 0.25f, 0.02f);
    EXPECT_EQ (v.peaks[2].maxima[600], 0.0f);

    // An armed lane is drawn in orange, another in the wood colour.
    const int armedMid = v.lanesTop + 2 * v.laneHeight + v.laneHeight / 2;
    const int firstMid = v.lanesTop + v.laneHeight / 2;
    EXPECT_NEAR (pixelAt (v, v.contentX + 100, armedMid).getHue(), DeckPalette::accent.getHue(), 0.02f);
    EXPECT_NEAR (pixelAt (v, v.contentX + 100, firstMid).getHue(), DeckPalette::wood.getHue(), 0.02f);

    // A take growing while recording is picked up by the view's own timer.
    record (4, 12.0, 0.1f);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { paintView(); return v.peaks[4].length == 576000; }, 3000));
    EXPECT_DOUBLE_EQ (v.contentSeconds(), 12.0);

    // After a save the FX lanes show the prints from disk.
    track (2).armed = false;
    ASSERT_TRUE (deck->impl->save());
    v.mouseUp (deckui::mouseAt (v, v.switchArea.getCentre().translated (40, 0), v.switchArea.getCentre().translated (40, 0)));
    paintView();
    EXPECT_TRUE (v.anyFxPrint);
    EXPECT_EQ (v.fxLengths[0], 480000);
    EXPECT_EQ (v.fxLengths[1], 0);
    EXPECT_EQ (v.peaks[0].length, 480000);
    EXPECT_NEAR (v.peaks[0].maxima[300], 0.5f, 0.02f);
    EXPECT_NEAR (pixelAt (v, v.contentX + 100, firstMid).getHue(), juce::Colour (0xff5f8aa0).getHue(), 0.02f);

    // Back to RAW.
    v.mouseUp (deckui::mouseAt (v, v.switchArea.getCentre().translated (-40, 0), v.switchArea.getCentre().translated (-40, 0)));
    EXPECT_FALSE (v.showFx);
}

TEST_F (TrackingViewTest, ZoomKeepsTheTimeUnderThePointerWithinItsLimits)
{
    record (0, 60.0, 0.3f);
    arrange();
    auto& v = view();
    const double fit = v.contentWidth / 60.0;
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, fit);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // Zooming in keeps the second under the pointer there.
    const juce::Point<int> pointer (v.contentX + 700, 200);
    const double before = timeAt (pointer.x);
    v.mouseWheelMove (deckui::mouseAt (v, pointer, pointer, ctrl), wheel (1.0f));
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, fit * 1.2);
    EXPECT_NEAR (timeAt (pointer.x), before, 1e-9);
    EXPECT_FALSE (v.autoFit);

    // Never out beyond the whole tape, never in beyond 200 times that.
    for (int i = 0; i < 10; ++i)
        v.mouseWheelMove (deckui::mouseAt (v, pointer, pointer, ctrl), wheel (-1.0f));
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, fit);
    EXPECT_DOUBLE_EQ (v.scrollSeconds, 0.0);
    for (int i = 0; i < 60; ++i)
        v.mouseWheelMove (deckui::mouseAt (v, pointer, pointer, ctrl), wheel (1.0f));
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, fit * 200.0);
    EXPECT_GT (v.scrollSeconds, 0.0);

    // The wheel alone scrolls, never before the start nor past the end.
    for (int i = 0; i < 1000; ++i)
        v.mouseWheelMove (deckui::mouseAt (v, pointer, pointer), wheel (1.0f));
    EXPECT_DOUBLE_EQ (v.scrollSeconds, 0.0);
    for (int i = 0; i < 5000; ++i)
        v.mouseWheelMove (deckui::mouseAt (v, pointer, pointer), wheel (-1.0f));
    EXPECT_NEAR (v.scrollSeconds, 60.0 - v.contentWidth / v.pixelsPerSecond, 1e-9);

    // At this zoom a column holds a dozen samples: the columns over a few cycles of the take
    // still reach its peaks.
    paintView();
    float highest = 0.0f, lowest = 0.0f;
    for (int k = 0; k < 100; ++k)
    {
        highest = juce::jmax (highest, v.peaks[0].maxima[(size_t) k]);
        lowest = juce::jmin (lowest, v.peaks[0].minima[(size_t) k]);
    }
    EXPECT_NEAR (highest, 0.3f, 0.01f);
    EXPECT_NEAR (lowest, -0.3f, 0.01f);

    // Leaving ARRANGE and coming back fits the whole tape again.
    deck->showTrackingView (false);
    arrange();
    EXPECT_TRUE (v.autoFit);
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, fit);
}

TEST_F (TrackingViewTest, NameCellsOpenTheLabelDialog)
{
    arrange();
    auto& v = view();
    const int lane3 = v.lanesTop + 2 * v.laneHeight + 10;
    v.mouseDoubleClick (deckui::mouseAt (v, { 40, lane3 }, { 40, lane3 }, {}, 2));
    ASSERT_NE (deck->impl->textDialog, nullptr);
    EXPECT_EQ (deck->impl->textDialog->getName(), "Label track 3");

    // The label typed there is the lane's name.
    deck->impl->textDialog->getTextEditor ("name")->setText ("  vox-1!? ");
    deckui::pressButton (*deck->impl->textDialog, "SAVE");
    EXPECT_EQ (track (2).name, "VOX-1");
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([this] { return deck->impl->textDialog == nullptr; }, 2000));

    // Below the last lane, or right of the names, nothing opens.
    v.mouseDoubleClick (deckui::mouseAt (v, { 40, 505 }, { 40, 505 }, {}, 2));
    v.mouseDoubleClick (deckui::mouseAt (v, { 600, lane3 }, { 600, lane3 }, {}, 2));
    EXPECT_EQ (deck->impl->textDialog, nullptr);
}

// A label given from a lane's name cell shows in that lane as soon as the dialog closes, not
// only after the next switch to ARRANGE. A see-through component over the cell records the
// track's name each time the window paints the cell.
TEST_F (TrackingViewTest, ALabelShowsInItsLaneAtOnce)
{
    struct CellWatcher : juce::Component
    {
        TapeTrack* track = nullptr;
        juce::StringArray painted;
        void paint (juce::Graphics&) override { painted.add (track->name); }
    } watcher;

    arrange();
    auto& v = view();
    const int lane3 = v.lanesTop + 2 * v.laneHeight;
    watcher.track = &track (2);
    watcher.setInterceptsMouseClicks (false, false);
    watcher.setBounds (10, lane3 + 1, v.nameX1 - 10, v.laneHeight - 2);
    v.addAndMakeVisible (watcher);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return watcher.painted.contains ("IN 3"); }, 5000));
    vzdtest::pumpMessages (200);   // the view's first paints settle

    v.mouseDoubleClick (deckui::mouseAt (v, { 40, lane3 + 10 }, { 40, lane3 + 10 }, {}, 2));
    ASSERT_NE (deck->impl->textDialog, nullptr);
    deck->impl->textDialog->getTextEditor ("name")->setText ("keys");
    watcher.painted.clear();
    deckui::pressButton (*deck->impl->textDialog, "SAVE");
    ASSERT_EQ (track (2).name, "KEYS");
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return watcher.painted.contains ("KEYS"); }, 3000))
        << "the lane still shows the old name; painted: " << watcher.painted.joinIntoString (", ");
    v.removeChildComponent (&watcher);
    deckui::writeSnapshot (v, "tracking-view-label.png");
}

TEST_F (TrackingViewTest, ScreenshotsOfTheDeck)
{
    // A session a person might have: a few takes, two labelled tracks, one armed, a master
    // level below 0 dB, 24-bit prints, and the header in each mode.
    record (0, 42.0, 0.45f, 110.0);
    record (1, 30.0, 0.3f, 220.0);
    record (3, 36.0, 0.2f, 330.0);
    juce::AudioBuffer<float> drums (1, 48000 * 40);
    for (int i = 0; i < drums.getNumSamples(); ++i)
        drums.setSample (0, i, (i % 24000) < 2400 ? 0.8f * std::sin ((float) i * 0.05f) * (1.0f - (float) (i % 24000) / 2400.0f) : 0.0f);
    engine.writeTrack (5, drums);
    track (0).name = "BASS";
    track (5).name = "KICK";
    track (3).armed = true;
    project->quality = 1;
    project->name = "Late Session";
    engine.position = 48000 * 17;
    deck->impl->refreshStrips();
    for (int i = 0; i < 16; ++i)
        tick();

    deck->showTrackingView (true);
    paintView();
    deckui::writeSnapshot (*deck, "deck-arrange.png");
    deck->showTrackingView (false);
    deckui::writeSnapshot (*deck, "deck-session.png");
    EXPECT_TRUE (vzdtest::artifactDir().getChildFile ("deck-arrange.png").existsAsFile());
}
