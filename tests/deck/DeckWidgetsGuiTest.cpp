// The deck widgets' value behaviour and a painted gallery of every widget, the look-and-feel's
// buttons, menus, tooltip and alert box, with pixel checks where the colours and geometry are fixed.
#include <gtest/gtest.h>

#include "deck/look/Chip.h"
#include "deck/DarkKey.h"
#include "deck/look/DeckDrawing.h"
#include "deck/DeckFormats.h"
#include "deck/Fader.h"
#include "deck/Knob.h"
#include "deck/Lamp.h"
#include "deck/OrvoLookAndFeel.h"
#include "deck/ReelView.h"
#include "deck/TransportKey.h"
#include "deck/VUMeter.h"
#include "deck/WordmarkBadge.h"
#include "support/TestSupport.h"

namespace
{
    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                 juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPos, now, clicks, pos != downPos);
    }

    const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        const int d = juce::jmax (std::abs (actual.getRed() - expected.getRed()),
                                  std::abs (actual.getGreen() - expected.getGreen()),
                                  std::abs (actual.getBlue() - expected.getBlue()),
                                  std::abs (actual.getAlpha() - expected.getAlpha()));
        if (d <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected "
                                             << expected.toDisplayString (true);
    }

    struct LookAndFeelFixture : ::testing::Test
    {
        OrvoLookAndFeel laf;
        void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&laf); }
        void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    };

    juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    // Leaves an image among the test artefacts for a person to look at.
    void savePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = vzdtest::artifactDir().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

//==============================================================================
using DeckWidgets = LookAndFeelFixture;

TEST_F (DeckWidgets, FaderUnityAndDoubleClick)
{
    Fader f;
    f.setBounds (0, 0, 40, 200);
    EXPECT_DOUBLE_EQ (f.getValue(), 0.8);
    EXPECT_DOUBLE_EQ (f.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (f.getMaximum(), 1.0);
    EXPECT_EQ (f.getInterval(), 0.0);
    EXPECT_FALSE (f.getWantsKeyboardFocus());
    EXPECT_FALSE (f.getMouseClickGrabsKeyboardFocus());

    f.setValue (0.123);
    EXPECT_DOUBLE_EQ (f.getValue(), 0.123);   // no interval: any value stays
    f.mouseDoubleClick (mouseEvent (f, { 20, 100 }, { 20, 100 }, leftButton, 2));
    EXPECT_DOUBLE_EQ (f.getValue(), 0.8);

    f.setValue (0.1);
    const auto altClick = leftButton.withFlags (juce::ModifierKeys::altModifier);
    f.mouseDown (mouseEvent (f, { 20, 30 }, { 20, 30 }, altClick));
    f.mouseUp (mouseEvent (f, { 20, 30 }, { 20, 30 }, altClick));
    EXPECT_DOUBLE_EQ (f.getValue(), 0.8);
}

TEST_F (DeckWidgets, KnobLayoutAndDrag)
{
    Knob k ("PAN");
    k.setBounds (0, 0, 60, 74);
    EXPECT_EQ (k.slider.getBounds(), juce::Rectangle<int> (0, 0, 60, 60));
    EXPECT_FALSE (k.slider.getWantsKeyboardFocus());
    const auto rp = k.slider.getRotaryParameters();
    EXPECT_FLOAT_EQ (rp.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rp.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rp.stopAtEnd);

    Knob bare ("");
    bare.setBounds (0, 0, 80, 50);
    EXPECT_EQ (bare.slider.getBounds(), juce::Rectangle<int> (15, 0, 50, 50));
    bare.setText ("LABEL");   // no new layout until the next resize
    EXPECT_EQ (bare.slider.getBounds(), juce::Rectangle<int> (15, 0, 50, 50));
    EXPECT_EQ (bare.label, "LABEL");

    // 160 pixels of drag cover the whole range (up or right raises the value).
    k.slider.setRange (0.0, 1.0);
    k.slider.setValue (0.0);
    auto& s = k.slider;
    const juce::Point<float> start (30, 30);
    s.mouseDown (mouseEvent (s, start, start, leftButton));
    s.mouseDrag (mouseEvent (s, start.translated (0, -80), start, leftButton));
    EXPECT_NEAR (s.getValue(), 0.5, 1e-6);
    s.mouseDrag (mouseEvent (s, start.translated (40, -80), start, leftButton));
    EXPECT_NEAR (s.getValue(), 0.75, 1e-6);
    s.mouseDrag (mouseEvent (s, start.translated (0, -400), start, leftButton));
    EXPECT_NEAR (s.getValue(), 1.0, 1e-6);
    s.mouseUp (mouseEvent (s, start.translated (0, -400), start, leftButton));
}

TEST_F (DeckWidgets, ChipTogglingAndOnColour)
{
    Chip toggling ("BOUNCE", DeckPalette::green, true);
    Chip momentary ("SAVE", DeckPalette::accent, false);
    int clicks = 0;
    momentary.onClick = [&] { ++clicks; };
    EXPECT_FALSE (toggling.getWantsKeyboardFocus());
    EXPECT_FALSE (toggling.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (toggling.getProperties()["onColour"].toString(), "ff2fad44");
    EXPECT_EQ (onColourOf (toggling), DeckPalette::green);

    toggling.triggerClick();
    momentary.triggerClick();
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return clicks == 1; }, 5000));
    vzdtest::runMessageLoopUntil ([&] { return toggling.getToggleState(); }, 5000);
    EXPECT_TRUE (toggling.getToggleState());
    EXPECT_FALSE (momentary.getToggleState());
    toggling.triggerClick();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! toggling.getToggleState(); }, 5000));
}

