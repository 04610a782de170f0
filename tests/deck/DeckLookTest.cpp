// Text formats, text repair, the on-colour property, the VU ballistics, key classification,
// reel motion, repaint economy and the shared drawing functions (software-rendered, no display needed).
#include <gtest/gtest.h>

#include "deck/look/Chip.h"
#include "deck/DarkKey.h"
#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "deck/OrvoLookAndFeel.h"
#include "deck/ReelView.h"
#include "deck/TransportKey.h"
#include "deck/VUMeter.h"
#include "platform/SpecialFolders.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
    juce::String chars (std::initializer_list<juce::juce_wchar> cs)
    {
        juce::String s;
        for (auto c : cs)
            s << juce::String::charToString (c);
        return s;
    }

    // Counts the repaints a component asks for: JUCE hands every repaint of a visible component
    // to its cached image before anything else, so no window or message loop is needed.
    struct RepaintCounter : juce::CachedComponentImage
    {
        explicit RepaintCounter (int& c) : count (c) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}
        int& count;
    };

    // Starts counting c's repaints into count (the component owns the counter).
    void countRepaints (juce::Component& c, int& count)
    {
        c.setVisible (true);
        c.setCachedComponentImage (new RepaintCounter (count));
        count = 0;
    }
}

TEST (DeckFormats, TapeTime)
{
    struct Case { juce::int64 samples; double rate; const char* expected; };
    const Case cases[] = {
        { 0, 0.0, "00:00.0" },
        { -48000, 48000.0, "00:00.0" },
        { 48000, 48000.0, "00:01.0" },
        { 48000 * 61 + 4800 * 3 + 10, 48000.0, "01:01.3" },
        { 44100 * 59 + 44099, 44100.0, "00:59.9" },
        { 96000, 0.0, "00:02.0" },                        // rate 0 counts as 48000
        { (juce::int64) 48000 * 60 * 720, 48000.0, "720:00.0" },  // 12-hour tape: minutes not wrapped
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatTapeTime (c.samples, c.rate), c.expected) << c.samples << " @ " << c.rate;
}

TEST (DeckFormats, LatencyInputAndPan)
{
    EXPECT_EQ (formatLatency (512, 48000.0), "512 samples (10.7 ms)");
    EXPECT_EQ (formatLatency (480, 0.0), "480 samples (0.0 ms)");
    EXPECT_EQ (formatLatency (0, 44100.0), "0 samples (0.0 ms)");

    EXPECT_EQ (formatInputLabel (utf8 ("Dummy \xc2\xb7 16 ch"), ""), utf8 ("INPUT: Dummy \xc2\xb7 16 ch"));
    EXPECT_EQ (formatInputLabel ("NO DEVICE", "21.3 ms"), utf8 ("INPUT: NO DEVICE \xc2\xb7 21.3 ms"));

    struct Engine { juce::String getInputLabel() const { return "NO INPUT"; } juce::String getLatencyText() const { return {}; } };
    EXPECT_EQ (formatInputLabel (Engine{}), "INPUT: NO INPUT");

    struct Case { float pan; const char* expected; };
    const Case cases[] = { { 0.0f, "PAN C" }, { 0.029f, "PAN C" }, { -0.029f, "PAN C" }, { -0.03f, "PAN L3" },
                           { -0.5f, "PAN L50" }, { 1.0f, "PAN R100" }, { 0.333f, "PAN R33" }, { 0.996f, "PAN R100" } };
    for (const auto& c : cases)
        EXPECT_EQ (formatPan (c.pan), c.expected) << c.pan;
}

TEST (DeckFormats, ShortenHomePath)
{
    struct Case { const char* path; const char* home; const char* expected; };
    const Case cases[] = {
        { "/home/ann/Music/VAZI DODU", "/home/ann", "~/Music/VAZI DODU" },
        { "/home/ann", "/home/ann", "~" },
        { "/srv/tapes", "/home/ann", "/srv/tapes" },
        { "/home/anna/x", "/home/ann", "/home/anna/x" },   // a longer sibling name is not under home
        { "/HOME/ann/x", "/home/ann", "/HOME/ann/x" },     // case-sensitive
        { "/home/ann/x", "", "/home/ann/x" },              // unknown home
    };
    for (const auto& c : cases)
        EXPECT_EQ (shortenHomePath (c.path, c.home), c.expected) << c.path;

    const auto home = platform::homeFolder().getFullPathName();
    EXPECT_EQ (shortenHomePath (home + "/tapes"), "~/tapes");
}

