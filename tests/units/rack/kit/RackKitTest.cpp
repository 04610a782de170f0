// The rack kit's pure functions and painters (software-rendered, no display): brightness tests,
// the seeded random sequence, text repair, letter-spacing collapse, layout rectangles, knob
// scale labels, the VU table and ballistics, LED colours and hold, the cached-image function and
// what the painters must (not) draw.
#include <gtest/gtest.h>

#include "units/rack/kit/ControlPainters.h"
#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPainters.h"
#include "units/rack/kit/RackPanel.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxKnob.h"

#include "KitTestSupport.h"

using namespace vxui;
using kittest::utf8;

//==============================================================================
TEST (RackPalette, LightAndDarkTests)
{
    struct Case { juce::uint32 colour; bool light; };
    const Case colours[] = {
        { 0xffe9e9e6, true },
        { 0xff34271f, false },
        { 0xfff56b0f, false },   // the orange accent: brightness 0.587
        { 0xff9a9a9a, true },    // grey 154: 0.604
        { 0x00e9e9e6, true },    // alpha is ignored
    };
    for (const auto& c : colours)
        EXPECT_EQ (isLightColour (juce::Colour (c.colour)), c.light) << juce::String::toHexString ((int) c.colour);

    RackPalette palette;
    EXPECT_FALSE (isLightFace (palette));
    EXPECT_FALSE (isLightGround (palette));
    palette.face = juce::Colour (0xffd3c9b6);
    EXPECT_TRUE (isLightFace (palette));
    EXPECT_TRUE (isLightGround (palette));
    // The palette threshold is 0.55: grey 147 (0.576) is a light face but not a light colour.
    palette.face = juce::Colour (0xff939393);
    EXPECT_TRUE (isLightFace (palette));
    EXPECT_FALSE (isLightColour (palette.face));

    // With inset sections the ground is the section fill, not the face.
    palette.face = juce::Colour (0xffd3c9b6);
    palette.sectionFill = sectionShade;
    palette.insetSections = true;
    EXPECT_TRUE (isLightFace (palette));
    EXPECT_FALSE (isLightGround (palette));
    palette.face = juce::Colour (0xff202020);
    palette.sectionFill = juce::Colour (0xffe0e0e0);
    EXPECT_TRUE (isLightGround (palette));
}

TEST (RackPalette, DefaultsAndConstruction)
{
    const auto& d = defaultRackPalette();
    EXPECT_EQ (d.face, juce::Colour (0xff2e3034));
    EXPECT_EQ (d.faceBottom, juce::Colour (0xff1d1e21));
    EXPECT_EQ (d.faceShade, juce::Colour (0xff141517));
    EXPECT_EQ (d.earLegend, juce::Colour (0xff8a8d93));
    EXPECT_EQ (d.sectionFill, juce::Colour (0x3d000000));
    EXPECT_EQ (d.legend, juce::Colour (0xffd4d6da));
    EXPECT_EQ (d.eyebrow, juce::Colour (0xff868a91));
    EXPECT_EQ (d.title, juce::Colour (0xfff4f4f2));
    EXPECT_EQ (d.accent, juce::Colour (0xffe0452f));
    EXPECT_FLOAT_EQ (d.texture, 0.05f);
    EXPECT_TRUE (d.brushLines);
    EXPECT_FALSE (d.compactCheeks);
    EXPECT_FALSE (d.insetSections);
    EXPECT_EQ (d.extraColour, d.legend);
    EXPECT_EQ (sectionShadeFaint, juce::Colour (0x13000000));

    // Twelve values: the last two fields start as insetSections off and extraColour = legend.
    const RackPalette twelve (juce::Colour (0xffdce0d6), juce::Colour (0xffc6ccbf), juce::Colour (0xff97aba3),
                              juce::Colour (0xff243230), sectionShadeFaint, juce::Colour (0xff272c28),
                              juce::Colour (0xff5e655f), juce::Colour (0xff1b1f1b), juce::Colour (0xff3a8fd6),
                              0.035f, false, true);
    EXPECT_FALSE (twelve.insetSections);
    EXPECT_EQ (twelve.extraColour, juce::Colour (0xff272c28));
    EXPECT_TRUE (twelve.compactCheeks);
    EXPECT_FALSE (twelve.brushLines);

    // All fourteen, in order.
    const RackPalette all (juce::Colour (0xff2a2e2d), juce::Colour (0xff1b1e1d), juce::Colour (0xff4f635e),
                           juce::Colour (0xffbfd3cc), sectionShade, juce::Colour (0xffd6ddd8), juce::Colour (0xff8a948f),
                           juce::Colour (0xffe9efea), juce::Colour (0xff5aa8e8), 0.045f, false, false, true,
                           juce::Colour (0xff123456));
    EXPECT_TRUE (all.insetSections);
    EXPECT_EQ (all.extraColour, juce::Colour (0xff123456));
    EXPECT_NE (all, twelve);
    EXPECT_EQ (all, RackPalette (all));
}

