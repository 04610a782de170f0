// Faceplate editor costs: opening each of the ten faceplates on its unit (the picture decoded
// on the first open only, then taken from the image cache), painting a whole faceplate at the
// opening width and at 1400 px wide, cold (the picture resampled for a new size) and warm, and
// the frame of one knob that moved (only the knob's area repainted). Prints medians; never a test.
#include "host/BuiltinFxFormat.h"
#include "units/faceplate/FaceplateEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include "BenchTiming.h"

namespace
{
    using benchtiming::medianUs;

    double onceUs (const std::function<void()>& work)
    {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
    }

    void paint (juce::Component& c, juce::Image& target, juce::Rectangle<int> clip)
    {
        juce::Graphics g (target);
        g.reduceClipRegion (clip);
        c.paintEntireComponent (g, false);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("%-16s %10s %10s %12s %12s %12s %12s %10s\n", "faceplate", "open 1st", "open", "760 cold", "760 warm",
                 "1400 cold", "1400 warm", "knob");
    for (const auto& row : builtinFxRegistry)
    {
        const auto key = juce::String (row.name).toLowerCase().removeCharacters (" '");
        if (! hasFaceplate (key))
            continue;
        auto unit = row.factory();
        if (unit == nullptr)
            continue;
        auto instance = createBuiltinInstance (std::move (unit), makeBuiltinDescription (row));

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        const double first = onceUs ([&] { editor = createFaceplateEditor (*instance, key); });
        const double open = medianUs (20, [&] { editor.reset(); }, [&] { editor = createFaceplateEditor (*instance, key); });

        auto measure = [&] (int width, bool cold)
        {
            const int height = juce::jmax (120, juce::roundToInt (width * editor->getHeight() / (double) editor->getWidth()));
            juce::Image target (juce::Image::ARGB, width, height, true);
            juce::Image other (juce::Image::ARGB, width + 1, height, true);
            return medianUs (cold ? 8 : 30,
                             [&]
                             {
                                 if (cold)   // the picture last resampled for another size
                                 {
                                     editor->setSize (width + 1, height);
                                     paint (*editor, other, other.getBounds());
                                 }
                             },
                             [&]
                             {
                                 editor->setSize (width, height);
                                 paint (*editor, target, target.getBounds());
                             });
        };
        const double cold760 = measure (760, true), warm760 = measure (760, false);
        const double cold1400 = measure (1400, true), warm1400 = measure (1400, false);

        // one knob moved: its area repainted over the warm picture at 760
        editor->setSize (760, editor->getHeight());
        juce::Image target (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paint (*editor, target, target.getBounds());
        juce::Component* knob = nullptr;
        for (auto* c : editor->getChildren())
            if (c->getName() == "KnobControl")
                knob = c;
        const double knobFrame = knob == nullptr ? 0.0
                                                 : medianUs (200, [] {}, [&] { paint (*editor, target, knob->getBounds()); });

        std::printf ("%-16s %8.0f us %8.0f us %9.0f us %9.0f us %9.0f us %9.0f us %7.0f us\n", row.name, first, open,
                     cold760, warm760, cold1400, warm1400, knobFrame);
    }
    return 0;
}