TEST (DeckFormats, ClearButtonFocusReachesNestedButtons)
{
    juce::Component root, inner;
    juce::TextButton a ("a"), b ("b");
    juce::Label notAButton;
    root.addChildComponent (a);
    root.addChildComponent (inner);
    inner.addChildComponent (b);
    inner.addChildComponent (notAButton);
    a.setWantsKeyboardFocus (true);
    b.setWantsKeyboardFocus (true);
    notAButton.setWantsKeyboardFocus (true);
    clearButtonFocus (root);
    EXPECT_FALSE (a.getWantsKeyboardFocus());
    EXPECT_FALSE (b.getWantsKeyboardFocus());
    EXPECT_TRUE (notAButton.getWantsKeyboardFocus());
}

TEST (DeckDrawing, RepairUtf8Text)
{
    EXPECT_EQ (repairUtf8Text (chars ({ 0xc3, 0xa9 })), chars ({ 0xe9 }));
    EXPECT_EQ (repairUtf8Text (chars ({ 0xe9 })), chars ({ 0xe9 }));                   // lone byte: not UTF-8
    const auto euro = chars ({ 0xc3, 0xa9, 0x20ac });
    EXPECT_EQ (repairUtf8Text (euro), euro);                                               // above U+00FF
    EXPECT_EQ (repairUtf8Text ("plain ASCII"), "plain ASCII");
    EXPECT_EQ (repairUtf8Text (""), "");
    // "·" read as Latin-1 comes back as one middle dot; a mixed ASCII line keeps its ASCII.
    EXPECT_EQ (repairUtf8Text (juce::String ("Saved  ") + chars ({ 0xc2, 0xb7 }) + "  x"),
               utf8 ("Saved  \xc2\xb7  x"));
    // A play glyph U+25B6 as its three Latin-1 characters.
    EXPECT_EQ (repairUtf8Text (chars ({ 0xe2, 0x96, 0xb6 })), chars ({ 0x25b6 }));

    // Texts that are not UTF-8 (a plug-in's name restored from its bytes) come back as they are,
    // read no further than their end: JUCE's character pointer stepped over the end of a text
    // that stops inside a character.
    for (const std::string bytes : { "Comp \xe2", "\xe9", "R\xe9sum\xe9", "x\xf0\x9f\x8e", "ab\xc3",
                                     "\x80\xbf", "Caf\xed\xb3\xa9", "\xc3\xa9\xe2" })
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
        EXPECT_EQ (std::string (repairUtf8Text (text).toRawUTF8()), bytes);
    }
}

