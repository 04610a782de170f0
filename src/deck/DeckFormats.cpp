#include "deck/DeckFormats.h"

#include "platform/SpecialFolders.h"

#include <cmath>

juce::Font deckLabelFont (float height)
{
    return juce::Font (juce::FontOptions (height, juce::Font::bold).withKerningFactor (0.12f));
}

juce::String formatTapeTime (juce::int64 samples, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double seconds = juce::jmax (0.0, (double) samples / rate);
    const auto whole = (juce::int64) seconds;
    const int tenths = juce::jlimit (0, 9, (int) ((seconds - (double) whole) * 10.0));
    return juce::String::formatted ("%02lld:%02d.%d", (long long) (whole / 60), (int) (whole % 60), tenths);
}

juce::String formatLatency (int samples, double sampleRate)
{
    const double ms = sampleRate > 0.0 ? (double) samples * 1000.0 / sampleRate : 0.0;
    return juce::String (samples) + " samples (" + juce::String (ms, 1) + " ms)";
}

juce::String formatInputLabel (const juce::String& inputLabel, const juce::String& latencyText)
{
    auto text = "INPUT: " + inputLabel;
    if (latencyText.isNotEmpty())
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << latencyText;
    return text;
}

juce::String formatPan (float pan)
{
    const float a = std::abs (pan);
    if (a < 0.03f)
        return "PAN C";
    return juce::String ("PAN ") + (pan < 0.0f ? "L" : "R") + juce::String (juce::roundToInt (a * 100.0f));
}

juce::String shortenHomePath (const juce::String& path, const juce::String& home)
{
    if (home.isEmpty() || ! path.startsWith (home))
        return path;

    // Only a whole folder name counts: "/home/ann" is no prefix of "/home/anna/x".
    const auto rest = path.substring (home.length());
    if (rest.isNotEmpty() && ! home.endsWithChar (juce::File::getSeparatorChar())
        && rest[0] != juce::File::getSeparatorChar())
        return path;
    return "~" + rest;
}

juce::String shortenHomePath (const juce::String& path)
{
    return shortenHomePath (path, platform::homeFolder().getFullPathName());
}

void clearButtonFocus (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setWantsKeyboardFocus (false);
        clearButtonFocus (*child);
    }
}