//==============================================================================
namespace
{
    // Every widget in one component, laid out in rows on the dark body colour.
    struct Gallery : juce::Component
    {
        Chip chipOff { "OFF", DeckPalette::accent, true };
        juce::TextButton plainOn { "PLAIN ON" };
        Chip chipGreen { "PLAY", DeckPalette::green, true };
        Chip chipDisabled { "DISABLED", DeckPalette::accent, true };
        juce::TextButton ownColour { juce::String (juce::CharPointer_UTF8 ("CAF\xc3\x83\xc2\x89")) }; // mis-decoded text, repaired
        juce::ToggleButton toggleOn { "DIRECT" }, toggleOff { "PDC" }, toggleTiny { "" };
        Knob knobPan { "PAN" }, knobBare { "" }, knobDisabled { "OFF" };
        Fader fader, faderNarrow;
        VUMeter vuFull, vuCompact, vuLow;
        Lamp lampGreen, lampOff, lampTiny, lampRed;
        DarkKey darkOutlined { "SETUP", DeckPalette::text, monoFont (11.0f, true), 5.0f, true };
        DarkKey darkPlain { "ARM", DeckPalette::red, monoFont (11.0f, true), 5.0f, false };
        juce::OwnedArray<TransportKey> keys;
        ReelView reelIdle, reelRec;
        WordmarkBadge badge;

        Gallery()
        {
            setSize (960, 900);
            auto add = [this] (juce::Component& c, int x, int y, int w, int h) { c.setBounds (x, y, w, h); addAndMakeVisible (c); };

            add (chipOff, 10, 10, 90, 28);
            add (plainOn, 110, 10, 90, 28);
            plainOn.setToggleState (true, juce::dontSendNotification);
            add (chipGreen, 210, 10, 90, 28);
            chipGreen.setToggleState (true, juce::dontSendNotification);
            add (chipDisabled, 310, 10, 90, 28);
            chipDisabled.setEnabled (false);
            add (ownColour, 410, 10, 90, 28);
            ownColour.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a4a6a));
            add (toggleOn, 520, 10, 160, 24);
            toggleOn.setToggleState (true, juce::dontSendNotification);
            add (toggleOff, 700, 10, 160, 24);
            add (toggleTiny, 880, 10, 60, 10);