// Names as the OPEN list and the other captions hand them over: text that is already right
// (accented Latin, other scripts, the replacement character of a name that is not UTF-8 on disk)
// is drawn as it is; only Latin-1 characters whose bytes form UTF-8 are read again. An accented
// lowercase letter followed by plain letters ("\xe9mo") is no UTF-8 sequence and stays a letter.
TEST (DeckDrawing, RepairLeavesNamesThatAreRightAlone)
{
    struct Case { const char* what; juce::String in, out; };
    const Case cases[] = {
        { "accented Latin", utf8 ("D\xc3\xa9mo \xc3\xa9t\xc3\xa9 ACDC"), utf8 ("D\xc3\xa9mo \xc3\xa9t\xc3\xa9 ACDC") },
        { "n with tilde", utf8 ("A\xc3\xb1o nuevo"), utf8 ("A\xc3\xb1o nuevo") },
        { "grave and circumflex", utf8 ("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e"), utf8 ("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e") },
        { "accent at the end", utf8 ("Caf\xc3\xa9"), utf8 ("Caf\xc3\xa9") },
        { "capital with ring", utf8 ("\xc3\x85lesund"), utf8 ("\xc3\x85lesund") },
        { "Cyrillic", utf8 ("\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c"), utf8 ("\xd0\x97\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c") },
        { "Japanese", utf8 ("\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x97 1"), utf8 ("\xe3\x83\x86\xe3\x83\xbc\xe3\x83\x97 1") },
        { "not UTF-8 on disk", utf8 ("Caf\xef\xbf\xbd"), utf8 ("Caf\xef\xbf\xbd") },
        { "UTF-8 read as Latin-1", utf8 ("Caf\xc3\x83\xc2\xa9"), utf8 ("Caf\xc3\xa9") },
    };

    OrvoLookAndFeel laf;
    const juce::Rectangle<int> area (0, 0, 260, 24);
    const auto drawn = [&] (const juce::String& text, bool throughTheDeck)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        if (throughTheDeck)
            laf.drawPopupMenuItem (g, area, false, true, false, false, false, text, {}, nullptr, nullptr);
        else
            laf.juce::LookAndFeel_V4::drawPopupMenuItem (g, area, false, true, false, false, false, text, {}, nullptr, nullptr);
        return image;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (repairUtf8Text (c.in), c.out);
        // the menu item shows the very text it was given, repaired only where it needs it
        const auto mine = drawn (c.in, true), plain = drawn (c.out, false);
        int differing = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                differing += mine.getPixelAt (x, y) != plain.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}

TEST (DeckDrawing, OnColourProperty)
{
    juce::Component c;
    EXPECT_EQ (onColourOf (c), juce::Colour (0xfffb6400));
    c.getProperties().set ("onColour", juce::String::toHexString ((juce::uint32) 0xff2fad44));
    EXPECT_EQ (c.getProperties()["onColour"].toString(), "ff2fad44");
    EXPECT_EQ (onColourOf (c), juce::Colour (0xff2fad44));

    Chip faint ("X", juce::Colour (0x0a123456), true);
    EXPECT_EQ (faint.getProperties()["onColour"].toString(), "a123456");   // seven digits, no leading zero
    EXPECT_EQ (onColourOf (faint), juce::Colour (0x0a123456));
}

TEST (DeckDrawing, FontsComeFromTheEmbeddedFaces)
{
    ASSERT_NE (monoTypeface(), nullptr);
    ASSERT_NE (monoBoldTypeface(), nullptr);
    ASSERT_NE (displayTypeface(), nullptr);
    EXPECT_EQ (monoTypeface().get(), monoTypeface().get());   // created once

    const auto mono = monoFont (12.0f, false);
    const auto bold = monoFont (12.0f, true);
    EXPECT_EQ (mono.getTypefaceName(), "Space Mono");
    EXPECT_EQ (bold.getTypefaceName(), "Space Mono");
    EXPECT_EQ (mono.getTypefacePtr().get(), monoTypeface().get());
    EXPECT_EQ (bold.getTypefacePtr().get(), monoBoldTypeface().get());
    EXPECT_FLOAT_EQ (bold.getHeight(), 12.0f);
    EXPECT_EQ (displayFont (19.0f).getTypefaceName(), "Righteous");
    EXPECT_FLOAT_EQ (displayFont (19.0f).getHeight(), 19.0f);

    EXPECT_TRUE (woodImage().isValid());
    EXPECT_TRUE (nameplateImage().isValid());
    EXPECT_TRUE (logoPlateImage().isValid());
}

TEST (DeckDrawing, GeometryHelpers)
{
    const float pi = juce::MathConstants<float>::pi;
    auto p = pointOnArc (10.0f, 10.0f, pi / 2.0f, 5.0f);      // 3 o'clock
    EXPECT_NEAR (p.x, 15.0f, 1e-4f);
    EXPECT_NEAR (p.y, 10.0f, 1e-4f);
    p = pointOnArc (10.0f, 10.0f, 0.0f, 5.0f);                // 12 o'clock
    EXPECT_NEAR (p.y, 5.0f, 1e-4f);
    p = pointOnCircle (10.0f, 10.0f, pi / 2.0f, 5.0f);        // 6 o'clock
    EXPECT_NEAR (p.x, 10.0f, 1e-4f);
    EXPECT_NEAR (p.y, 15.0f, 1e-4f);
}

