// Deck refresh costs: the ARRANGE view's peak rebuild for ten lanes of takes (at the whole-tape
// zoom and zoomed in 50 times), one ARRANGE frame with and without that rebuild, the deck's
// 33 ms tick, and a full paint of the deck at its design size. Prints medians; never a test.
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
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