            add (knobPan, 10, 60, 60, 74);
            knobPan.slider.setRange (-1.0, 1.0);
            knobPan.slider.setValue (0.0);
            add (knobBare, 80, 60, 60, 60);
            knobBare.slider.setRange (0.0, 1.0);
            knobBare.slider.setValue (1.0);
            add (knobDisabled, 150, 60, 60, 74);
            knobDisabled.setEnabled (false);

            add (fader, 230, 60, 48, 150);
            add (faderNarrow, 290, 60, 30, 150);
            faderNarrow.setValue (0.3);

            add (vuFull, 340, 60, 160, 90);
            vuFull.needle = 0.77f;
            add (vuCompact, 520, 60, 90, 60);
            vuCompact.compact = true;
            vuCompact.label = "IN";
            vuCompact.needle = 0.43f;
            add (vuLow, 630, 60, 100, 40);
            vuLow.needle = -0.06f;

            add (lampGreen, 750, 60, 26, 26);
            lampGreen.colour = DeckPalette::green;
            lampGreen.on = true;
            add (lampOff, 790, 60, 26, 26);
            add (lampTiny, 830, 60, 3, 3);
            lampTiny.on = true;
            lampTiny.colour = DeckPalette::red;
            add (lampRed, 850, 60, 26, 26);
            lampRed.colour = DeckPalette::red;
            lampRed.on = true;

            add (darkOutlined, 750, 100, 90, 30);
            add (darkPlain, 850, 100, 90, 30);

            const juce::juce_wchar glyphs[] = { 0x25cf, 0x25b6, 0x23ea, 0x23e9, 0x25a0, '+', 0x21ea, 0x25a4, '?' };
            const char* labels[] = { "REC", "PLAY", "RW", "FF", "STOP", "NEW", "SHARE", "OPEN", "HELP" };
            for (int i = 0; i < 9; ++i)
            {
                auto* k = keys.add (new TransportKey (juce::String::charToString (glyphs[i]), labels[i],
                                                      i == 0 ? DeckPalette::red : DeckPalette::muted));
                add (*k, 10 + 80 * i, 220, 70, 86);
            }
            keys[0]->lit = true;
            auto* toggled = keys.add (new TransportKey (juce::String::charToString (0x25b6), "", DeckPalette::muted));
            toggled->setClickingTogglesState (true);
            toggled->setToggleState (true, juce::dontSendNotification);
            add (*toggled, 730, 220, 60, 60);
            auto* disabled = keys.add (new TransportKey (juce::String::charToString (0x25a0), "OFF", DeckPalette::muted));
            disabled->setEnabled (false);
            add (*disabled, 800, 220, 70, 86);

            add (reelIdle, 10, 340, 220, 220);
            add (reelRec, 240, 340, 220, 220);
            reelRec.setState (true, true);
            reelRec.angle = 0.7f;

            add (badge, 700, 470, 240, 60);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (DeckPalette::body);
            drawPanel (g, { 480.0f, 340.0f, 200.0f, 100.0f }, DeckPalette::paper, 10.0f, true);
            drawPanel (g, { 480.0f, 460.0f, 200.0f, 90.0f }, DeckPalette::outline, 8.0f, true);
            drawWoodPanel (g, { 700.0f, 340.0f, 240.0f, 120.0f }, 10.0f);
            drawCaption (g, "CAPTION " + juce::String (juce::CharPointer_UTF8 ("\xc3\x82\xc2\xb7")) + " TEXT",
                         { 490, 350, 180, 14 }, DeckPalette::ink, 10.0f, juce::Justification::centredLeft);
            g.setColour (DeckPalette::text);
            g.setFont (monoFont (16.0f, false));
            g.drawText ("00:12.3", 700, 540, 120, 24, juce::Justification::centredLeft);
            g.setFont (monoFont (16.0f, true));
            g.drawText ("00:45.6", 820, 540, 120, 24, juce::Justification::centredLeft);
            g.setFont (displayFont (22.0f));
            g.drawText ("VAZI DODU", 490, 470, 180, 30, juce::Justification::centredLeft);
        }
    };

    void paintMenu (juce::LookAndFeel& lf, juce::Graphics& g, int w)
    {
        const int h = 4 * 24 + 30 + 8;
        lf.drawPopupMenuBackground (g, w, h);
        lf.drawPopupMenuSectionHeader (g, { 0, 4, w, 24 }, "INTERNAL");
        const char* items[] = { "ORVOSTRESSOR", "VARLO Q", "Caf\xc3\x83\xc2\xa9 EQ", "ZENDRA" };
        for (int i = 0; i < 4; ++i)
            lf.drawPopupMenuItem (g, { 0, 30 + 24 * i, w, 24 }, false, i != 3, i == 1, i == 0, false,
                                  juce::String (juce::CharPointer_UTF8 (items[i])), i == 0 ? "Ctrl+E" : "", nullptr, nullptr);
    }
}

