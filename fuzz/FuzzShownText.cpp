// Text from outside as the program shows it: the input is a name restored from its exact bytes
// (from plugins.xml, a scan child's reply or a chain, up to its first zero byte), made plain for
// showing, with and without the captions' repair, and laid out by JUCE's text shaper (compiled
// instrumented in the fuzz build) as the labels, menus and tooltips lay it out: on one line, fitted
// into a box, cut short with an ellipsis, and wrapped, in the interface font with the fonts it
// falls back to. Right-to-left letters beside left-to-right ones, fallback fonts and the
// controls of bidirectional text are what it is after. The same with line breaks kept, as a
// card's text or a release note is shown.
#include "app/services/UntrustedText.h"
#include "deck/look/DeckDrawing.h"
#include "host/IdentifierBytes.h"
#include "TemporaryFolders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    juce::ScopedJuceInitialiser_GUI* initialiser = nullptr;

    // Shown text is cut at this many characters: names are short, and the shaper's cost (with
    // a fallback font looked up for each run) grows with the text while its faults do not.
    constexpr int maxShownCharacters = 96;

    void layOut (const juce::String& text, float kerning)
    {
        const auto font = monoFont (12.0f).withExtraKerningFactor (kerning);

        juce::GlyphArrangement line;
        line.addLineOfText (font, text, 0.0f, 0.0f);

        juce::GlyphArrangement fitted;
        fitted.addFittedText (font, text, 0.0f, 0.0f, 90.0f, 24.0f, juce::Justification::centredLeft, 2);

        juce::GlyphArrangement curtailed;
        curtailed.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 40.0f, true);

        juce::AttributedString attributed (text);
        attributed.setFont (font);
        juce::TextLayout wrapped;
        wrapped.createLayout (attributed, 60.0f);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzfolders::makePrivateHome ("shown");
    initialiser = new juce::ScopedJuceInitialiser_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto name = stringOfBytes (bytes, strnlen (bytes, size));
    const auto kerning = size % 2 == 0 ? 0.0f : 0.14f;   // the rows' captions track their letters

    for (const auto keepLineBreaks : { false, true })
    {
        const auto shown = untrusted::plainText (name, keepLineBreaks).substring (0, maxShownCharacters);
        layOut (shown, kerning);

        const auto repaired = repairUtf8Text (shown);
        if (repaired != shown)
            layOut (repaired, kerning);
    }
    return 0;
}
