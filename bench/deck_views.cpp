// Deck refresh costs: the ARRANGE view's peak rebuild for ten lanes of takes (at the whole-tape
// zoom and zoomed in 50 times), one ARRANGE frame with and without that rebuild, the deck's
// 33 ms tick, a full paint of the deck at its design size, and one frame of the deck while
// playing over takes of 1 and 10 minutes (the tick and the repaint it causes, painted into an
// image the way the window's peer paints). Prints medians; never a test.
#include "app/services/Settings.h"
#include "deck/DeckComponent.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "project/TapeProject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#include "BenchTiming.h"

namespace
{
    using benchtiming::medianUs;

    // Keeps the areas repainted inside the component that holds it, as the window's peer
    // would collect them, instead of painting anything.
    struct DirtyAreas : public juce::CachedComponentImage
    {
        juce::RectangleList<int> areas;
        juce::Rectangle<int> whole;

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (whole); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}
    };

    // Ten tracks holding takes of the given length (a different tone on every track).
    void writeTakes (TapeEngine& engine, int seconds)
    {
        juce::AudioBuffer<float> take (1, 48000 * seconds);
        for (int t = 0; t < 10; ++t)
        {
            const float step = 0.01f * (float) (t + 1);
            auto* x = take.getWritePointer (0);
            for (int i = 0; i < take.getNumSamples(); ++i)
                x[i] = 0.4f * std::sin ((float) (i % 48000) * step);
            engine.writeTrack (t, take);
        }
    }

    // The deck at its preferred size playing over takes of the given length: the median of one
    // frame, the deck's 33 ms tick and the paint of the areas it marked, as the peer does it
    // (the dirty rectangles cleared in the window's image, then the deck painted clipped to them).
    void benchPlayingFrame (int seconds)
    {
        Settings settings;
        PluginHost host;
        TapeEngine engine (&host);
        engine.setTrackCount (10);
        TapeProject project (engine, settings);
        writeTakes (engine, seconds);

        DeckComponent deck (engine, host, settings, project);
        deck.stopTimer();
        deck.trackingView->stopTimer();
        const auto size = deck.getPreferredSize();
        deck.setSize (size.getWidth(), size.getHeight());

        juce::Component window;
        window.setSize (deck.getWidth(), deck.getHeight());
        auto* collected = new DirtyAreas();   // owned by the window
        collected->whole = window.getLocalBounds();
        window.setCachedComponentImage (collected);
        auto& dirty = *collected;
        window.addAndMakeVisible (deck);
        window.setVisible (true);

        juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        {
            juce::Graphics g (image);
            deck.paintEntireComponent (g, true);
        }

        engine.transport = TapeEngine::playing;
        int frameNumber = 0;
        double pixels = 0.0;
        int frames = 0;
        const auto frame = [&]
        {
            // The audio thread's meters while the takes play.
            ++frameNumber;
            for (int t = 0; t < (int) engine.tracks.size(); ++t)
                engine.tracks[(size_t) t]->outputMeter = 0.35f + 0.3f * std::sin (0.4f * (float) frameNumber + (float) t);
            engine.position += 1600;

            dirty.areas.clear();
            deck.timerCallback();
            const auto areas = dirty.areas;
            for (auto& r : areas)
                image.clear (r);
            juce::Graphics g (image);
            g.reduceClipRegion (areas);
            deck.paintEntireComponent (g, true);

            for (auto& r : areas)
                pixels += (double) r.getWidth() * r.getHeight();
            ++frames;
        };
        const double us = medianUs (150, [] {}, frame);
        engine.transport = TapeEngine::stopped;
        window.removeChildComponent (&deck);

        char label[96];
        std::snprintf (label, sizeof (label), "deck frame while playing, %d s takes (%d x %d)", seconds,
                       deck.getWidth(), deck.getHeight());
        std::printf ("%-52s %10.1f   (%.0f px repainted per frame)\n", label, us, pixels / juce::jmax (1, frames));
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvoLookAndFeel laf;
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    {
        Settings settings;
        PluginHost host;
        TapeEngine engine (&host);
        engine.setTrackCount (10);
        TapeProject project (engine, settings);

        // Ten takes of one minute each (a different tone on every track).
        const int seconds = 60;
        for (int t = 0; t < 10; ++t)
        {
            juce::AudioBuffer<float> take (1, 48000 * seconds);
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (0, i, 0.4f * std::sin ((float) i * 0.01f * (float) (t + 1)));
            engine.writeTrack (t, take);
        }

        DeckComponent deck (engine, host, settings, project);
        deck.setSize (1796, 744);
        deck.stopTimer();
        auto& view = *deck.trackingView;
        view.stopTimer();
        deck.showTrackingView (true);

        juce::Image frame (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        const auto paintView = [&]
        {
            juce::Graphics g (frame);
            view.paintEntireComponent (g, false);
        };
        paintView();   // lays the view out

        std::printf ("deck refresh costs, median of the runs (microseconds); 10 lanes, %d s takes\n", seconds);
        const double fitRebuild = medianUs (40, [] {}, [&] { view.rebuildPeaks (view.contentWidth); });
        std::printf ("%-52s %10.1f\n", "peak rebuild, whole tape in 1164 columns", fitRebuild);

        view.autoFit = false;
        view.pixelsPerSecond *= 50.0;
        view.scrollSeconds = 20.0;
        const double zoomRebuild = medianUs (40, [] {}, [&] { view.rebuildPeaks (view.contentWidth); });
        std::printf ("%-52s %10.1f\n", "peak rebuild, zoomed in 50x", zoomRebuild);
        view.reload();
        paintView();

        const double frameRebuild = medianUs (40, [&] { view.peaksDirty = true; }, paintView);
        std::printf ("%-52s %10.1f\n", "ARRANGE frame with the rebuild (recording)", frameRebuild);
        const double framePlayhead = medianUs (40, [] {}, paintView);
        std::printf ("%-52s %10.1f\n", "ARRANGE frame, peaks cached (playing)", framePlayhead);

        deck.showTrackingView (false);
        engine.transport = TapeEngine::playing;
        const double tick = medianUs (200, [&] { engine.position += 1600; }, [&] { deck.timerCallback(); });
        engine.transport = TapeEngine::stopped;
        std::printf ("%-52s %10.1f\n", "deck tick (33 ms refresh), playing", tick);

        juce::Image whole (juce::Image::ARGB, deck.getWidth(), deck.getHeight(), true);
        const double deckPaint = medianUs (20, [] {}, [&]
        {
            juce::Graphics g (whole);
            deck.paintEntireComponent (g, false);
        });
        std::printf ("%-52s %10.1f\n", "full deck paint at 1796 x 744 (SESSION)", deckPaint);
    }
    benchPlayingFrame (60);
    benchPlayingFrame (600);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