TEST_F (DeckWidgets, Gallery)
{
    Gallery gallery;
    auto image = render (gallery);
    ASSERT_TRUE (image.isValid());
    savePng (image, "deck-gallery.png");
    auto px = [&] (int x, int y) { return image.getPixelAt (x, y); };

    // --- chips and text buttons ---------------------------------------------------------
    EXPECT_TRUE (near (px (14, 30), juce::Colour (0xff332c26)));                 // off: outline fill
    EXPECT_TRUE (near (px (114, 30), DeckPalette::accent));                        // on, plain button: accent
    EXPECT_TRUE (near (px (214, 30), DeckPalette::green));                         // on: its onColour
    EXPECT_TRUE (near (px (414, 30), juce::Colour (0xff2a4a6a)));                 // own buttonColourId
    // Disabled: fill at 0.45 alpha over the body.
    EXPECT_TRUE (near (px (314, 30), DeckPalette::body.overlaidWith (juce::Colour (0xff332c26).withAlpha (0.45f))));

    // --- toggle switches ------------------------------------------------------------------
    // 24 px: a 24 px track 44 px wide; its left end (x 1..) is orange when on, dark when off.
    const auto onTrack = px (520 + 6, 10 + 12), offTrack = px (700 + 40, 10 + 12);
    EXPECT_GT (onTrack.getRed(), 0xc0);
    EXPECT_LT (onTrack.getBlue(), 0x30);
    EXPECT_LT (offTrack.getRed(), 0x50);
    // The thumb sits at the right end when on and the left end when off.
    EXPECT_GT (px (520 + 33, 22).getGreen(), 0xb0);
    EXPECT_GT (px (700 + 12, 22).getGreen(), 0xb0);
    // A 10 px high toggle still draws a 12 px track (22 px wide).
    EXPECT_LT (px (880 + 20, 10 + 5).getBlue(), 0x50);
    EXPECT_TRUE (near (px (880 + 30, 15), DeckPalette::body));

    // --- knobs -----------------------------------------------------------------------------
    EXPECT_TRUE (near (px (10 + 30, 60 + 30), DeckPalette::accent));               // centre dot
    EXPECT_TRUE (near (px (150 + 30, 60 + 30), DeckPalette::body.overlaidWith (DeckPalette::accent.withAlpha (0.45f)), 4));
    // Knob at its maximum: the pointer runs toward the end angle (lower right, 135 degrees).
    const auto tip = pointOnArc (80 + 30.0f, 60 + 30.0f, 2.75f * juce::MathConstants<float>::pi, 0.8f * 29.0f * 0.7f);
    EXPECT_GT (px ((int) tip.x, (int) tip.y).getRed(), 0xc0);

    // --- faders ------------------------------------------------------------------------
    {
        // 48 px wide: gutter 14, centre x = 230 + 14 + 17 = 261; cap 32 px wide. JUCE insets the
        // track by the thumb radius (12): track y 72..198, length 126.
        const float top = 72.0f, len = 126.0f;
        const int capY = juce::roundToInt (top + len - 0.8f * len);          // value 0.8 = unity
        EXPECT_TRUE (near (px (261 + 10, capY), DeckPalette::accent));             // index line on the cap
        EXPECT_GT (px (232 + 4, (int) (top + len)).getRed(), DeckPalette::body.getRed() + 10);  // scale block at the bottom
        // Narrow fader: no scale gutter, centred slot; cap at 0.3.
        const int narrowCap = juce::roundToInt (top + len - 0.3f * len);
        EXPECT_TRUE (near (px (305, narrowCap), DeckPalette::accent));
        EXPECT_TRUE (near (px (292, (int) (top + len)), DeckPalette::body));      // no scale blocks
    }

    // --- VU meters -----------------------------------------------------------------------
    {
        // Full meter 160x90: face (1,1,158,88), pivot (80, 137.4), scale radius 110.
        const float fh = 88.0f, pxv = 340 + 80.0f, pyv = 60 + 1.55f * fh + 1.0f, r = 1.25f * fh;
        const auto red = pointOnArc (pxv, pyv, 0.55f, r);                          // red zone
        EXPECT_GT (px ((int) red.x, (int) red.y).getRed(), 0xc0);
        EXPECT_LT (px ((int) red.x, (int) red.y).getGreen(), 0x80);
        const auto needle = pointOnArc (pxv, pyv, vuNeedleAngle (0.77f), r - 20.0f);
        EXPECT_LT (px ((int) std::round (needle.x), (int) std::round (needle.y)).getRed(), 0x60);  // black needle
        EXPECT_TRUE (near (px (340 + 8, 60 + 70), DeckPalette::meterFace, 12));    // cream face low on the left
        // Compact meter with a label: the face is 60 - 13 - 2 = 45 high; the label strip below is body.
        EXPECT_TRUE (near (px (520 + 3, 60 + 50), DeckPalette::body));
        EXPECT_TRUE (near (px (520 + 45, 60 + 44), DeckPalette::meterFace, 12));
    }

    // --- lamps ------------------------------------------------------------------------------
    EXPECT_GT (px (750 + 16, 60 + 16).getGreen(), 0x90);                           // lit green disc
    EXPECT_LT (px (790 + 13, 60 + 16).getRed(), 0x50);                             // dark idle disc
    EXPECT_TRUE (near (px (831, 61), DeckPalette::body));                          // 3 px lamp draws nothing
    EXPECT_GT (px (850 + 16, 60 + 16).getRed(), 0xd0);

    // --- dark keys --------------------------------------------------------------------------
    EXPECT_TRUE (near (px (750 + 10, 100 + 1), juce::Colour (0xff35302a)));       // outline ring
    EXPECT_TRUE (near (px (850 + 10, 100 + 4), juce::Colour (0xff0f0d0b)));       // no outline

    // --- transport keys --------------------------------------------------------------------
    {
        // 70x86 with a label: s = 70, key square (1, 1, 68, 68), glyph size 24.5 at (35, 35).
        EXPECT_TRUE (near (px (10 + 35, 220 + 35), DeckPalette::accent));           // lit REC: accent glyph
        EXPECT_TRUE (near (px (90 + 33, 220 + 35), DeckPalette::muted));            // PLAY glyph in its colour
        EXPECT_GT (px (90 + 6, 220 + 35).getRed(), 0xd0);                          // light key face
        EXPECT_TRUE (near (px (90 + 35, 220 + 80), DeckPalette::body, 90));        // caption strip below the key
        EXPECT_TRUE (near (px (730 + 31, 220 + 29), DeckPalette::accent));          // toggled on = lit
        EXPECT_TRUE (near (px (330 + 35, 220 + 35), DeckPalette::muted));           // STOP square
    }

    // --- reels ------------------------------------------------------------------------------
    EXPECT_TRUE (near (px (10 + 110, 340 + 107), DeckPalette::accent));            // centre dot (y - 0.015 h)
    EXPECT_TRUE (near (px (240 + 110, 340 + 107), DeckPalette::accent));
    {
        // The recording hub ring is dark orange; the idle one grey. Hub radius 0.16 R = 16.
        const auto idleRing = px (10 + 110 + 16, 340 + 107);
        const auto recRing = px (240 + 110 + 16, 340 + 107);
        EXPECT_TRUE (near (idleRing, juce::Colour (0xff616369), 25));
        EXPECT_GT (recRing.getRed(), recRing.getBlue() + 100);
    }

    // --- panels -----------------------------------------------------------------------------
    EXPECT_TRUE (near (px (580, 420), DeckPalette::paper));
    EXPECT_TRUE (near (px (580, 530), DeckPalette::outline));
    EXPECT_FALSE (near (px (820, 400), DeckPalette::wood, 1));                     // textured, not flat
    EXPECT_LT (px (478, 445).getRed(), DeckPalette::body.getRed());               // shadow under the panel

    // --- name plate: right-aligned at full height --------------------------------------------
    {
        const auto area = WordmarkBadge::plateArea (nameplateImage(), 240, 60);
        EXPECT_FLOAT_EQ (area.getRight(), 240.0f);
        if (area.getWidth() < 240.0f)
        {
            EXPECT_FLOAT_EQ (area.getHeight(), 60.0f);
        }
        const auto narrow = WordmarkBadge::plateArea (nameplateImage(), 30, 60);
        EXPECT_FLOAT_EQ (narrow.getWidth(), 30.0f);
        EXPECT_FLOAT_EQ (narrow.getCentreY(), 30.0f);
        EXPECT_TRUE (WordmarkBadge::plateArea (nameplateImage(), 20, 60).isEmpty());
    }

    // --- pop-up menu, tooltip, alert window ------------------------------------------------
    juce::Image sheet (juce::Image::ARGB, 960, 1300, true, juce::SoftwareImageType());
    {
        juce::Graphics g (sheet);
        g.fillAll (DeckPalette::body);
    }
    {
        juce::Graphics g (sheet);
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (10, 920);
            paintMenu (laf, g, 240);
        }
        const auto menuBorder = sheet.getPixelAt (10, 1000);
        EXPECT_TRUE (near (menuBorder, juce::Colour (0xff3e3a36)));
        EXPECT_TRUE (near (sheet.getPixelAt (10 + 230, 920 + 28), juce::Colour (0xff26221e)));
        EXPECT_TRUE (near (sheet.getPixelAt (10 + 230, 920 + 30 + 24 + 12), DeckPalette::accent));   // highlighted row

        const juce::String tip = "Arm the track, then press REC or R to record onto the tape from the start of the counter.";
        const auto tipBounds = laf.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 960, 1300 });
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (280, 920);
            laf.drawTooltip (g, tip, tipBounds.getWidth(), tipBounds.getHeight());
        }
        EXPECT_LE (tipBounds.getWidth(), 420);    // wraps into balanced lines
        EXPECT_GT (tipBounds.getHeight(), 30);
        EXPECT_TRUE (near (sheet.getPixelAt (280 + 3, 920 + tipBounds.getHeight() / 2), DeckPalette::ink));

        EXPECT_EQ (laf.getAlertWindowTitleFont().getTypefaceName(), "Righteous");
    }

    savePng (sheet.getClippedImage ({ 0, 900, 960, 160 }), "deck-gallery-menus.png");
}

