// Opening the store: reading the embedded catalogue, building the view with its 15 cards, and
// painting the window's first frame; then one scroll frame. Against a 16 ms frame. Prints
// median and p99. Needs no display: everything is painted into images.
#include "app/services/EmbeddedResources.h"
#include "app/services/Settings.h"
#include "deck/OrvoLookAndFeel.h"
#include "host/PluginHost.h"
#include "host/ui/MarketplaceCatalogue.h"
#include "host/ui/MarketplaceComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include "BenchTiming.h"

namespace
{
    using benchtiming::measure;
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvoLookAndFeel laf;
    // Set before any view is built so every card paints with this look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    {
        Settings settings;
        PluginHost host;
        // 16 ms is one frame at about 60 Hz; each figure is printed against it.
        constexpr double frameUs = 16000.0;

        int size = 0;
        const char* data = lookupEmbeddedResource ("marketplace_json", size);
        const auto text = juce::String::fromUTF8 (data, size);
        std::printf ("catalogue: %d bytes, %d units\n", size, marketplace::parseCatalogue (text).size());

        measure ("parse the embedded catalogue", 400, frameUs, [&] (int)
        {
            juce::String error;
            // The embedded catalogue is expected to hold 15 units; any other count is printed but
            // does not stop the timing.
            if (marketplace::parseCatalogue (text, &error).size() != 15)
                std::printf ("unexpected catalogue\n");
        });

        measure ("build the view (15 cards, 900 x 640)", 200, frameUs, [&] (int)
        {
            // The view is local to the lambda, so both its construction and its destruction are
            // timed.
            MarketplaceComponent view (settings, host, [] (const juce::PluginDescription&) {});
        });

        measure ("build and paint the first frame", 100, frameUs, [&] (int)
        {
            MarketplaceComponent view (settings, host, [] (const juce::PluginDescription&) {});
            juce::Image image (juce::Image::ARGB, 900, 640, true);
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
        });

        // One view is built and kept, so the scroll frames below time only moving and repainting
        // it.
        MarketplaceComponent view (settings, host, [] (const juce::PluginDescription&) {});
        juce::Image image (juce::Image::ARGB, 900, 640, true);
        measure ("one scroll frame (view moved, repainted)", 200, frameUs, [&] (int i)
        {
            // Steps through positions 0 .. 509 in strides of 37: i = 14 gives 518 % 510 = 8.
            view.viewport.setViewPosition (0, (i * 37) % 510);
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
        });
    }
    // Cleared before laf goes out of scope at the end of main.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
