#include "deck/DeckFormats.h"

#include "platform/DesktopOpen.h"
#include "platform/FolderListing.h"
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

juce::String shortenHomePath (const juce::String& fullPath, const juce::String& home)
{
    // a path may name a folder that is not UTF-8, or carry control characters: shown as such
    const auto path = platform::shownName (fullPath);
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

namespace
{
    float textWidth (const juce::Font& font, const juce::String& text)
    {
        return juce::GlyphArrangement::getStringWidth (font, text);
    }

    // Half the text width a warning box starts its layout from (JUCE's alert window sizes
    // itself from the length of all its text, then narrows its layout by steps down to half
    // of that looking for two even last lines), less a little for rounding.
    float narrowestLayoutWidth (const juce::String& text, const juce::String& title,
                                const juce::Font& font, int screenWidth)
    {
        const float wid = juce::jmax (textWidth (font, text), textWidth (font, title));
        const int sw = (int) std::sqrt (font.getHeight() * wid);
        const int w = juce::jmin (300 + sw * 2, (int) ((float) screenWidth * 0.7f));
        return (float) w / 2.0f - 4.0f;
    }

    // Greedy wrap of one line: it may break after a space (the space goes) or after a '/'.
    void wrapLine (const juce::String& line, const juce::Font& font, float limit, juce::StringArray& out)
    {
        const int before = out.size();
        juce::StringArray pieces;
        int start = 0;
        for (int i = 0; i < line.length(); ++i)
            if (line[i] == ' ' || line[i] == '/')
            {
                pieces.add (line.substring (start, i + 1));
                start = i + 1;
            }
        if (start < line.length())
            pieces.add (line.substring (start));

        juce::String current;
        for (auto& piece : pieces)
        {
            if (current.isEmpty() || textWidth (font, (current + piece).trimEnd()) <= limit)
            {
                current += piece;
            }
            else
            {
                out.add (current.trimEnd());
                current = piece;
            }

            // One name wider than the box: it is cut where it has to be.
            while (current.trimEnd().length() > 1 && textWidth (font, current.trimEnd()) > limit)
            {
                int fits = 1;
                while (fits < current.length() && textWidth (font, current.substring (0, fits + 1)) <= limit)
                    ++fits;
                out.add (current.substring (0, fits));
                current = current.substring (fits);
            }
        }
        if (current.trimEnd().isNotEmpty() || out.size() == before)   // an empty line stays
            out.add (current.trimEnd());
    }
}

juce::String alertMessageText (const juce::String& message, const juce::String& title,
                               const juce::Font& messageFont, int screenWidth, const juce::String& home)
{
    auto text = message;
    if (home.length() > 1)
        text = text.replace (home.trimCharactersAtEnd ("/") + "/", "~/");
    const auto lines = juce::StringArray::fromLines (text);

    // Wrapping shortens the text and so the box: wrap again until every line fits the
    // narrowest layout of the box that the wrapped text makes.
    auto limit = narrowestLayoutWidth (text, title, messageFont, screenWidth);
    juce::String wrapped = text;
    for (int round = 0; round < 8; ++round)
    {
        juce::StringArray out;
        for (auto& line : lines)
            wrapLine (line, messageFont, limit, out);
        wrapped = out.joinIntoString ("\n");

        const auto next = narrowestLayoutWidth (wrapped, title, messageFont, screenWidth);
        if (next >= limit)
            break;
        limit = next;
    }
    return wrapped;
}

juce::String alertMessageText (const juce::String& message, const juce::String& title,
                               const juce::Font& messageFont, int screenWidth)
{
    return alertMessageText (message, title, messageFont, screenWidth, platform::homeFolder().getFullPathName());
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

void revealOnDesktop (const juce::File& file, std::function<void (const juce::String& line)> onFailure)
{
    const auto folder = platform::entryKind (file) == platform::EntryKind::folder ? file : file.getParentDirectory();
    const auto shown = shortenHomePath (folder.getFullPathName());
    const bool started = platform::revealInFileManager (file, [onFailure, shown] (int exitStatus)
    {
        if (onFailure)
            onFailure (platform::openFailureText (shown, exitStatus));
    });
    if (! started && onFailure)
        onFailure (platform::openFailureText (shown));
}