// The alert box the program shows for a failure, opened on the screen the way the program opens
// it (modal, on the desktop) and drawn by the look-and-feel.
TEST_F (DeckWidgets, AlertBox)
{
    std::unique_ptr<juce::AlertWindow> alert (laf.createAlertWindow (
        "SAVE failed", "Could not write take 3 of track 2: the disk is full.", "OK", {}, {},
        juce::MessageBoxIconType::WarningIcon, 1, nullptr));
    ASSERT_NE (alert, nullptr);
    alert->enterModalState (true, nullptr, false);
    EXPECT_TRUE (alert->isOnDesktop());
    EXPECT_EQ (&alert->getLookAndFeel(), &laf);

    auto image = render (*alert);
    alert->exitModalState (0);
    ASSERT_TRUE (image.isValid());
    savePng (image, "deck-gallery-alert.png");

    const int w = image.getWidth(), h = image.getHeight();
    auto px = [&] (int x, int y) { return image.getPixelAt (x, y); };
    EXPECT_TRUE (near (px (w / 2, 0), DeckPalette::outline));                        // 2 px outline
    EXPECT_TRUE (near (px (0, h / 2), DeckPalette::outline));
    EXPECT_TRUE (near (px (w - 4, h / 2), DeckPalette::body));                       // dark body
    EXPECT_TRUE (near (px (w / 2, h - 4), DeckPalette::body));

    // Title and message are drawn in the menu-text cream: the brightest text pixel reaches it.
    juce::Colour brightest;
    for (int y = 20; y < h / 2; ++y)
        for (int x = 90; x < w - 10; ++x)
            if (px (x, y).getBrightness() > brightest.getBrightness())
                brightest = px (x, y);
    EXPECT_TRUE (near (brightest, DeckPalette::cream, 8));

    // The warning sign is JUCE's translucent orange triangle over the body, whole inside the
    // box in the column left of the text (not cut by the box's top and left edges).
    const auto sign = DeckPalette::body.overlaidWith (juce::Colour (0x66ff2a00));
    juce::Rectangle<int> signArea;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (near (px (x, y), sign, 4))
                signArea = signArea.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                              : signArea.getUnion ({ x, y, 1, 1 });
    EXPECT_GE (signArea.getWidth(), 40) << signArea.toString();
    EXPECT_GE (signArea.getHeight(), 40) << signArea.toString();
    EXPECT_GE (signArea.getX(), 8) << signArea.toString();
    EXPECT_GE (signArea.getY(), 8) << signArea.toString();
    EXPECT_LE (signArea.getRight(), 80) << signArea.toString();

    // The OK button is one of the look-and-feel's flat buttons in the outline colour.
    juce::Button* ok = nullptr;
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            ok = b;
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getButtonText(), "OK");
    const auto okArea = ok->getBounds();
    EXPECT_TRUE (near (px (okArea.getX() + 4, okArea.getBottom() - 4), DeckPalette::outline));
}

