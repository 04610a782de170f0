// The VST BOX drawer on the message thread: the panel's 100 ms tick with 8 real plug-in rows,
// painting the panel, and one frame of the 220 ms slide (the deck laid out again at a new
// drawer height and painted), against the 16 ms frame of the slide. Prints median and p99.
// Needs no display: everything is painted into images.
#include "app/services/Settings.h"
#include "deck/DeckComponent.h"
#include "deck/OrvoLookAndFeel.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "host/ui/VstBoxComponent.h"
#include "project/TapeProject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include "BenchTiming.h"

namespace
{
    void measure (const char* label, int runs, double budgetUs, const std::function<void (int)>& step)
    {
        benchtiming::measure (label, runs, budgetUs, step, 56);
    }

    juce::PluginDescription knownVst3 (PluginHost& host, const juce::String& name)
    {
        for (auto* format : host.getFormatManager().getFormats())
        {
            if (format->getName() != "VST3")
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, "/usr/lib/vst3/" + name + ".vst3");
            for (auto* t : types)
                host.getKnownPlugins().addType (*t);
            if (! types.isEmpty())
                return *types[0];
        }
        return {};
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

        const char* names[] = { "ZamComp", "ZamEQ2", "ZaMaximX2", "ZamGate" };
        int loaded = 0;
        for (int i = 0; i < 8; ++i)
            loaded += engine.tracks[0]->chain->load (knownVst3 (host, names[i % 4])).isEmpty() ? 1 : 0;

        DeckComponent deck (engine, host, settings, project);
        deck.setSize (1796, 744);
        auto& panel = *deck.vstBox;
        panel.setTarget (0);
        panel.setSize (1756, 460);

        char label[96];
        std::snprintf (label, sizeof (label), "panel tick, %d rows refreshed in place (of 100 ms)", loaded);
        measure (label, 2000, 100000.0, [&] (int) { panel.timerCallback(); });

        juce::Image panelImage (juce::Image::ARGB, 1756, 460, true);
        measure ("panel painted, 1756 x 460 (of a 16 ms frame)", 200, 16000.0, [&] (int)
        {
            juce::Graphics g (panelImage);
            panel.paintEntireComponent (g, false);
        });

        juce::Image deckImage (juce::Image::RGB, 1796, 1220, false);
        measure ("for comparison: deck painted, drawer closed", 100, 16000.0, [&] (int)
        {
            juce::Graphics g (deckImage);
            deck.paintEntireComponent (g, false);
        });

        // A frame lays the deck out twice: once as its window changes height, once for the drawer.
        measure ("slide frame: deck laid out twice and painted (of 16 ms)", 100, 16000.0, [&] (int i)
        {
            deck.vstBoxHeight = 150 + (i * 37) % 310;
            deck.setSize (1796, deck.getDesignHeight());
            deck.resized();
            juce::Graphics g (deckImage);
            deck.paintEntireComponent (g, false);
        });
        deck.vstBoxHeight = 0;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
