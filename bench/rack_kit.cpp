// Rack kit drawing costs: a rack panel's face painted cold (cache dropped, everything drawn:
// gradients, noise, brush lines, ears, sections) against warm (the cached face blitted), at
// scale 1 and 1.5; the VU meter the same way; and one frame of a knob and of an LED row, the
// widgets that repaint while they move. Prints medians; never a test.
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/RackPanel.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxKnob.h"
#include "../tests/support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>
#include "BenchTiming.h"

namespace
{
    // Median microseconds of one call over the runs (after a few warm-up calls).
    using benchtiming::medianUs;

    // Paints the component into an image at the scale, the way a window of that scale would.
    void paintAt (juce::Component& c, juce::Image& target, float scale)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    }

    struct Unit final : vzdtest::StubProcessor
    {
        Unit()
        {
            addParameter (drive = new juce::AudioParameterFloat (juce::ParameterID { "drive", 1 }, "Drive",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.0001f), 0.3f));
        }
        const juce::String getName() const override { return "Bench"; }
        juce::AudioParameterFloat* drive = nullptr;
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    vxui::RackPanel panel ("Bench Unit", "Warm, cold, scaled", vxui::RackPalette());
    panel.setSize (720, 320);
    panel.setSections ({ { { 44, 60, 210, 246 }, "Drive", true },
                         { { 264, 60, 170, 246 }, "Tone", false },
                         { { 444, 60, 232, 246 }, "Output", true } });

    vxui::VuMeter vu;
    vu.setSize (212, 140);
    vu.setLabel ("0 VU = -18 dBFS");

    std::printf ("rack kit paint costs, median of the runs (microseconds)\n");
    std::printf ("%-36s %10s %10s %8s\n", "", "cold", "warm", "ratio");

    for (const float scale : { 1.0f, 1.5f })
    {
        juce::Image target (juce::Image::ARGB, juce::roundToInt (720 * scale), juce::roundToInt (320 * scale), true,
                            juce::SoftwareImageType());
        const double cold = medianUs (40, [&] { panel.setPalette (panel.getPalette()); }, [&] { paintAt (panel, target, scale); });
        const double warm = medianUs (400, [] {}, [&] { paintAt (panel, target, scale); });
        std::printf ("%-36s %10.1f %10.1f %7.1fx\n", juce::String ("panel 720x320 at " + juce::String (scale, 1)).toRawUTF8(),
                     cold, warm, cold / warm);

        juce::Image meter (juce::Image::ARGB, juce::roundToInt (212 * scale), juce::roundToInt (140 * scale), true,
                           juce::SoftwareImageType());
        const double vuCold = medianUs (100, [&] { vu.setCaption ("VU"); }, [&] { paintAt (vu, meter, scale); });
        const double vuWarm = medianUs (1000, [&] { vu.needle = vu.needle > 0.5f ? 0.2f : 0.8f; }, [&] { paintAt (vu, meter, scale); });
        std::printf ("%-36s %10.1f %10.1f %7.1fx\n", juce::String ("VU meter 212x140 at " + juce::String (scale, 1) + ", needle").toRawUTF8(),
                     vuCold, vuWarm, vuCold / vuWarm);
    }

    Unit unit;
    vxui::VxKnob knob (unit.drive, "Drive", 2, "");
    knob.setAccentColour (juce::Colour (0xffc7342a));
    juce::Image knobImage (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true, juce::SoftwareImageType());
    const double knobFrame = medianUs (1000, [] {}, [&] { paintAt (knob, knobImage, 1.0f); });

    vxui::LedRow row;
    row.setSize (140, 12);
    row.setLevel (15.0f);
    juce::Image rowImage (juce::Image::ARGB, 140, 12, true, juce::SoftwareImageType());
    const double rowFrame = medianUs (1000, [] {}, [&] { paintAt (row, rowImage, 1.0f); });

    std::printf ("one frame: knob (diameter 60, scale and labels) %.1f us, LED row of 13 %.1f us\n", knobFrame, rowFrame);
    return 0;
}