// A failure message naming a folder: the box shows paths under the home folder with "~" and
// breaks none of the message's lines itself (JUCE's box narrows its layout looking for two even
// last lines, and would cut a path in two there); long lines are wrapped at spaces or after a
// "/". The look-and-feel is asked to draw the real box; a spy on it reads the laid-out lines.
TEST_F (DeckWidgets, AlertMessagesKeepPathsWhole)
{
    struct Spy : OrvoLookAndFeel
    {
        juce::StringArray lines;
        juce::String shown;
        void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& area,
                           juce::TextLayout& layout) override
        {
            const auto all = alert.getName() + "\n\n" + shown;
            lines.clear();
            for (int i = 0; i < layout.getNumLines(); ++i)
            {
                const auto range = layout.getLine (i).stringRange;
                lines.add (all.substring (range.getStart(), range.getEnd()).trim());
            }
            OrvoLookAndFeel::drawAlertBox (g, alert, area, layout);
        }
    } spy;
    juce::LookAndFeel::setDefaultLookAndFeel (&spy);

    const juce::String home = "/home/musician";
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const juce::String messages[] = {
        "Couldn't write track1_raw.wav" + dash + "check disk space and permissions for\n" + home + "/Music/VAZI DODU/NEW RIRI",
        "Couldn't create the project folder:\n/media/musician/USB STICK/recordings/VAZI DODU/THE LONGEST NAME A SONG EVER HAD (2)",
        "Couldn't write mix.wav" + dash + "check disk space and permissions for\n" + home + "/Music/VAZI DODU/MY SONG",
        "Saved \"MY SONG\" to " + home + "/Music/VAZI DODU/MY SONG\nbut the stem split failed:\n\nCancelled",
    };
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    int index = 0;
    for (auto& message : messages)
    {
        spy.shown = alertMessageText (message, "SAVE failed", spy.getAlertWindowMessageFont(),
                                      display->userArea.getWidth(), home);
        std::unique_ptr<juce::AlertWindow> alert (spy.createAlertWindow ("SAVE failed", spy.shown, "OK", {}, {},
                                                                          juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        const auto image = render (*alert);
        if (index == 0)
        {
            EXPECT_TRUE (spy.shown.endsWith ("\n~/Music/VAZI DODU/NEW RIRI")) << spy.shown;
            savePng (image, "deck-gallery-alert-path.png");
        }
        const auto own = juce::StringArray::fromLines (spy.shown);
        ASSERT_GT (spy.lines.size(), 2) << message;
        for (int i = 2; i < spy.lines.size(); ++i)   // after the title and the empty line
            EXPECT_TRUE (own.contains (spy.lines[i])) << "the box broke a line of its own: \"" << spy.lines[i]
                                                      << "\"\nin\n" << spy.lines.joinIntoString ("\n");
        for (auto& line : own)
            EXPECT_FALSE (line.endsWith ("VAZI") || line.startsWith ("DODU")) << spy.shown;
        ++index;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
}

// The meter at a track strip's size (96 x 66, full face, no label), drawn four times enlarged
// for a person to look at. At this size the face is 94 x 64: the scale arc's ends reach past the
// face's sides (the -20 and +3 ticks are clipped), and the "20" and "+3" number boxes are held
// inside the face, on the arc.
TEST_F (DeckWidgets, StripSizeMeterPicture)
{
    VUMeter meter;
    meter.setBounds (0, 0, 96, 66);
    meter.setLevel (0.5f);
    for (int i = 0; i < 60; ++i)
        meter.stepNeedle();
    juce::Image image (juce::Image::ARGB, 96 * 4, 66 * 4, true);
    {
        juce::Graphics g (image);
        g.fillAll (DeckPalette::well);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        meter.paintEntireComponent (g, false);
    }
    savePng (image, "deck-gallery-vu-strip.png");
    EXPECT_TRUE (near (image.getPixelAt (4 * 48, 4 * 50), DeckPalette::meterFace, 24));
}

//==============================================================================
TEST_F (DeckWidgets, ButtonStatesThroughTheLookAndFeel)
{
    Chip chip ("X", juce::Colour (0xff2fad44), true);
    chip.setBounds (0, 0, 40, 20);

    auto paintState = [&] (bool on, bool highlighted, bool down)
    {
        chip.setToggleState (on, juce::dontSendNotification);
        juce::Image img (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (img);
        laf.drawButtonBackground (g, chip, {}, highlighted, down);
        return img.getPixelAt (20, 15);
    };
    EXPECT_TRUE (near (paintState (true, false, false), juce::Colour (0xff2fad44)));
    EXPECT_TRUE (near (paintState (true, false, true), juce::Colour (0xff2fad44).darker (0.25f)));
    EXPECT_TRUE (near (paintState (false, true, false), juce::Colour (0xff332c26).brighter (0.1f)));
    EXPECT_TRUE (near (paintState (false, false, false), juce::Colour (0xff332c26)));

    chip.getProperties().remove ("onColour");
    EXPECT_TRUE (near (paintState (true, false, false), DeckPalette::accent));

    // Text fonts: 0.44 x height, clamped to 10..12.5.
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (chip, 20).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (chip, 25).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (chip, 40).getHeight(), 12.5f);

    // A rotary slider smaller than 8 px draws nothing.
    juce::Slider tiny;
    juce::Image img (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (img);
        laf.drawRotarySlider (g, 0, 0, 7, 7, 0.5f, 0.0f, 1.0f, tiny);
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ (img.getPixelAt (x, y).getAlpha(), 0);

    // A few of the colour table entries.
    EXPECT_EQ (laf.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff1e1813));
    EXPECT_EQ (laf.findColour (juce::TextEditor::highlightColourId), juce::Colour (0x59fb6400));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff26221e));
    EXPECT_EQ (laf.findColour (juce::Label::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (laf.findColour (juce::TooltipWindow::outlineColourId), juce::Colour (0xff3e3a36));
}