namespace
{
    juce::Image blank (int w, int h, juce::Colour c = juce::Colours::transparentBlack)
    {
        juce::Image img (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (img);
        g.fillAll (c);
        return img;
    }
}

namespace
{
    // The characters of the glyphs that show (no blanks), in order.
    juce::String shownCharacters (const juce::GlyphArrangement& glyphs)
    {
        juce::String shown;
        for (auto& g : glyphs)
            if (! g.isWhitespace())
                shown << juce::String::charToString (g.getCharacter());
        return shown;
    }

    int lineCount (const juce::GlyphArrangement& glyphs)
    {
        juce::Array<float> baselines;
        for (auto& g : glyphs)
            baselines.addIfNotAlreadyThere (g.getBaselineY());
        return baselines.size();
    }
}

TEST (DeckDrawing, WholeTextWrapsAndShrinksInsteadOfBeingCutOff)
{
    const juce::Font caption (juce::FontOptions (9.5f, juce::Font::bold).withKerningFactor (0.12f));
    const juce::Font plain (juce::FontOptions (12.5f));
    const juce::String path = "Could not create /tmp/" + juce::String::repeatedString ("a-very-long-folder-name", 8) + "/setup.exe.";

    struct Case { const char* what; juce::String text; juce::Rectangle<int> area; juce::Font font; float minHeight;
                  int lines; bool shrinks; };
    const Case cases[] = {
        { "one line at its own height", "UP TO DATE", { 26, 238, 160, 34 }, caption, 7.0f, 1, false },
        { "three lines at its own height", "COULD NOT REACH 127.0.0.1. CHECK YOUR INTERNET CONNECTION.",
          { 26, 238, 160, 34 }, caption, 7.0f, 3, false },
        { "a long host name: smaller, but whole",
          "COULD NOT REACH UPDATES.ORVOTECH.EXAMPLE. CHECK YOUR INTERNET CONNECTION.", { 26, 238, 160, 34 }, caption, 7.0f, 0, true },
        { "two lines in the update panel", "The download is incomplete (1234567 of 7654321 bytes). Please try again. "
                                           "The server may have stopped answering halfway; nothing was installed.",
          { 26, 136, 548, 32 }, plain, 9.0f, 2, false },
        { "a path too long for any line is broken inside", path, { 26, 136, 548, 32 }, plain, 9.0f, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto glyphs = layoutWholeText (c.text, c.area, c.font, c.minHeight, juce::Justification::centredLeft);
        ASSERT_GT (glyphs.getNumGlyphs(), 0);

        // Every character shows, in order: nothing cut off, no ellipsis.
        EXPECT_EQ (shownCharacters (glyphs), c.text.removeCharacters (" "));

        // All of it inside the area, centred vertically.
        const auto used = glyphs.getBoundingBox (0, -1, false);
        const auto area = c.area.toFloat();
        EXPECT_GE (used.getX(), area.getX() - 0.01f);
        EXPECT_LE (used.getRight(), area.getRight() + 0.01f);
        EXPECT_GE (used.getY(), area.getY() - 0.01f);
        EXPECT_LE (used.getBottom(), area.getBottom() + 0.01f);
        EXPECT_NEAR (used.getCentreY(), area.getCentreY(), 0.6f);

        // The given height when that fits, else a smaller one no smaller than the floor.
        const auto height = glyphs.getGlyph (0).getBounds().getHeight();
        if (c.shrinks)
        {
            EXPECT_LT (height, c.font.getHeight());
            EXPECT_GE (height, c.minHeight - 0.01f);
        }
        else
        {
            EXPECT_FLOAT_EQ (height, c.font.getHeight());
        }
        if (c.lines > 0)
        {
            EXPECT_EQ (lineCount (glyphs), c.lines);
        }
    }

    EXPECT_EQ (layoutWholeText ({}, { 0, 0, 100, 20 }, plain, 9.0f, juce::Justification::centredLeft).getNumGlyphs(), 0);
    EXPECT_EQ (layoutWholeText ("X", {}, plain, 9.0f, juce::Justification::centredLeft).getNumGlyphs(), 0);
}

TEST (DeckDrawing, SoftShadowLayers)
{
    // Alpha 0.42, spread 12: the outermost layer alone reaches 12 px out, with alpha 0.42 / 21.
    auto img = blank (200, 200);
    {
        juce::Graphics g (img);
        drawSoftShadow (g, { 50.0f, 50.0f, 100.0f, 100.0f }, 0.0f, 0.42f, 12.0f, 0.0f);
    }
    EXPECT_NEAR (img.getPixelAt (100, 39).getAlpha(), 0.02 * 255, 1.5);    // 11 px out: outermost only
    EXPECT_EQ (img.getPixelAt (100, 36).getAlpha(), 0);                     // 14 px out: nothing
    // In the middle all six layers stack: 1 - prod(1 - i * a / 21).
    double clear = 1.0;
    for (int i = 1; i <= 6; ++i)
        clear *= 1.0 - i * 0.42 / 21.0;
    EXPECT_NEAR (img.getPixelAt (100, 100).getAlpha(), (1.0 - clear) * 255, 3.0);

    // The offset moves every layer down.
    auto moved = blank (200, 200);
    {
        juce::Graphics g (moved);
        drawSoftShadow (g, { 50.0f, 50.0f, 100.0f, 100.0f }, 0.0f, 0.42f, 12.0f, 20.0f);
    }
    EXPECT_EQ (moved.getPixelAt (100, 50).getAlpha(), 0);
    EXPECT_GT (moved.getPixelAt (100, 165).getAlpha(), 0);
}

TEST (DeckDrawing, PanelLightAndDarkFills)
{
    const juce::Colour bg (0xff808080);
    auto light = blank (60, 60, bg), dark = blank (60, 60, bg);
    {
        juce::Graphics g (light);
        drawPanel (g, { 10.0f, 10.0f, 40.0f, 40.0f }, juce::Colour (0xfff5f1ec), 0.0f, false);
    }
    {
        juce::Graphics g (dark);
        drawPanel (g, { 10.0f, 10.0f, 40.0f, 40.0f }, juce::Colour (0xff1e1813), 0.0f, false);
    }
    // Interior is the fill.
    EXPECT_EQ (light.getPixelAt (30, 30), juce::Colour (0xfff5f1ec));
    EXPECT_EQ (dark.getPixelAt (30, 30), juce::Colour (0xff1e1813));
    // The light panel has a faint dark outline on its left edge; the dark panel has none.
    EXPECT_LT (light.getPixelAt (10, 30).getRed(), 0xf5);
    EXPECT_EQ (dark.getPixelAt (10, 30), juce::Colour (0xff1e1813));
    // Bevel: a bright line one pixel inside the top edge (strong on light, faint on dark).
    EXPECT_GT (light.getPixelAt (30, 11).getRed(), 0xf5);
    EXPECT_GT (dark.getPixelAt (30, 11).getRed(), 0x1e);
    EXPECT_LT (dark.getPixelAt (30, 11).getRed(), 0x40);
    // The bevel never reaches below its clip strip.
    EXPECT_EQ (dark.getPixelAt (30, 48), juce::Colour (0xff1e1813));
}

TEST (DeckDrawing, WoodPanelUsesTheTexture)
{
    auto img = blank (200, 120, juce::Colours::black);
    {
        juce::Graphics g (img);
        drawWoodPanel (g, { 10.0f, 10.0f, 180.0f, 100.0f }, 8.0f);
    }
    // Inside, each pixel is the texture's pixel at twice the distance from the panel's corner
    // (one texel covers half a unit), not the flat wood brown.
    const auto& wood = woodImage();
    ASSERT_TRUE (wood.isValid());
    for (auto pt : { juce::Point<int> (40, 40), juce::Point<int> (100, 60), juce::Point<int> (150, 90) })
    {
        const auto expected = wood.getPixelAt ((2 * (pt.x - 10)) % wood.getWidth(), (2 * (pt.y - 10)) % wood.getHeight());
        const auto actual = img.getPixelAt (pt.x, pt.y);
        EXPECT_LE (std::abs (actual.getRed() - expected.getRed()), 12) << pt.toString();
        EXPECT_LE (std::abs (actual.getGreen() - expected.getGreen()), 12) << pt.toString();
    }
    EXPECT_NE (img.getPixelAt (100, 60), DeckPalette::wood);
}

TEST (VUMeter, LevelToTarget)
{
    struct Case { float level; float target; };
    const Case cases[] = {
        { 1.0f, 0.77f }, { 0.5f, 0.37387f }, { 0.8912509f, 0.69f }, { 1.4125375f, 1.0f }, { 2.0f, 1.0f },
        { 0.1f, 0.0f }, { 0.05f, -0.018062f }, { 0.01f, -0.06f }, { 0.0f, -0.06f }, { 0.0001f, -0.06f },
        { -1.0f, -0.06f },
    };
    for (const auto& c : cases)
    {
        VUMeter m;
        m.setLevel (c.level);
        EXPECT_NEAR (m.target, c.target, 2e-4f) << c.level;
        EXPECT_EQ (m.needle, 0.0f);   // setLevel alone never moves the needle
    }
    EXPECT_FLOAT_EQ (vuNeedlePosition (-20.0f), 0.0f);
    EXPECT_NEAR (vuNeedlePosition (-15.0f), 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ (vuNeedlePosition (3.0f), 1.0f);
    EXPECT_FLOAT_EQ (vuNeedlePosition (7.0f), 1.0f);
    EXPECT_NEAR (vuNeedleAngle (0.0f), -38.0f * juce::MathConstants<float>::pi / 180.0f, 1e-5f);
    EXPECT_NEAR (vuNeedleAngle (1.0f), 38.0f * juce::MathConstants<float>::pi / 180.0f, 1e-5f);
}

TEST (VUMeter, Ballistics)
{
    VUMeter m;
    m.target = 0.77f;
    m.stepNeedle();
    EXPECT_NEAR (m.needle, 0.3234f, 1e-6f);

    m.needle = 0.77f;
    m.target = 0.0f;
    m.stepNeedle();
    EXPECT_NEAR (m.needle, 0.5698f, 1e-6f);

    // Close enough: snaps onto the target, then stays.
    m.needle = 0.5f;
    m.target = 0.5f + 0.0013f;        // rising: 0.0013 * 0.42 < 0.0006
    m.stepNeedle();
    EXPECT_EQ (m.needle, m.target);
    m.needle = 0.5f;
    m.target = 0.5f - 0.002f;         // falling: 0.002 * 0.26 < 0.0006
    m.stepNeedle();
    EXPECT_EQ (m.needle, m.target);
    m.stepNeedle();
    EXPECT_EQ (m.needle, m.target);

    // A steady level settles exactly on its target in a bounded number of ticks.
    VUMeter s;
    s.setLevel (1.0f);
    int steps = 0;
    while (s.needle != s.target && steps < 100)
    {
        s.stepNeedle();
        ++steps;
    }
    EXPECT_EQ (s.needle, s.target);
    EXPECT_LT (steps, 30);
}

TEST (VUMeter, RepaintsOnlyWhileTheNeedleMoves)
{
    int repaints = 0;   // outlives the meter
    VUMeter m;
    m.setSize (160, 90);
    countRepaints (m, repaints);

    m.setLevel (1.0f);
    EXPECT_EQ (repaints, 0);              // a new target alone repaints nothing
    m.stepNeedle();
    EXPECT_EQ (repaints, 1);

    int steps = 0;
    while (m.needle != m.target && steps < 100)
    {
        m.stepNeedle();
        ++steps;
    }
    ASSERT_EQ (m.needle, m.target);
    const int settled = repaints;
    EXPECT_EQ (settled, steps + 1);       // every step up to the snap repainted

    for (int i = 0; i < 5; ++i)           // steady level: the needle rests, no more repaints
    {
        m.setLevel (1.0f);
        m.stepNeedle();
    }
    EXPECT_EQ (repaints, settled);
}

TEST (DarkKey, SameTextDoesNotRepaint)
{
    int repaints = 0;   // outlives the key
    DarkKey key ("SETUP", juce::Colours::white, monoFont (11.0f, true), 5.0f, true);
    key.setSize (90, 30);
    countRepaints (key, repaints);

    key.setText ("SETUP");
    EXPECT_EQ (repaints, 0);
    key.setText ("DONE");
    EXPECT_EQ (repaints, 1);
    EXPECT_EQ (key.getText(), "DONE");
    key.setText ("DONE");
    EXPECT_EQ (repaints, 1);
}

TEST (TransportKey, GlyphKinds)
{
    struct Case { juce::String glyph; juce::String label; GlyphKind kind; };
    const Case cases[] = {
        { chars ({ 0x25b6, 0x25b6 }), "", GlyphKind::fastForward },
        { chars ({ 0x25b6 }), "PLAY", GlyphKind::play },
        { chars ({ 0x25b6, 0x25c0 }), "", GlyphKind::play },
        { chars ({ 0x25a4 }), "OPEN", GlyphKind::open },              // through the label
        { chars ({ 0x21ea }), "SHARE", GlyphKind::share },            // through the glyph
        { chars ({ 0x25cf }), "REC", GlyphKind::record },
        { chars ({ 0xe2, 0x97, 0x8f }), "", GlyphKind::record },      // mis-decoded U+25CF is repaired first
        { chars ({ 0x23ea }), "", GlyphKind::rewind },
        { chars ({ 0x23e9 }), "", GlyphKind::fastForward },
        { chars ({ 0x25a0 }), "", GlyphKind::stop },
        { " + ", "", GlyphKind::add },
        { chars ({ 0x23cf }), "", GlyphKind::open },
        { "?", "HELP", GlyphKind::text },
        { "xyz", " rew ", GlyphKind::rewind },                         // three characters: label decides
        { "", "fwd", GlyphKind::fastForward },
        { "", "NEW", GlyphKind::add },
        { "", "EXPORT", GlyphKind::share },
        { "", "LOAD", GlyphKind::open },
        { "", "STOP", GlyphKind::stop },
        { "", "RECORD", GlyphKind::record },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) glyphKindFor (c.glyph, c.label), (int) c.kind) << c.glyph << " / " << c.label;
}

TEST (ReelView, AdvanceAndState)
{
    ReelView reel;
    reel.advance();
    EXPECT_EQ (reel.angle, 0.0f);                    // not spinning: stays
    reel.setState (true, false);
    reel.angle = juce::MathConstants<float>::twoPi - 0.01f;
    reel.advance();
    EXPECT_NEAR (reel.angle, 0.0424f, 1e-3f);
    reel.advance();
    EXPECT_NEAR (reel.angle, 0.0424f + juce::MathConstants<float>::pi / 60.0f, 1e-3f);
    reel.setState (false, false);
    const float kept = reel.angle;
    reel.advance();
    EXPECT_EQ (reel.angle, kept);
}

// Names from outside (plug-ins, units, labels) as the menus, rows and captions lay them out. A
// mark after a blank and runs of both directions made JUCE's text shaper read the first glyph of
// a run that had none there, past the end of its glyphs: "a ) " with a combining acute crashed
// the program wherever it was shown. A line that ended between the glyphs of one cluster (a blank
// and the mark after it) gave the cluster's text to both sides of the break, and a glyph was
// looked up in the side that did not hold it, at a negative index: the runs of a layout claim
// no text twice now.
TEST (DeckDrawing, NamesWithMarksAndMixedDirectionsLayOutByEveryPath)
{
    const char* const names[] {
        "a ) \xcc\x81",                                  // a combining acute after a blank
        "\xd9\x89 \xcc\x81",                              // Arabic, a blank, the mark
        "\xd7\xa9 ) \xcc\x81",                            // Hebrew, a bracket, the mark
        "\xd9\x89 rb ) \xcc\x81",
        "\xdf\x9d" "c",                                  // N'Ko, then a Latin letter
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d Verb 2",          // Hebrew, Latin, a digit
        "\xe2\x81\xa7" "Tape\xe2\x80\x8f" " 2\xe2\x81\xa9\xd8\x9c",   // isolates and marks
        // a line feed, U+FFFD, a blank and the mark: 13 bytes of a name as shown with its line
        // breaks kept (0d ff ff ff 81 40 ff ff 29 20 cc 81 40)
        "\n\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd@\xef\xbf\xbd\xef\xbf\xbd) \xcc\x81@",
    };
    // as the rows' captions draw them too, their letters tracked
    const juce::Font fonts[] { monoFont (12.0f), monoFont (12.0f).withExtraKerningFactor (0.14f) };
    for (const auto& font : fonts)
    for (auto* name : names)
    {
        const auto text = utf8 (name);
        SCOPED_TRACE (juce::String::toHexString (name, (int) std::strlen (name)).toStdString() + " kerning "
                      + std::to_string (font.getExtraKerningFactor()));

        const auto fromTheText = [&] (const juce::GlyphArrangement& glyphs)
        {
            for (auto& g : glyphs)
                if (! text.containsChar (g.getCharacter()))
                    return false;
            return true;
        };
        // A glyph of no width (a mark on a character) stands on a line with a glyph of the
        // character it belongs to, where that character has one of its own (a mark sits a little
        // above or below the line, far less than a line away): no line ends between the glyphs of
        // one character.
        const auto marksOnTheirLines = [&font] (const juce::GlyphArrangement& glyphs)
        {
            for (auto& mark : glyphs)
            {
                if (mark.getRight() > mark.getLeft())
                    continue;
                bool withWidth = false, onItsLine = false;
                for (auto& g : glyphs)
                    if (g.getCharacter() == mark.getCharacter() && g.getRight() > g.getLeft())
                    {
                        withWidth = true;
                        onItsLine = onItsLine || std::abs (g.getBaselineY() - mark.getBaselineY()) < 0.5f * font.getHeight();
                    }
                if (withWidth && ! onItsLine)
                    return false;
            }
            return true;
        };

        juce::GlyphArrangement line, fitted, curtailed;
        line.addLineOfText (font, text, 0.0f, 0.0f);
        fitted.addFittedText (font, text, 0.0f, 0.0f, 90.0f, 24.0f, juce::Justification::centredLeft, 2);
        curtailed.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 40.0f, true);
        const auto whole = layoutWholeText (text, { 0, 0, 60, 30 }, font, 7.0f, juce::Justification::centredLeft);
        EXPECT_GT (line.getNumGlyphs(), 0);
        EXPECT_TRUE (fromTheText (line));
        EXPECT_TRUE (fromTheText (fitted));
        EXPECT_TRUE (fromTheText (whole));
        EXPECT_TRUE (marksOnTheirLines (fitted));
        EXPECT_TRUE (marksOnTheirLines (whole));

        for (const auto width : { 1000.0f, 90.0f, 60.0f, 40.0f })
        {
            SCOPED_TRACE (width);
            juce::AttributedString attributed (text);
            attributed.setFont (font);
            juce::TextLayout layout;
            layout.createLayout (attributed, width);
            EXPECT_GT (layout.getNumLines(), 0);
            juce::Array<juce::Range<int>> claimed;
            for (auto& l : layout)
                for (auto* run : l.runs)
                {
                    EXPECT_GE (run->stringRange.getStart(), 0);
                    EXPECT_LE (run->stringRange.getEnd(), text.length());
                    for (const auto& other : claimed)
                        EXPECT_FALSE (other.intersects (run->stringRange)) << other.getStart() << ".." << other.getEnd() << " and "
                                                                           << run->stringRange.getStart() << ".." << run->stringRange.getEnd();
                    claimed.add (run->stringRange);
                }
        }
    }
}
