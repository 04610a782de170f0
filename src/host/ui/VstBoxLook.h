#pragma once
// What the VST BOX panel, its slot rows and its drag layer share: the panel's fonts, the chip
// style, the texts that name a chain or a latency, and the separators of its status texts.
// Private to src/host/ui/VstBox*.cpp.
#include <juce_gui_basics/juce_gui_basics.h>

#include "deck/look/DeckPalette.h"

namespace vstbox
{
    inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    inline const juce::String dot = utf8 ("  \xc2\xb7  ");           // "  ·  "
    inline const juce::String arrow = utf8 ("  \xe2\x86\x92  ");     // "  →  "

    // The look-and-feel's default face, bold, at the size with extra kerning.
    inline juce::Font makeFont (float size, float kerning)
    {
        return juce::Font (juce::FontOptions ({}, size, juce::Font::bold)).withExtraKerningFactor (kerning);
    }

    // The panel's chip colours; the look-and-feel reads the lit face from "onColour".
    inline void styleChip (juce::TextButton& button, juce::Colour colour)
    {
        button.setColour (juce::TextButton::buttonColourId, DeckPalette::outline);
        button.setColour (juce::TextButton::buttonOnColourId, colour);
        button.setColour (juce::TextButton::textColourOffId, DeckPalette::text);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button.getProperties().set ("onColour", juce::String::toHexString ((juce::uint32) colour.getARGB()));
    }

    // "MASTER" for a negative tab, else "TRACK " and the track's number.
    inline juce::String tabLabel (int tab)
    {
        return tab < 0 ? juce::String ("MASTER") : "TRACK " + juce::String (tab + 1);
    }

    // "0 ms" for no latency; one decimal below 9.95 ms, whole milliseconds above.
    inline juce::String latencyText (int samples, double sampleRate)
    {
        if (samples <= 0 || sampleRate <= 0)
            return "0 ms";
        const double ms = samples * 1000.0 / sampleRate;
        return (ms < 9.95 ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms))) + " ms";
    }

    inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
}