//==============================================================================
TEST (RackRandom, FirstDrawsOfTheKitSeeds)
{
    struct Case { juce::uint64 seed; juce::uint32 bits[4]; double draws[4]; };
    const Case cases[] = {
        { 725556, { 4278966017u, 263482094u, 376434714u, 844487986u }, { 0.9962744119, 0.0613467055, 0.0876455368, 0.1966226813 } },
        { 57061, { 479320508u, 3236771614u, 2872624517u, 3945957606u }, { 0.1116005024, 0.7536196182, 0.6688350153, 0.9187398492 } },
        { 388829, { 3572642013u, 2030946513u, 1132028163u, 1596420297u }, { 0.8318205394, 0.4728665838, 0.2635708458, 0.3716955653 } },
    };
    for (const auto& c : cases)
    {
        RackRandom bits (c.seed), draws (c.seed);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (bits.nextBits(), c.bits[i]) << c.seed << " draw " << i;
            EXPECT_NEAR (draws.next(), c.draws[i], 1e-9) << c.seed << " draw " << i;
        }
    }

    // The draws never reach 1.
    RackRandom r (1);
    for (int i = 0; i < 100000; ++i)
        ASSERT_LE (r.next(), 0.9999999);
}

TEST (RackPainters, NoiseTextureComesFromItsSeed)
{
    const auto& noise = getNoiseTexture();
    ASSERT_EQ (noise.getWidth(), 128);
    ASSERT_EQ (noise.getHeight(), 128);
    EXPECT_EQ (&noise, &getNoiseTexture());   // built once

    // First draw 0.8318: white at alpha int(0.3318 x 510) = 169; second 0.4729: black at int(0.0271 x 510) = 13.
    const auto p0 = noise.getPixelAt (0, 0), p1 = noise.getPixelAt (1, 0);
    EXPECT_EQ (p0.getAlpha(), 169);
    EXPECT_GT (p0.getRed(), 250);
    EXPECT_EQ (p1.getAlpha(), 13);
    EXPECT_EQ (p1.getRed(), 0);
}

TEST (RackPainters, WoodTextureIsTheEmbeddedPicture)
{
    const auto& wood = getWoodTexture();
    ASSERT_TRUE (wood.isValid());
    EXPECT_GT (wood.getWidth(), 16);
    EXPECT_EQ (&wood, &getWoodTexture());
}

//==============================================================================
TEST (RackText, RepairDoubleUtf8)
{
    struct Case { juce::String in, out; };
    const Case cases[] = {
        { "PLAIN ASCII 123", "PLAIN ASCII 123" },
        { "", "" },
        // the middle dot arrived as its two UTF-8 bytes read as Latin-1
        { utf8 ("RIRI DRIVE \xc3\x82\xc2\xb7 HARMONICS"), utf8 ("RIRI DRIVE \xc2\xb7 HARMONICS") },
        { utf8 ("caf\xc3\x83\xc2\xa9"), utf8 ("caf\xc3\xa9") },
        // the byte E9 alone is no UTF-8: unchanged, wherever it stands
        { utf8 ("caf\xc3\xa9"), utf8 ("caf\xc3\xa9") },
        { utf8 ("Caf\xc3\xa9 EQ"), utf8 ("Caf\xc3\xa9 EQ") },
        { utf8 ("na\xc3\xafve 2 dB"), utf8 ("na\xc3\xafve 2 dB") },
        { utf8 ("\xc3\xa5ngstr\xc3\xb6m"), utf8 ("\xc3\xa5ngstr\xc3\xb6m") },
        // overlong and surrogate forms are no UTF-8 either
        { utf8 ("A\xc3\x80\xc2\xaf"), utf8 ("A\xc3\x80\xc2\xaf") },
        { utf8 ("\xc3\xad\xc2\xa0\xc2\x80"), utf8 ("\xc3\xad\xc2\xa0\xc2\x80") },
        // four-byte forms repair too
        { utf8 ("\xc3\xb0\xc2\x9f\xc2\x8e\xc2\xb8 A"), utf8 ("\xf0\x9f\x8e\xb8 A") },
        // anything from U+0100 up leaves the text alone, mixed or not
        { utf8 ("-12 \xe2\x88\x92 dB"), utf8 ("-12 \xe2\x88\x92 dB") },
        { utf8 ("L \xe2\x86\x94 R \xc3\x82\xc2\xb7"), utf8 ("L \xe2\x86\x94 R \xc3\x82\xc2\xb7") },
        // an en dash (E2 80 93) read as Latin-1
        { utf8 ("4 \xc3\xa2\xc2\x80\xc2\x93 9 kHz"), utf8 ("4 \xe2\x80\x93 9 kHz") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (repairDoubleUtf8 (c.in), c.out) << c.in;
}

TEST (RackText, LetterSpacingCollapse)
{
    struct Case { const char* in; const char* out; };
    const Case panel[] = {
        { "R I R I D R I V", "RIRIDRIV" },      // seven one-letter words (and one more)
        { "A B C D E F G", "ABCDEFG" },
        { "A B C DRIVE", "ABCDRIVE" },          // one longer word is allowed
        { "A B  C   D", "ABCD" },              // runs of spaces are ignored
        { "TAPE SATURATOR DRIVE", "TAPE SATURATOR DRIVE" },   // three words
        { "A BB CC D E", "A BB CC D E" },      // two longer words
        { "A B C", "A B C" },                  // three or fewer words
        { "", "" },
    };
    for (const auto& c : panel)
        EXPECT_EQ (RackPanel::collapseLetterSpacing (c.in), juce::String (c.out)) << c.in;

    // The caption's own variant: empty pieces count, and runs of three spaces stay as one.
    const Case caption[] = {
        { "O U T P U T", "OUTPUT" },
        { "A B C D", "A B C D" },              // four pieces: unchanged
        { "A B C D EE", "ABCDEE" },
        { "A B C DD EE", "A B C DD EE" },
        { "G A I N   R E D", "G A I N   R E D" },   // the two empty pieces of the gap count as long ones
        { "G A I N   R", "G A I N   R" },
        { "GAIN REDUCTION", "GAIN REDUCTION" },
    };
    for (const auto& c : caption)
        EXPECT_EQ (VxCaption::collapseSpacing (c.in), juce::String (c.out)) << c.in;
}

TEST (RackText, FontsAndTheirFallback)
{
    EXPECT_EQ (monoBoldFont (11.0f).getTypefaceName(), "Space Mono");
    EXPECT_EQ (roundedDisplayFont (11.0f).getTypefaceName(), "Righteous");
    EXPECT_EQ (condensedTitleFont (11.0f).getTypefaceName(), "Bebas Neue");
    EXPECT_EQ (condensedLabelFont (11.0f).getTypefaceName(), "Oswald");
    EXPECT_FLOAT_EQ (condensedLabelFont (9.5f).getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (monoBoldFont (11.0f).getExtraKerningFactor(), 0.0f);

    EXPECT_EQ (detail::embeddedTypeface ("NoSuchFont_ttf"), nullptr);
    const auto mono = detail::fontOnTypeface (nullptr, 11.0f, true);
    EXPECT_EQ (mono.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_TRUE (mono.isBold());
    EXPECT_FLOAT_EQ (mono.getHeight(), 11.0f);
    const auto sans = detail::fontOnTypeface (nullptr, 13.0f, false);
    EXPECT_EQ (sans.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (sans.isBold());
}

TEST (RackText, ParameterTextWithLabel)
{
    kittest::KitProcessor unit;
    EXPECT_EQ (parameterTextWithLabel (*unit.param ("drive"), 0.3f, "%"), "30 %");     // already there
    EXPECT_EQ (parameterTextWithLabel (*unit.param ("gain"), 0.75f, "dB"), "+12.0 dB"); // appended
    EXPECT_EQ (parameterTextWithLabel (*unit.param ("gain"), 2.0f, ""), "+24.0");        // clamped, no label
    EXPECT_EQ (parameterTextWithLabel (*unit.param ("gain"), -1.0f, "dB"), "-24.0 dB");
}

TEST (RackText, ValueReadoutIsCutToItsMaximumWidth)
{
    const juce::String longText = "A VERY LONG READ-OUT TEXT 123456";
    const auto wide = kittest::paintImage (300, 40, [&] (juce::Graphics& g) { paintValueReadout (g, longText, { 150.0f, 20.0f }, 1000.0f); });
    const auto narrow = kittest::paintImage (300, 40, [&] (juce::Graphics& g) { paintValueReadout (g, longText, { 150.0f, 20.0f }, 60.0f); });

    auto pillSpan = [] (const juce::Image& image)
    {
        int left = -1, right = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, 20).getAlpha() > 200)
            {
                if (left < 0)
                    left = x;
                right = x;
            }
        return juce::Range<int> (left, right + 1);
    };
    EXPECT_GT (pillSpan (wide).getLength(), 100);
    const auto cut = pillSpan (narrow);
    EXPECT_NEAR (cut.getLength(), 60, 1);
    EXPECT_NEAR (cut.getStart(), 120, 1);   // centred on x 150
}

//==============================================================================
TEST (RackPanel, LayoutRectangles)
{
    struct Case
    {
        int w, h;
        bool compact;
        juce::Rectangle<int> face, content, header, power;
    };
    const Case cases[] = {
        { 720, 320, false, { 30, 0, 660, 320 }, { 44, 50, 632, 256 }, { 44, 10, 568, 40 }, { 622, 17, 54, 26 } },
        { 720, 320, true, { 22, 0, 676, 320 }, { 36, 50, 648, 256 }, { 36, 10, 584, 40 }, { 630, 17, 54, 26 } },
        // narrower than two cheeks: face, content and header widths are 0
        { 50, 320, false, { 30, 0, 0, 320 }, { 44, 50, 0, 256 }, { 44, 10, 0, 40 }, { 17, 17, 54, 26 } },
        // content narrower than the power switch: the switch is centred on it
        { 140, 120, false, { 30, 0, 80, 120 }, { 44, 50, 52, 56 }, { 44, 10, 0, 40 }, { 43, 17, 54, 26 } },
        // a low panel: the header band shrinks, the content has no height
        { 300, 40, false, { 30, 0, 240, 40 }, { 44, 40, 212, 0 }, { 44, 10, 148, 30 }, { 202, 12, 54, 26 } },
    };
    for (const auto& c : cases)
    {
        RackPalette palette;
        palette.compactCheeks = c.compact;
        RackPanel panel ("T", "", palette);
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.getFaceArea(), c.face) << c.w << "x" << c.h;
        EXPECT_EQ (panel.getContentArea(), c.content) << c.w << "x" << c.h;
        EXPECT_EQ (panel.getHeaderArea(), c.header) << c.w << "x" << c.h;
        EXPECT_EQ (panel.getPowerSwitchArea(), c.power) << c.w << "x" << c.h;
    }

    RackPanel panel (utf8 ("P R E A M P"), "Riri drive", RackPalette());
    EXPECT_EQ (panel.getTitle(), "PREAMP");
    EXPECT_EQ (panel.getEyebrow(), "Riri drive");
    EXPECT_EQ (panel.getBrandText(), "ORVOTRONIX");
    EXPECT_EQ (panel.getVersionedTitle(), "PREAMP   v1.3.0");
    EXPECT_TRUE (panel.isOpaque());
    bool self = true, children = false;
    panel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
}

TEST (RackPanel, SectionsReplaceOnlyWhenTheyDiffer)
{
    RackPanel panel ("Gate", "", RackPalette());
    panel.setSize (400, 200);
    const RackPanel::Section a { { 44, 60, 100, 80 }, "Threshold", true };
    const RackPanel::Section b { { 150, 60, 100, 80 }, "", false };

    auto paintOnce = [&] { kittest::paintImage (400, 200, [&] (juce::Graphics& g) { panel.paint (g); }); };
    panel.setSections ({ a, b });
    paintOnce();
    ASSERT_TRUE (panel.hasCachedFace());
    panel.setSections ({ a, b });                  // same list: the cache stays
    EXPECT_TRUE (panel.hasCachedFace());
    auto c = b;
    c.screws = true;
    panel.setSections ({ a, c });                  // a flag changed
    EXPECT_FALSE (panel.hasCachedFace());
    EXPECT_EQ (panel.getSections().size(), 2);
    paintOnce();
    panel.setSections ({ a });                     // a section less
    EXPECT_FALSE (panel.hasCachedFace());
    paintOnce();
    panel.setPalette (RackPalette());
    EXPECT_FALSE (panel.hasCachedFace());
    paintOnce();
    panel.setBrandText ("ORVOTECH");
    EXPECT_FALSE (panel.hasCachedFace());
}

//==============================================================================
TEST (RackPainters, CachedImage)
{
    juce::Image cache;
    float cachedScale = 0.0f;
    int paints = 0;
    auto painter = [&] (juce::Graphics& g) { ++paints; g.fillAll (juce::Colours::red); };
    const juce::Rectangle<float> area (0.0f, 0.0f, 50.0f, 20.0f);

    auto paintAt = [&] (float scale, juce::Rectangle<float> a)
    {
        return kittest::paintImage (200, 100, [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (scale));
            paintCachedImage (g, a, true, cache, cachedScale, painter);
        });
    };

    auto image = paintAt (2.0f, area);
    EXPECT_EQ (paints, 1);
    EXPECT_EQ (cache.getWidth(), 100);   // twice the area, drawn back at one half
    EXPECT_EQ (cache.getHeight(), 40);
    EXPECT_TRUE (kittest::near (image.getPixelAt (99, 39), juce::Colours::red));
    EXPECT_EQ (image.getPixelAt (101, 20).getAlpha(), 0);

    paintAt (2.0005f, area);             // a scale change of 0.001 or less reuses the cache
    EXPECT_EQ (paints, 1);
    paintAt (2.5f, area);
    EXPECT_EQ (paints, 2);
    EXPECT_EQ (cache.getWidth(), 125);
    paintAt (2.5f, { 10.0f, 10.0f, 40.0f, 20.0f });   // a new size
    EXPECT_EQ (paints, 3);

    // An empty area draws nothing and keeps the cache.
    const auto empty = paintAt (1.0f, { 0.0f, 0.0f, 0.0f, 20.0f });
    EXPECT_EQ (paints, 3);
    EXPECT_TRUE (kittest::allTransparent (empty));
}

TEST (RackPainters, WoodCheekCornersAndDropShadow)
{
    // A left cheek has its two outer corners rounded, a right one square corners.
    const auto left = kittest::paintImage (22, 100, [] (juce::Graphics& g) { paintWoodCheek (g, { 0.0f, 0.0f, 22.0f, 100.0f }, true); });
    const auto right = kittest::paintImage (22, 100, [] (juce::Graphics& g) { paintWoodCheek (g, { 0.0f, 0.0f, 22.0f, 100.0f }, false); });
    EXPECT_EQ (left.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (left.getPixelAt (0, 99).getAlpha(), 0);
    EXPECT_GT (left.getPixelAt (21, 0).getAlpha(), 200);
    EXPECT_GT (right.getPixelAt (0, 0).getAlpha(), 200);
    EXPECT_GT (right.getPixelAt (21, 99).getAlpha(), 200);

    // The passes of a drop shadow add up to its opacity under the rectangle.
    const auto shadow = kittest::paintImage (60, 60, [] (juce::Graphics& g) { paintDropShadow (g, { 20.0f, 20.0f, 20.0f, 20.0f }, 2.0f, 0.6f, 6.0f, 0.0f); });
    EXPECT_NEAR (shadow.getPixelAt (30, 30).getAlpha(), 255 * (1.0 - (1 - 1 / 35.0) * (1 - 2 / 35.0) * (1 - 3 / 35.0) * (1 - 4 / 35.0) * (1 - 5 / 35.0) * (1 - 6 / 35.0)), 3);
    EXPECT_EQ (shadow.getPixelAt (5, 30).getAlpha(), 0);
    EXPECT_GT (shadow.getPixelAt (16, 30).getAlpha(), 0);   // the widest pass reaches 6 px out
}

TEST (RackPainters, SectionFrameTitleAndTopLine)
{
    RackPalette inset;
    inset.insetSections = true;
    auto frame = [&] (const RackPalette& p, float w, const juce::String& title)
    {
        return kittest::paintImage (120, 60, [&] (juce::Graphics& g) { paintSectionFrame (g, { 10.0f, 10.0f, w, 40.0f }, p, title, false); });
    };
    // An empty title draws no text: its row is as even as the rest of the frame...
    const auto untitled = frame (RackPalette(), 100.0f, "");
    EXPECT_EQ (untitled.getPixelAt (25, 21), untitled.getPixelAt (45, 21));
    const auto titled = frame (RackPalette(), 100.0f, "GAIN");
    EXPECT_FALSE (kittest::sameImage (untitled, titled));
    // ...and an inset frame narrower than 12 has no top light line.
    const auto narrowInset = frame (inset, 11.0f, "");
    const auto wideInset = frame (inset, 100.0f, "");
    EXPECT_GT (wideInset.getPixelAt (30, 11).getBrightness(), wideInset.getPixelAt (30, 13).getBrightness());
    const auto narrowTop = narrowInset.getPixelAt (15, 11), narrowBelow = narrowInset.getPixelAt (15, 13);
    EXPECT_LE (narrowTop.getBrightness(), narrowBelow.getBrightness() + 0.02f);
}

//==============================================================================
TEST (ControlPainters, KnobOpacityAndStyles)
{
    const juce::Point<float> c (40.0f, 40.0f);
    auto knob = [&] (int style, juce::Colour tint, juce::Colour accent, float opacity)
    {
        return kittest::paintImage (80, 80, [&] (juce::Graphics& g) { paintKnob (g, c, 25.0f, 0.7f, style, tint, accent, opacity); });
    };
    const juce::Colour accent (0xffe0452f), none (0x00000000);

    for (int style = 0; style < 4; ++style)
        EXPECT_TRUE (kittest::allTransparent (knob (style, juce::Colour (0xff2f6db5), accent, 0.0f))) << style;

    // Half opacity: the shadow below the knob is half as opaque.
    const auto full = knob (2, none, accent, 1.0f), half = knob (2, none, accent, 0.5f);
    const int fullShadow = full.getPixelAt (40, 69).getAlpha(), halfShadow = half.getPixelAt (40, 69).getAlpha();
    EXPECT_GT (fullShadow, 10);
    EXPECT_NEAR (halfShadow, fullShadow / 2.0, 8.0);   // six passes composited: close to half

    // Any style other than 0 to 3 is the chrome knob.
    EXPECT_TRUE (kittest::sameImage (knob (5, none, accent, 1.0f), knob (2, none, accent, 1.0f)));
    EXPECT_TRUE (kittest::sameImage (knob (-1, none, accent, 1.0f), knob (2, none, accent, 1.0f)));

    // Style 1 with a transparent tint is the cream body; with a tint it takes the tint.
    const auto cream = knob (1, none, none, 1.0f).getPixelAt (40 - 22, 40);   // body between grip and cap
    EXPECT_GT (cream.getRed(), 0xa0);
    EXPECT_GT (cream.getGreen(), 0x9a);
    const auto tinted = knob (1, juce::Colour (0xff2f6db5), none, 1.0f).getPixelAt (40 - 22, 40);
    EXPECT_GT (tinted.getBlue(), tinted.getRed() + 40);

    // Style 0 with a transparent tint: the cap fill is invisible, the dark skirt shows through.
    const auto capless = knob (0, none, none, 1.0f).getPixelAt (40, 50);
    const auto capped = knob (0, juce::Colour (0xffd0d0d0), none, 1.0f).getPixelAt (40, 50);
    EXPECT_LT (capless.getBrightness(), 0.3f);
    EXPECT_GT (capped.getBrightness(), capless.getBrightness() + 0.2f);
}

TEST (ControlPainters, LedGlowAndLens)
{
    const juce::Colour green (0xff34c759);
    auto led = [&] (float b) { return kittest::paintImage (30, 20, [&] (juce::Graphics& g) { paintLed (g, { 10.0f, 5.0f, 10.0f, 10.0f }, green, b); }); };
    // No glow at 0.05 or less: nothing beyond the bezel (grown by 0.8).
    EXPECT_EQ (led (0.05f).getPixelAt (8, 10).getAlpha(), 0);
    EXPECT_GT (led (1.0f).getPixelAt (8, 10).getAlpha(), 0);
    // Lit lens near K brighter(0.3) at its middle; dark lens unlit.
    const auto lit = led (1.0f).getPixelAt (15, 11), dark = led (0.0f).getPixelAt (15, 11);
    EXPECT_GT (lit.getGreen(), 0xa0);
    EXPECT_LT (dark.getGreen(), 0x60);
    EXPECT_GT (lit.getGreen(), dark.getGreen() + 0x60);
    // A NaN brightness reads as dark.
    EXPECT_TRUE (kittest::sameImage (led (std::nanf ("")), led (0.0f)));
}

TEST (ControlPainters, KeyPlateTextAndPress)
{
    auto plate = [] (juce::Colour k, bool lit, bool pressed)
    {
        return kittest::paintImage (60, 30, [&] (juce::Graphics& g) { paintKeyPlate (g, { 2.0f, 2.0f, 56.0f, 26.0f }, k, lit, false, pressed, "IN"); });
    };
    // A pressed key shifts its inner plate 0.8 down: the plate's bottom rim moves.
    EXPECT_FALSE (kittest::sameImage (plate (juce::Colour (0xfff4a63a), true, false), plate (juce::Colour (0xfff4a63a), true, true)));

    // Lit on a light colour: dark text; on a dark colour: white text.
    auto darkestAndBrightest = [] (const juce::Image& img)
    {
        float lo = 1.0f, hi = 0.0f;
        for (int y = 10; y < 20; ++y)
            for (int x = 24; x < 36; ++x)
            {
                lo = juce::jmin (lo, img.getPixelAt (x, y).getBrightness());
                hi = juce::jmax (hi, img.getPixelAt (x, y).getBrightness());
            }
        return std::make_pair (lo, hi);
    };
    EXPECT_LT (darkestAndBrightest (plate (juce::Colour (0xfff0e0a0), true, false)).first, 0.5f);
    EXPECT_GT (darkestAndBrightest (plate (juce::Colour (0xff203080), true, false)).second, 0.85f);
}

//==============================================================================
TEST (RackKnob, ScaleLabelsFromParameterTexts)
{
    struct Case { const char* text; const char* label; };
    const Case cases[] = {
        { "-12.0 dB", "-12" },
        { "2.5 kHz", "2.5k" },
        { "+3.0 dB", "+3" },
        { "0.30 ms", "0.3" },
        { "12.6 %", "13" },
        { "-12.5 dB", "-13" },        // halves away from zero
        { "9.97", "10" },              // within 0.05 of a whole number
        { "0.0 dB", "0" },
        { "+0.0 dB", "0" },            // no plus sign for zero
        { "-0.02", "0" },
        { "  +4.26 ", "+4.3" },
        { "Bright", "BRI" },
        { "dark side", "DAR" },
        { "Hi", "HI" },
        { "-", "-" },
        { "+", "+" },
        { "-- off", "0" },            // kept characters that read as a number
        { "20 KHZ", "20k" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VxKnob::scaleLabelFromText (c.text), juce::String (c.label)) << c.text;
}

//==============================================================================
TEST (RackMeters, VuTable)
{
    struct Case { float dB, position; };
    const Case cases[] = {
        { -20.0f, 0.0f }, { -30.0f, -0.025f }, { -40.0f, -0.05f }, { -60.0f, -0.05f }, { 6.0f, 1.0f }, { 3.0f, 1.0f },
        { -4.0f, 0.49f }, { 0.5f, 0.81f }, { 0.0f, 0.77f }, { -10.0f, 0.2f }, { -15.0f, 0.1f }, { -1.5f, 0.655f },
        // not a number or infinite: read as -80 dB
        { std::nanf (""), -0.05f },
        { std::numeric_limits<float>::infinity(), -0.05f },
        { -std::numeric_limits<float>::infinity(), -0.05f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (VuMeter::positionForDb (c.dB), c.position, 1e-5f) << c.dB;

    for (const auto& row : VuMeter::scale)
        EXPECT_NEAR (VuMeter::positionForDb (row.dB), row.position, 1e-6f) << row.dB;
}

TEST (RackMeters, VuBallisticsRiseAndFall)
{
    VuMeter vu;
    vu.setLevelDb (3.0f);                       // target 1
    ASSERT_TRUE (vu.stepNeedle());
    EXPECT_NEAR (vu.needle, 0.24f, 1e-6f);      // rising: 24 % of the way
    int steps = 1;
    while (vu.stepNeedle())
        ++steps;
    EXPECT_FLOAT_EQ (vu.needle, 1.0f);
    EXPECT_LT (steps, 40);

    vu.setLevelDb (-20.0f);                     // falling to 0: 16 % of the way, never a snap
    ASSERT_TRUE (vu.stepNeedle());
    EXPECT_NEAR (vu.needle, 0.84f, 1e-6f);
    ASSERT_TRUE (vu.stepNeedle());
    EXPECT_NEAR (vu.needle, 0.84f * 0.84f, 1e-5f);
    int fallSteps = 2;
    while (vu.stepNeedle())
    {
        ASSERT_GE (vu.needle, 0.0f);
        ++fallSteps;
    }
    EXPECT_GT (fallSteps, steps);               // the slower fall takes longer
    EXPECT_FLOAT_EQ (vu.needle, 0.0f);
    EXPECT_FALSE (vu.stepNeedle());             // at rest

    // Gains: at or below 0.0001 (and not a number) read as -80 dB.
    vu.setLevel (1.0f);
    EXPECT_FLOAT_EQ (vu.needleTarget, 0.77f);
    vu.setLevel (0.0001f);
    EXPECT_FLOAT_EQ (vu.needleTarget, -0.05f);
    vu.setLevel (std::nanf (""));
    EXPECT_FLOAT_EQ (vu.needleTarget, -0.05f);
}

TEST (RackMeters, VuLabelFollowsThePanelPalette)
{
    RackPanel panel ("P", "", RackPalette());
    panel.setSize (300, 200);
    VuMeter vu;
    vu.setLabel ("OUTPUT");
    vu.setBounds (10, 10, 200, 150);
    panel.addAndMakeVisible (vu);
    auto labelRedness = [&]
    {
        const auto image = kittest::paintImage (200, 150, [&] (juce::Graphics& g) { vu.paint (g); });
        int most = 0;
        for (int y = 136; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                most = juce::jmax (most, (int) c.getRed() - (int) c.getBlue());
            }
        return most;
    };
    EXPECT_LT (labelRedness(), 40);               // the default legend is a light grey
    auto red = panel.getPalette();
    red.legend = juce::Colour (0xffff2020);
    panel.setPalette (red);
    EXPECT_GT (labelRedness(), 150);              // a new palette paints the face again
}

TEST (RackMeters, LedColoursAndBrightness)
{
    int green = 0, amber = 0, red = 0;
    for (int i = 0; i < 13; ++i)
    {
        const auto c = LedRow::ledColour (i, 13);
        green += c == juce::Colour (0xff34c759);
        amber += c == juce::Colour (0xffffcc00);
        red += c == juce::Colour (0xffff3b30);
    }
    EXPECT_EQ (green, 7);
    EXPECT_EQ (amber, 3);
    EXPECT_EQ (red, 3);
    EXPECT_EQ (LedRow::ledColour (0, 1), juce::Colour (0xff34c759));   // one LED: no division by zero
    EXPECT_EQ (LedRow::ledColour (17, 18), juce::Colour (0xffff3b30));

    LedRow row;
    row.setLevel (-3.0f);                       // negative: nothing lit
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (row.ledBrightness (i), 0.0f);
    row.setLevel (100.0f);                      // above the range: all lit
    EXPECT_FLOAT_EQ (row.level, 26.0f);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (row.ledBrightness (i), 1.0f);
    row.setLevel (std::nanf (""));
    EXPECT_EQ (row.level, 0.0f);

    // A row without range or LEDs shows nothing and paints without dividing by zero.
    LedRow empty;
    empty.setRange (0.0f, 1);
    empty.setLevel (5.0f);
    EXPECT_EQ (empty.ledBrightness (0), 0.0f);
    empty.setSize (100, 10);
    empty.count = 0;
    kittest::paintImage (100, 10, [&] (juce::Graphics& g) { empty.paint (g); });
    empty.count = 1;
    empty.range = 10.0f;
    empty.setLevel (5.0f);
    EXPECT_EQ (empty.ledBrightness (0), 1.0f);
    kittest::paintImage (100, 10, [&] (juce::Graphics& g) { empty.paint (g); });
}

TEST (RackMeters, LedPeakHoldAndDecay)
{
    LedRow row;                                  // range 26, 13 LEDs: 2 dB per LED
    row.setLevel (20.0f);                        // 10 LEDs lit
    row.setLevel (0.0f);
    EXPECT_FLOAT_EQ (row.displayed, 20.0f);      // instant rise, slow fall
    EXPECT_EQ (row.holdTicks, 18);

    // 18 ticks of hold: the display falls 26/60 per tick, the peak stays.
    for (int tick = 0; tick < 18; ++tick)
    {
        ASSERT_TRUE (row.decayStep());
        EXPECT_FLOAT_EQ (row.peak, 20.0f) << tick;
        EXPECT_NEAR (row.displayed, 20.0f - (tick + 1) * 26.0f / 60.0f, 1e-4f);
    }
    EXPECT_EQ (row.ledBrightness (9), 0.55f);    // the held peak at half brightness
    EXPECT_EQ (row.ledBrightness (0), 1.0f);
    // Then the peak falls 26/22 per tick, never below the display.
    ASSERT_TRUE (row.decayStep());
    EXPECT_NEAR (row.peak, 20.0f - 26.0f / 22.0f, 1e-4f);
    int ticks = 0;
    while (row.decayStep())
        ++ticks;
    EXPECT_LT (ticks, 60);
    EXPECT_EQ (row.displayed, 0.0f);
    EXPECT_EQ (row.peak, 0.0f);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (row.ledBrightness (i), 0.0f);

    // A value at the held peak holds it again.
    row.setLevel (10.0f);
    row.decayStep();
    row.setLevel (10.0f);
    EXPECT_EQ (row.holdTicks, 18);
}

//==============================================================================
// The settled displays cost nothing: counted repaints, not times.
TEST (RackMeters, SettledMetersStopRepainting)
{
    VuMeter vu;
    vu.setSize (180, 120);
    int vuRepaints = 0;
    kittest::countRepaints (vu, vuRepaints);

    LedRow led;
    led.setSize (140, 12);
    int ledRepaints = 0;
    kittest::countRepaints (led, ledRepaints);

    // The editors feed a constant level on every refresh.
    auto feed = [&] (float dB, int refreshes)
    {
        for (int i = 0; i < refreshes; ++i)
        {
            vu.setLevelDb (dB);
            led.setLevel (dB + 26.0f);
            vzdtest::pumpMessages (33);
        }
    };
    feed (-6.0f, 3);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! vu.isAnimating(); }, 10000));
    EXPECT_GT (vuRepaints, 3);
    EXPECT_GT (ledRepaints, 0);

    vuRepaints = ledRepaints = 0;
    feed (-6.0f, 12);
    EXPECT_EQ (vuRepaints, 0);
    EXPECT_EQ (ledRepaints, 0);                 // a steady level: nothing new to show

    // Silence: once the display has fallen, neither repaints nor keeps its timer.
    feed (-200.0f, 3);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! vu.isAnimating() && ! led.isAnimating(); }, 20000));
    EXPECT_EQ (led.displayed, 0.0f);
    EXPECT_EQ (led.peak, 0.0f);
    vuRepaints = ledRepaints = 0;
    feed (-200.0f, 12);
    EXPECT_EQ (vuRepaints, 0);
    EXPECT_EQ (ledRepaints, 0);
    vzdtest::pumpMessages (100);
    EXPECT_FALSE (led.isAnimating());
    EXPECT_FALSE (vu.isAnimating());
}
