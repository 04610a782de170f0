// The rack kit's widgets on the private display: the editor base's sizing and scaling, the
// knob, keys, choice row, caption and lamps driven by synthetic mouse events against real
// parameters, the look-and-feel's drawings, the settled knob's repaints, and a gallery of every
// widget on one rack panel at scale 1 and 1.5, on the default and a light palette.
#include <gtest/gtest.h>

#include "units/rack/kit/LedRow.h"
#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/VuMeter.h"
#include "units/rack/kit/VxCaption.h"
#include "units/rack/kit/VxChoiceRow.h"
#include "units/rack/kit/VxEditorBase.h"
#include "units/rack/kit/VxKnob.h"
#include "units/rack/kit/VxLamp.h"
#include "units/rack/kit/VxLampButton.h"
#include "units/rack/kit/VxToggle.h"

#include "KitTestSupport.h"

using namespace vxui;
using kittest::click;
using kittest::near;
using kittest::utf8;

namespace
{
    // Editor for the base-class tests: it counts refresh calls and, unless told otherwise, gives
    // itself a 720 × 320 design size.
    struct CountingEditor : VxEditorBase
    {
        explicit CountingEditor (juce::AudioProcessor& p, bool sized = true)
            : VxEditorBase (p, "Test Unit", "Kit check", RackPalette())
        {
            if (sized)
                setDesignSize (720, 320);
        }
        void refresh() override { ++refreshes; }
        int refreshes = 0;
    };

    // A second, light palette for the gallery; the gallery's checks read its fields rather than
    // these constants.
    RackPalette lightPalette()
    {
        return RackPalette (juce::Colour (0xffd3c9b6), juce::Colour (0xffc2b79f), juce::Colour (0xff8f8676),
                            juce::Colour (0xff2a2622), sectionShadeFaint, juce::Colour (0xff2a2622),
                            juce::Colour (0xff5b544a), juce::Colour (0xff1d1a16), juce::Colour (0xffe0452f),
                            0.04f, true, true);
    }
}

//==============================================================================
TEST (RackEditorBase, DesignSizeLimitsAndScaling)
{
    kittest::KitProcessor unit;
    struct Case { int w, h, maxW, maxH; double aspect; };
    // The maximum is 1.5 × the design size, rounded to nearest: 451 gives 676.5 and so 677, 301
    // gives 451.5 and so 452; the aspect is width / height, 720 / 320 = 2.25.
    const Case cases[] = { { 720, 320, 1080, 480, 2.25 }, { 1040, 440, 1560, 660, 1040.0 / 440.0 }, { 451, 301, 677, 452, 451.0 / 301.0 } };
    for (const auto& c : cases)
    {
        // Built without a design size, so setDesignSize is the call that sizes it.
        CountingEditor editor (unit, false);
        editor.setDesignSize (c.w, c.h);
        EXPECT_EQ (editor.getBounds().getWidth(), c.w);
        EXPECT_EQ (editor.getHeight(), c.h);
        EXPECT_TRUE (editor.isResizable());
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), c.w);
        EXPECT_EQ (constrainer->getMinimumHeight(), c.h);
        EXPECT_EQ (constrainer->getMaximumWidth(), c.maxW);
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maxH);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), c.aspect);
    }

    CountingEditor editor (unit);
    EXPECT_FLOAT_EQ (editor.getScale(), 1.0f);
    EXPECT_FLOAT_EQ (editor.getMinScale(), 1.0f);
    struct Scale { int w, h; float scale; };
    // These sizes match the smaller of width / 720 and height / 320, held within 1..1.5: 900 × 400
    // gives 1.25, 600 × 267 stays at 1, and 2000 × 600 gives 1.875 by height, capped at 1.5.
    const Scale scales[] = { { 1080, 480, 1.5f }, { 900, 400, 1.25f }, { 600, 267, 1.0f }, { 2000, 600, 1.5f }, { 720, 320, 1.0f } };
    for (const auto& s : scales)
    {
        editor.setSize (s.w, s.h);
        EXPECT_FLOAT_EQ (editor.getScale(), s.scale) << s.w;
        // The panel keeps the design size: widgets never see the real size.
        EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (0, 0, 720, 320));
        // The panel is scaled by a transform rather than resized, so its children lay out only in
        // design coordinates.
        EXPECT_EQ (editor.panel.getTransform(), juce::AffineTransform::scale (s.scale));
    }

    // The editor's own look-and-feel, the panel as its visible child, opaque, refreshed every 33 ms.
    EXPECT_NE (dynamic_cast<VxLookAndFeel*> (&editor.getLookAndFeel()), nullptr);
    EXPECT_EQ (editor.panel.getParentComponent(), &editor);
    EXPECT_TRUE (editor.panel.isVisible());
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_EQ (&editor.panel.getLookAndFeel(), &editor.getLookAndFeel());
    // Waits for three timed refreshes; the long limit only bounds a run that fails.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return editor.refreshes >= 3; }, 30000));
}

TEST (RackEditorBase, WithoutDesignSizeThePanelStays)
{
    kittest::KitProcessor unit;
    CountingEditor editor (unit, false);
    // Without a design size the base neither moves nor scales the panel.
    editor.panel.setBounds (5, 6, 70, 80);
    editor.setSize (300, 200);
    EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (5, 6, 70, 80));
    EXPECT_FLOAT_EQ (editor.getScale(), 1.0f);
}

TEST (RackEditorBase, ExtraWidthShowsTheEditorFill)
{
    kittest::KitProcessor unit;
    CountingEditor editor (unit);
    editor.setSize (1300, 480);   // wider than 1.5 x the design
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    // Beyond the panel's 1080 px (480 / 320 = 1.5 × 720) the editor fill shows, the same colour as
    // the window background in the look-and-feel table below.
    EXPECT_EQ (image.getPixelAt (1200, 200), juce::Colour (0xff191613));
    EXPECT_NE (image.getPixelAt (1000, 200), juce::Colour (0xff191613));   // the panel, 1080 wide
}

//==============================================================================
TEST (RackKnob, SliderSettingsAndGeometry)
{
    kittest::KitProcessor unit;
    VxKnob knob (unit.param ("drive"), "Drive", 0, "");
    auto& s = knob.getSlider();
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rp = s.getRotaryParameters();
    EXPECT_FLOAT_EQ (rp.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rp.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rp.stopAtEnd);
    EXPECT_EQ (s.getMouseDragSensitivity(), 200);
    EXPECT_FALSE (s.getVelocityBasedMode());
    EXPECT_TRUE (s.isScrollWheelEnabled());
    EXPECT_FALSE (s.getWantsKeyboardFocus());
    EXPECT_FALSE (s.getMouseClickGrabsKeyboardFocus());
    EXPECT_FALSE (s.isOpaque());
    EXPECT_EQ (s.getTitle(), "Drive");
    EXPECT_EQ (s.getParentComponent(), &knob);
    EXPECT_FLOAT_EQ (knob.getDisplayValue(), 0.3f);
    EXPECT_FLOAT_EQ (knob.getTargetValue(), 0.3f);
    EXPECT_EQ (knob.accentColour, juce::Colour (0xff9c9ea2));

    // Diameter 60: s = 7.8, R = 37.2 + 13.65; 114 x 119; slider 67 px square on the dial centre.
    EXPECT_EQ (knob.getDiameter(), 60);
    EXPECT_FLOAT_EQ (knob.getDialRadius(), 50.85f);
    EXPECT_EQ (knob.getWidth(), 114);
    EXPECT_EQ (knob.getHeight(), 119);
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (24, 33, 67, 67));

    // Diameters are held at 24 or more; 24 and 25 pass through unchanged.
    knob.setDiameter (10);
    EXPECT_EQ (knob.getDiameter(), 24);
    knob.setDiameter (24);
    EXPECT_EQ (knob.getDiameter(), 24);
    knob.setDiameter (25);
    EXPECT_EQ (knob.getDiameter(), 25);

    knob.showScale = false;
    knob.setDiameter (50);
    EXPECT_FLOAT_EQ (knob.getDialRadius(), 33.0f);   // 0.62 x 50 + 2

    // placeCentred: diameter, then the knob's centre on the rectangle's (integer halves).
    knob.showScale = true;
    knob.placeCentred ({ 52, 76, 147, 179 }, 78);
    EXPECT_EQ (knob.getDiameter(), 78);
    // The rectangle's centre is taken in integer halves, 147 / 2 = 73 and 179 / 2 = 89, and the
    // knob's own half size is subtracted the same way.
    EXPECT_EQ (knob.getX(), 52 + 73 - knob.getWidth() / 2);
    EXPECT_EQ (knob.getY(), 76 + 89 - knob.getHeight() / 2);

    // The tooltip is handed on to the slider, which is what the mouse hovers.
    knob.setTooltip ("Drive the input stage");
    EXPECT_EQ (s.getTooltip(), "Drive the input stage");
}

TEST (RackKnob, ScaleLabelsFollowDiameterAndParameter)
{
    kittest::KitProcessor unit;
    VxKnob gain (unit.param ("gain"), "Gain", 4, "");
    // Six labels at 0, 0.2, … 1 of the sweep, taken from the parameter's text: -24 + 48 × 0.2 =
    // -14.4 appears as -14.
    EXPECT_EQ (gain.getScaleLabels(), juce::StringArray ({ "-24", "-14", "-4.8", "+4.8", "+14", "+24" }));
    gain.setDiameter (41);
    // At 41 px the knob shows only three labels, and from 42 px all six.
    EXPECT_EQ (gain.getScaleLabels().size(), 3);
    gain.setDiameter (42);
    EXPECT_EQ (gain.getScaleLabels().size(), 6);

    VxKnob freq (unit.param ("freq"), "Freq", 0, "");
    freq.setDiameter (40);
    // freq's three labels sit at 0, 0.5 and 1, that is 1, 3 and 5 kHz in short form.
    EXPECT_EQ (freq.getScaleLabels(), juce::StringArray ({ "1k", "3k", "5k" }));
    VxKnob tone (unit.param ("tone"), "Tone", 1, "");
    // Word labels become three capitals: 'Dark' gives DAR and 'Bright side' gives BRI.
    EXPECT_EQ (tone.getScaleLabels()[0], "DAR");
    EXPECT_EQ (tone.getScaleLabels()[5], "BRI");

    // A scale count below 2 divides by nothing: one label for the middle of the sweep.
    gain.scaleCount = 1;
    EXPECT_EQ (gain.getScaleLabels(), juce::StringArray ({ "0" }));
    gain.scaleCount = 0;
    EXPECT_TRUE (gain.getScaleLabels().isEmpty());
    // Painting must still work with no labels; the image itself is not checked.
    kittest::paintImage (gain.getWidth(), gain.getHeight(), [&] (juce::Graphics& g) { gain.paint (g); });

    // Read-out: the parameter's text, with the suffix when it lacks it.
    EXPECT_EQ (gain.getValueText(), "0.0");
    VxKnob withSuffix (unit.param ("gain"), "Gain", 4, "dB");
    EXPECT_EQ (withSuffix.getValueText(), "0.0 dB");
    VxKnob percent (unit.param ("drive"), "Drive", 4, "%");
    // '30 %' already ends with the % suffix, so it is not added again.
    EXPECT_EQ (percent.getValueText(), "30 %");
    VxKnob upper (unit.param ("freq"), "Freq", 4, "KHZ");
    EXPECT_EQ (upper.getValueText(), "3.0 kHz");   // already there, ignoring case
}

TEST (RackKnob, DragDoubleClickAndHostChanges)
{
    kittest::KitProcessor unit;
    auto* drive = unit.param ("drive");
    kittest::GestureLog log (*drive);
    VxKnob knob (drive, "Drive", 0, "");
    auto& s = knob.getSlider();
    const juce::Point<float> start (30.0f, 30.0f);

    // 200 px of drag cover the whole range: 50 px up is +0.25.
    s.mouseDown (kittest::mouseEvent (s, start, start, kittest::leftButton));
    EXPECT_TRUE (knob.isDragging());
    s.mouseDrag (kittest::mouseEvent (s, start.translated (0, -50), start, kittest::leftButton));
    // 0.3 + 50 / 200 = 0.55; the target follows at once, the drawn pointer only later.
    EXPECT_NEAR (drive->getValue(), 0.55f, 1e-3f);
    EXPECT_NEAR (knob.getTargetValue(), 0.55f, 1e-3f);
    s.mouseUp (kittest::mouseEvent (s, start.translated (0, -50), start, juce::ModifierKeys()));
    EXPECT_FALSE (knob.isDragging());
    // Releasing lights the read-out for 24 ticks; a double-click gets 45.
    EXPECT_EQ (knob.getLightTicks(), 24);
    // One drag makes one gesture: a single begin and a single end reach the host.
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    // The pointer glides there, then the knob settles and its timer stops.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! knob.isAnimating(); }, 10000));
    // Settled means the drawn value has reached the target and the read-out light has run out.
    EXPECT_FLOAT_EQ (knob.getDisplayValue(), knob.getTargetValue());
    EXPECT_EQ (knob.getLightTicks(), 0);

    // A double-click goes back to the default and keeps the read-out up for 45 ticks.
    s.mouseDoubleClick (kittest::mouseEvent (s, start, start, kittest::leftButton, 2));
    // 0.3 is drive's default.
    EXPECT_NEAR (drive->getValue(), 0.3f, 1e-4f);
    EXPECT_EQ (knob.getLightTicks(), 45);
    EXPECT_TRUE (knob.isAnimating());

    // Host automation moves the knob through the attachment.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! knob.isAnimating(); }, 10000));
    // The change arrives through the attachment only once the message loop runs, hence the waits.
    unit.setNormalised ("drive", 0.9f);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return std::abs (knob.getTargetValue() - 0.9f) < 1e-4f; }, 30000));
    EXPECT_TRUE (knob.isAnimating());
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! knob.isAnimating(); }, 10000));
    EXPECT_FLOAT_EQ (knob.getDisplayValue(), 0.9f);

    // A disabled knob: a double-click changes nothing.
    unit.setNormalised ("drive", 0.8f);
    // Not asserted: it only sets the starting value for the disabled check.
    vzdtest::runMessageLoopUntil ([&] { return std::abs (knob.getTargetValue() - 0.8f) < 1e-4f; }, 30000);
    knob.setEnabled (false);
    s.mouseDoubleClick (kittest::mouseEvent (s, start, start, kittest::leftButton, 2));
    EXPECT_NEAR (drive->getValue(), 0.8f, 1e-4f);
}

TEST (RackKnob, HoverFadesAndTheSettledKnobCostsNothing)
{
    kittest::KitProcessor unit;
    VxKnob knob (unit.param ("drive"), "Drive", 2, "");
    int repaints = 0;
    // Counting starts before the hover, so the fade's frames are counted.
    kittest::countRepaints (knob, repaints);
    auto& s = knob.getSlider();

    s.mouseEnter (kittest::mouseEvent (s, { 5, 5 }, { 5, 5 }, juce::ModifierKeys()));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! knob.isAnimating(); }, 10000));
    EXPECT_FLOAT_EQ (knob.getHover(), 1.0f);
    EXPECT_GT (repaints, 5);                      // it faded in over several frames
    s.mouseExit (kittest::mouseEvent (s, { -5, 5 }, { -5, 5 }, juce::ModifierKeys()));
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! knob.isAnimating(); }, 10000));
    EXPECT_FLOAT_EQ (knob.getHover(), 0.0f);

    // Settled: nothing moves, nothing repaints, however long it waits.
    repaints = 0;
    // 300 rounds of the message loop must cause no repaint once the knob has settled.
    vzdtest::pumpMessages (300);
    EXPECT_EQ (repaints, 0);
    EXPECT_FALSE (knob.isAnimating());
}

TEST (RackKnob, DisabledKnobIsDrawnFaded)
{
    kittest::KitProcessor unit;
    VxKnob knob (unit.param ("drive"), "Drive", 2, "");
    knob.setAccentColour (juce::Colour (0xffc7342a));
    // Enabled, the dial centre is fully opaque; disabled, its alpha must land between 100 and 220
    // of 255.
    const auto centre = knob.getDialCentre().toInt();
    auto paint = [&] { return kittest::paintImage (knob.getWidth(), knob.getHeight(), [&] (juce::Graphics& g) { knob.paint (g); }); };
    const auto enabled = paint();
    knob.setEnabled (false);
    const auto disabled = paint();
    EXPECT_EQ (enabled.getPixelAt (centre.x, centre.y).getAlpha(), 255);
    const int faded = disabled.getPixelAt (centre.x, centre.y).getAlpha();
    EXPECT_GT (faded, 100);
    EXPECT_LT (faded, 220);
}

//==============================================================================
TEST (RackKeys, ToggleFollowsItsParameterAndClicksAsOneGesture)
{
    kittest::KitProcessor unit;
    VxToggle half (unit.param ("half"), "ON", "OFF");   // a float parameter: 0.5 is off
    EXPECT_FALSE (half.isOn());
    // 0.51 is just past the midpoint, so the toggle turns on once the host change arrives.
    unit.setNormalised ("half", 0.51f);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return half.isOn(); }, 30000));
    EXPECT_EQ (half.getTooltip(), "Switch the unit in or out of the signal path");
    EXPECT_EQ (half.lampColour, juce::Colour (0xfff4a63a));

    auto* in = unit.param ("in");
    kittest::GestureLog log (*in);
    VxToggle power (in, "IN", "OFF");
    // These bounds decide the releases below: x 60 lies past the width of 54, and y 26 just past
    // the last row, 25.
    power.setSize (54, 26);
    EXPECT_TRUE (power.isOn());

    // The click flips in from 1 to 0 within one gesture; the toggle's own lit state follows later
    // through the message loop.
    click (power, { 20, 10 });
    EXPECT_EQ (in->getValue(), 0.0f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return ! power.isOn(); }, 30000));
    click (power, { 1, 1 });
    EXPECT_EQ (in->getValue(), 1.0f);

    // Released outside: no click. The mouse leaving clears a pending press.
    click (power, { 20, 10 }, { 60, 10 });
    click (power, { 20, 10 }, { 20, 26 });
    EXPECT_EQ (in->getValue(), 1.0f);
    power.mouseDown (kittest::mouseEvent (power, { 20, 10 }, { 20, 10 }, kittest::leftButton));
    EXPECT_TRUE (power.isPressed());
    power.mouseExit (kittest::mouseEvent (power, { 70, 10 }, { 20, 10 }, kittest::leftButton));
    EXPECT_FALSE (power.isPressed());
    power.mouseUp (kittest::mouseEvent (power, { 20, 10 }, { 20, 10 }, juce::ModifierKeys()));
    EXPECT_EQ (in->getValue(), 1.0f);
    // Only the two completed clicks began gestures; none of the three cancelled presses began one.
    EXPECT_EQ (log.begins, 2);

    // Disabled (through its parent): nothing.
    juce::Component parent;
    parent.addAndMakeVisible (power);
    // isEnabled also reads the parent's state, so disabling the parent is enough.
    parent.setEnabled (false);
    click (power, { 20, 10 });
    EXPECT_EQ (in->getValue(), 1.0f);

    // The lit plate takes the toggle's lamp colour.
    parent.setEnabled (true);
    power.lampColour = juce::Colour (0xff2f6db5);
    const auto image = kittest::paintImage (54, 26, [&] (juce::Graphics& g) { power.paint (g); });
    // (8, 13) lies on the plate near the key's left edge.
    const auto plate = image.getPixelAt (8, 13);
    EXPECT_GT (plate.getBlue(), plate.getRed() + 60);
}

TEST (RackKeys, ChoiceRowLayoutHitsAndGestures)
{
    kittest::KitProcessor unit;
    auto* mode = unit.param ("mode");
    VxChoiceRow row (mode, { "AIR", "TUBE", "BOTH" }, juce::Colour (0xfff4a63a), 2);
    // Defaults: segments at most 52 px wide, with 6 px gaps.
    EXPECT_EQ (row.maxSegmentWidth, 52);
    EXPECT_EQ (row.segmentGap, 6);

    row.setSize (100, 24);
    ASSERT_EQ (row.getSegments().size(), 3);
    // At width 100: (100 - 2 × 6) / 3 = 29.3, so segments are 29 px, 99 px in all, with the spare
    // pixel on the left.
    EXPECT_EQ (row.getSegments()[0], juce::Rectangle<int> (1, 0, 29, 24));
    EXPECT_EQ (row.getSegments()[2], juce::Rectangle<int> (71, 0, 29, 24));

    row.setSize (400, 24);
    // At 400 the segments stop at 52: 3 × 52 + 2 × 6 = 168, centred at (400 - 168) / 2 = 116.
    EXPECT_EQ (row.getSegments()[0], juce::Rectangle<int> (116, 0, 52, 24));
    EXPECT_EQ (row.getSegments()[1], juce::Rectangle<int> (174, 0, 52, 24));
    EXPECT_EQ (row.getSegments()[2], juce::Rectangle<int> (232, 0, 52, 24));
    row.setSize (20, 24);                                   // never below 10 wide
    EXPECT_EQ (row.getSegments()[0].getWidth(), 10);
    row.setSize (400, 24);

    // Hits reach half a gap (3 px) beyond a segment.
    EXPECT_EQ (row.segmentAt ({ 170, 12 }), 0);
    EXPECT_EQ (row.segmentAt ({ 172, 12 }), 1);
    EXPECT_EQ (row.segmentAt ({ 112, 12 }), -1);

    kittest::GestureLog log (*mode);
    click (row, { 172, 12 });                               // the gap next to TUBE
    // convertFrom0to1 maps the normalised value back to choice index 1.
    EXPECT_EQ (juce::roundToInt (mode->convertFrom0to1 (mode->getValue())), 1);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return row.getSelected() == 1; }, 30000));
    // Pressed on BOTH and released over AIR: no change, and the press is cleared.
    click (row, { 240, 12 }, { 150, 12 });                  // released over another segment
    EXPECT_EQ (row.getSelected(), 1);
    EXPECT_EQ (row.getPressedIndex(), -1);
    // 240 lies inside segment 2, which spans 232..284.
    row.mouseMove (kittest::mouseEvent (row, { 240, 12 }, { 240, 12 }, juce::ModifierKeys()));
    EXPECT_EQ (row.getHoverIndex(), 2);
    row.mouseExit (kittest::mouseEvent (row, { 500, 12 }, { 500, 12 }, juce::ModifierKeys()));
    EXPECT_EQ (row.getHoverIndex(), -1);

    // The host moves it.
    mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
    // The row shows the host's index 2 only after the message loop delivers it.
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { return row.getSelected() == 2; }, 30000));

    // Disabled: no gesture.
    row.setEnabled (false);
    click (row, { 140, 12 });
    // Still the single gesture from the click at 172; neither the cancelled press nor the disabled
    // click began one.
    EXPECT_EQ (log.begins, 1);

    // A caller's own width and gap, then a new layout.
    VxChoiceRow two (mode, { "AIR", "TUBE + AIR" }, juce::Colour (0xfff4a63a), -1);
    two.maxSegmentWidth = 110;
    two.segmentGap = 8;
    // 2 × 110 + 8 = 228 fills the width exactly, so the segments start at 0 and 118.
    two.setSize (228, 24);
    EXPECT_EQ (two.getSegments()[0], juce::Rectangle<int> (0, 0, 110, 24));
    EXPECT_EQ (two.getSegments()[1], juce::Rectangle<int> (118, 0, 110, 24));
    two.setTooltip ("AIR or TUBE + AIR");
    EXPECT_EQ (two.getTooltip(), "AIR or TUBE + AIR");
}

TEST (RackKeys, LampButtonCaptionAndLamp)
{
    VxLampButton night ("NIGHT", juce::Colour (0xff5aa8e8));
    night.setSize (74, 26);
    int clicks = 0;
    night.onClick = [&] { ++clicks; };
    click (night, { 30, 10 });
    EXPECT_EQ (clicks, 1);
    // Released at x 80, outside the 74 px width: no click.
    click (night, { 30, 10 }, { 80, 10 });
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (night.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    int repaints = 0;
    kittest::countRepaints (night, repaints);
    // Setting the state the button already has costs no repaint; a real change repaints once.
    night.setLit (false);
    EXPECT_EQ (repaints, 0);
    night.setLit (true);
    EXPECT_EQ (repaints, 1);
    EXPECT_TRUE (night.lit);
    night.setEnabled (false);
    click (night, { 30, 10 });
    EXPECT_EQ (clicks, 1);

    VxLamp lamp;
    EXPECT_EQ (lamp.colour, juce::Colour (0xffe53935));
    EXPECT_FALSE (lamp.lit);
    lamp.setSize (16, 16);
    kittest::countRepaints (lamp, repaints);
    // The same colour and state as the defaults: no repaint. A new colour, then a new lit state,
    // repaint once each.
    lamp.setLamp (juce::Colour (0xffe53935), false);
    EXPECT_EQ (repaints, 0);
    lamp.setLamp (juce::Colour (0xff9eb8f2), false);
    lamp.setLamp (juce::Colour (0xff9eb8f2), true);
    EXPECT_EQ (repaints, 2);
    const auto litImage = kittest::paintImage (16, 16, [&] (juce::Graphics& g) { lamp.paint (g); });
    // (7, 9) lies inside the lit lamp, which shows its blue strongly.
    EXPECT_GT (litImage.getPixelAt (7, 9).getBlue(), 0xb0);
    lamp.setSize (4, 30);                                    // smaller than 5 px: nothing
    EXPECT_TRUE (kittest::allTransparent (kittest::paintImage (4, 30, [&] (juce::Graphics& g) { lamp.paint (g); })));

    // Captions: the kit's default colour means the palette's; any other stays.
    RackPalette inset;
    inset.insetSections = true;
    inset.extraColour = juce::Colour (0xff30a0f0);
    RackPanel panel ("P", "", RackPalette());
    // paletteColourArgb marks a caption that takes its colour from the palette of the panel it
    // sits in.
    VxCaption byPalette ("AUDITION ONLY", juce::Colour (VxCaption::paletteColourArgb), 7.5f, 0.3f);
    VxCaption own ("OWN", juce::Colour (0xff123456), 7.5f, 0.3f);
    EXPECT_EQ (byPalette.resolvedColour(), defaultRackPalette().eyebrow);   // no panel: the default palette
    panel.addAndMakeVisible (byPalette);
    panel.addAndMakeVisible (own);
    // With inset sections the caption takes the palette's extraColour at alpha 0xcc.
    panel.setPalette (inset);
    EXPECT_EQ (byPalette.resolvedColour(), juce::Colour (0xcc30a0f0));
    EXPECT_EQ (own.resolvedColour(), juce::Colour (0xff123456));
    bool self = true, children = true;
    // Captions take no clicks for themselves or their children, so clicks fall through to what
    // lies below.
    own.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    kittest::countRepaints (own, repaints);
    // Setting the same text again costs no repaint.
    own.setText ("OWN");
    EXPECT_EQ (repaints, 0);
    own.setText ("MONO");
    EXPECT_EQ (repaints, 1);
}

//==============================================================================
TEST (RackLookAndFeel, ButtonsLabelsAndColours)
{
    VxLookAndFeel laf;
    juce::TextButton button ("IN");
    button.setBounds (0, 0, 60, 24);
    button.setToggleState (true, juce::dontSendNotification);
    // The plate of a 60 × 24 button, painted into an image 2 px taller.
    auto plate = [&] { return kittest::paintImage (60, 26, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, juce::Colours::green, false, false); }); };

    // Toggled on, the plate's centre takes the default orange.
    const auto orange = plate().getPixelAt (30, 12);
    EXPECT_GT (orange.getRed(), 0xd0);
    EXPECT_LT (orange.getBlue(), 0x40);
    // The onColour property, a hex ARGB string, replaces the lit colour for this one button.
    button.getProperties().set ("onColour", "ff2f6db5");
    const auto blue = plate().getPixelAt (30, 12);
    EXPECT_GT (blue.getBlue(), blue.getRed() + 80);

    // Disabled: the plate at 0.45 of its alphas (over its own faint shadow).
    button.setEnabled (false);
    const auto faded = plate().getPixelAt (30, 12);
    EXPECT_GE (faded.getAlpha(), 112);
    EXPECT_LE (faded.getAlpha(), 140);
    // The same alpha range lit or unlit, so the fade applies to both plates.
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_GE (plate().getPixelAt (30, 12).getAlpha(), 112);
    EXPECT_LE (plate().getPixelAt (30, 12).getAlpha(), 140);
    // ... and its text at half alpha.
    auto strongestText = [&]
    {
        const auto image = kittest::paintImage (60, 26, [&] (juce::Graphics& g) { laf.drawButtonText (g, button, false, false); });
        // The strongest alpha anywhere in the image stands for the text's alpha, wherever the
        // glyphs fall.
        int strongest = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 60; ++x)
                strongest = juce::jmax (strongest, (int) image.getPixelAt (x, y).getAlpha());
        return strongest;
    };
    const int dimText = strongestText();
    button.setEnabled (true);
    // Disabled text must sit at half the enabled alpha, within 4.
    EXPECT_NEAR (dimText, strongestText() / 2, 4);

    // Heights of 9, 10.08 and 11 for buttons of 10, 24 and 40 px match 0.42 × the height, held
    // within 9..11.
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 10).getHeight(), 9.0f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 24).getHeight(), 10.08f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 40).getHeight(), 11.0f);
    EXPECT_EQ (laf.getTextButtonFont (button, 40).getTypefaceName(), "Space Mono");
    EXPECT_EQ (laf.getAlertWindowTitleFont().getTypefaceName(), "Righteous");
    EXPECT_FLOAT_EQ (laf.getAlertWindowTitleFont().getHeight(), 19.0f);

    // A label never shows an outline unless it is being edited (JUCE's own drawing then).
    juce::Label label ("l", "Label");
    label.setLookAndFeel (&laf);
    label.setBounds (0, 0, 80, 20);
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    label.setEditable (true);
    auto corner = [&] { return kittest::paintImage (80, 20, [&] (juce::Graphics& g) { laf.drawLabel (g, label); }).getPixelAt (0, 10); };
    // The outline colour is set, yet the left edge shows nothing while the label is not being
    // edited.
    EXPECT_EQ (corner().getAlpha(), 0);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_TRUE (near (corner(), juce::Colours::red));
    label.hideEditor (true);
    // Detaches the look-and-feel so the label keeps no pointer to it.
    label.setLookAndFeel (nullptr);

    struct Entry { int id; juce::uint32 colour; };
    const Entry entries[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff191613 }, { juce::PopupMenu::highlightedBackgroundColourId, 0xfff56b0f },
        { juce::TooltipWindow::outlineColourId, 0x59f56b0f }, { juce::TextEditor::highlightColourId, 0x59f56b0f },
        { juce::Label::backgroundColourId, 0x00000000 }, { juce::Slider::rotarySliderOutlineColourId, 0xff706b63 },
        { juce::ComboBox::backgroundColourId, 0xff14110f }, { juce::AlertWindow::backgroundColourId, 0xff2a2622 },
        { juce::TextButton::buttonColourId, 0xff3a3a40 }, { juce::PopupMenu::headerTextColourId, 0xffb9b9bd },
    };
    for (const auto& e : entries)
        EXPECT_EQ (laf.findColour (e.id), juce::Colour (e.colour)) << juce::String::toHexString (e.id);
    EXPECT_EQ (laf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedFill), juce::Colour (0xfff56b0f));
}

TEST (RackLookAndFeel, TooltipsComboBoxesAndResizer)
{
    VxLookAndFeel laf;
    const auto broken = utf8 ("Caf\xc3\x83\xc2\xa9 EQ: warm the mids");
    const auto repaired = utf8 ("Caf\xc3\xa9 EQ: warm the mids");
    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    // The look-and-feel must size the broken form of the text exactly as the repaired one.
    EXPECT_EQ (laf.getTooltipBounds (broken, { 100, 100 }, screen), laf.getTooltipBounds (repaired, { 100, 100 }, screen));
    const auto painted = [&] (const juce::String& t)
    {
        // Both are painted at the repaired text's bounds, so any difference comes from the drawing
        // alone.
        const auto b = laf.getTooltipBounds (repaired, { 100, 100 }, screen);
        return kittest::paintImage (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { laf.drawTooltip (g, t, b.getWidth(), b.getHeight()); });
    };
    EXPECT_TRUE (kittest::sameImage (painted (broken), painted (repaired)));

    // Right of and below the mouse in the top-left quarter; left of and above it near the far corner.
    const auto topLeft = laf.getTooltipBounds ("Tip", { 100, 100 }, screen);
    // At (100, 100) the tip sits 24 px to the right of the mouse and 6 px below it.
    EXPECT_EQ (topLeft.getX(), 124);
    EXPECT_EQ (topLeft.getY(), 106);
    const auto bottomRight = laf.getTooltipBounds ("Tip", { 900, 700 }, screen);
    // Near the far corner it flips: the right edge lies 12 px left of the mouse, the bottom 6 px
    // above it.
    EXPECT_EQ (bottomRight.getRight(), 900 - 12);
    EXPECT_EQ (bottomRight.getBottom(), 700 - 6);
    // Even at the screen's last pixel the tip stays inside the screen.
    EXPECT_TRUE (screen.contains (laf.getTooltipBounds ("Tip", { 999, 799 }, screen)));
    // Long tips wrap in balanced lines no wider than 400.
    const auto wide = laf.getTooltipBounds (juce::String::repeatedString ("wordy ", 40), { 10, 10 }, screen);
    // Forty repeats of a word must wrap into more than one line, no wider than 414 px.
    EXPECT_LE (wide.getWidth(), 414);
    EXPECT_GT (wide.getHeight(), 30);

    // The corner resizer shows only under the mouse.
    auto resizer = [&] (bool over, bool dragging)
    {
        return kittest::paintImage (16, 16, [&] (juce::Graphics& g) { laf.drawCornerResizer (g, 16, 16, over, dragging); });
    };
    EXPECT_TRUE (kittest::allTransparent (resizer (false, false)));
    EXPECT_FALSE (kittest::allTransparent (resizer (true, false)));
    EXPECT_FALSE (kittest::allTransparent (resizer (false, true)));

    // Combo box: the arrow at width - 13, fainter when disabled.
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setBounds (0, 0, 120, 26);
    // 120 - 13 = 107, on the arrow in a 120 px box.
    auto arrow = [&] { return kittest::paintImage (120, 26, [&] (juce::Graphics& g) { laf.drawComboBox (g, 120, 26, false, 0, 0, 0, 0, box); }).getPixelAt (107, 12); };
    const auto enabledArrow = arrow();
    EXPECT_TRUE (near (enabledArrow, juce::Colour (0xfff56b0f), 12));
    box.setEnabled (false);
    const auto disabledArrow = arrow();
    // Disabled, that pixel loses more than 60 in red.
    EXPECT_LT (disabledArrow.getRed(), enabledArrow.getRed() - 60);
    box.setLookAndFeel (nullptr);

    // Menus: the accent outline at alpha 0x59 round the menu background.
    const auto menu = kittest::paintImage (100, 60, [&] (juce::Graphics& g) { laf.drawPopupMenuBackground (g, 100, 60); });
    // At the edge, the menu background with the accent at alpha 0x59 laid over it; in the middle,
    // the plain background.
    EXPECT_TRUE (near (menu.getPixelAt (0, 30), juce::Colour (0xff211d1a).overlaidWith (juce::Colour (0x59f56b0f))));
    EXPECT_TRUE (near (menu.getPixelAt (50, 30), juce::Colour (0xff211d1a)));
}

//==============================================================================
namespace
{
    // One of each widget on one rack panel.
    struct GalleryEditor : VxEditorBase
    {
        // The members are built against the kit unit's parameters before the body runs; the body
        // sets colours, levels and the needle, then calls setDesignSize, which triggers the first
        // layout.
        GalleryEditor (kittest::KitProcessor& p, const RackPalette& palette)
            : VxEditorBase (p, "Kit Gallery", utf8 ("RIRI DRIVE \xc3\x82\xc2\xb7 HARMONICS"), palette),
              power (p.param ("in"), "IN", "OFF"),
              listen (p.param ("half"), "LISTEN", "LISTEN"),
              drive (p.param ("drive"), "Drive", 2, ""),
              gain (p.param ("gain"), "Gain", 5, "dB"),
              tone (p.param ("tone"), "Tone", 1, ""),
              freq (p.param ("freq"), "Freq", 0, ""),
              mode (p.param ("mode"), { "AIR", "TUBE", "BOTH" }, juce::Colour (0xfff4a63a), 2),
              night ("NIGHT", juce::Colour (0xff5aa8e8)),
              caption ("H A R M O N I C S", juce::Colour (VxCaption::paletteColourArgb), 7.5f, 0.3f)
        {
            // Every widget is a child of the panel, so each is drawn under the panel's scale
            // transform.
            for (auto* c : std::initializer_list<juce::Component*> { &power, &listen, &drive, &gain, &tone, &freq, &mode, &night,
                                                                     &caption, &lampRed, &lampOff, &lampBlue, &levels, &column,
                                                                     &reduction, &vu })
                panel.addAndMakeVisible (c);

            drive.setAccentColour (juce::Colour (0xffc7342a));
            gain.setAccentColour (juce::Colour (0xffe2b41f));
            listen.lampColour = juce::Colour (0xff2f6db5);
            night.setLit (true);
            lampRed.setLamp (juce::Colour (0xffe53935), true);
            lampBlue.setLamp (juce::Colour (0xff9eb8f2), true);
            levels.setFromLeft (true);
            levels.setLevel (15.0f);
            column.vertical = true;
            column.setFromLeft (true);
            column.setRange (48.0f, 18);
            column.setLevel (40.0f);
            reduction.setLevel (8.0f);
            vu.setLabel ("0 VU = -18 dBFS");
            // Needle and target are set together, so the snapshot shows -3 dB without a glide.
            vu.needle = vu.needleTarget = VuMeter::positionForDb (-3.0f);
            // Called last, once the widgets are set up: it sizes the editor, and resized places
            // everything.
            setDesignSize (720, 320);
        }

        void resized() override
        {
            // The base sizes and scales the panel first; every position below is in the 720 × 320
            // design space.
            VxEditorBase::resized();
            // Three sections with the face showing in the gaps at 254..264 and 434..444.
            panel.setSections ({ { { 44, 60, 210, 246 }, "Drive", true },
                                 { { 264, 60, 170, 246 }, "Tone", false },
                                 { { 444, 60, 232, 246 }, "Output", true } });
            power.setBounds (panel.getPowerSwitchArea());
            // Drive and gain share a row of two 105 px cells, each with a 60 px knob.
            drive.placeCentred ({ 44, 74, 105, 130 }, 60);
            gain.placeCentred ({ 149, 74, 105, 130 }, 60);
            mode.setBounds (54, 206, 190, 24);
            caption.setBounds (54, 234, 190, 18);
            listen.setBounds (54, 262, 90, 28);
            night.setBounds (154, 262, 90, 28);
            tone.placeCentred ({ 264, 74, 100, 120 }, 48);
            freq.placeCentred ({ 344, 74, 60, 120 }, 40);
            lampRed.setBounds (280, 212, 16, 16);
            lampOff.setBounds (304, 212, 16, 16);
            lampBlue.setBounds (328, 212, 16, 16);
            levels.setBounds (280, 246, 120, 12);
            column.setBounds (414, 196, 12, 100);
            vu.setBounds (454, 80, 212, 140);
            reduction.setBounds (464, 246, 192, 12);
        }

        VxToggle power, listen;
        VxKnob drive, gain, tone, freq;
        VxChoiceRow mode;
        VxLampButton night;
        VxCaption caption;
        VxLamp lampRed, lampOff, lampBlue;
        LedRow levels, column, reduction;
        VuMeter vu;
    };

    // Linear blend of two colours; t = 0.5 gives the midpoint.
    juce::Colour mix (juce::Colour a, juce::Colour b, float t) { return a.interpolatedWith (b, t); }
}

TEST (RackGallery, EveryWidgetOnOnePanel)
{
    kittest::KitProcessor unit;
    // half at 1 lights LISTEN, and mode at 1 selects the third segment, BOTH.
    unit.setNormalised ("half", 1.0f);
    unit.setNormalised ("mode", 1.0f);
    unit.setNormalised ("gain", 0.7f);

    struct Variant { const char* name; RackPalette palette; };
    const Variant variants[] = { { "default", RackPalette() }, { "light", lightPalette() } };
    for (const auto& variant : variants)
    {
        GalleryEditor editor (unit, variant.palette);
        // Put on the desktop and shown, as a host would show it.
        editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor.setVisible (true);
        // Waits for the host values set above to reach the toggle and the choice row.
        vzdtest::runMessageLoopUntil ([&] { return editor.listen.isOn() && editor.mode.getSelected() == 2; }, 30000);
        // The gain knob just double-clicked: its read-out is up.
        auto& gs = editor.gain.getSlider();
        // The double-click puts gain back to its default and lights the read-out; setting 0.7
        // again keeps the knob at 0.7 with the read-out still lit.
        gs.mouseDoubleClick (kittest::mouseEvent (gs, { 10, 10 }, { 10, 10 }, kittest::leftButton, 2));
        unit.setNormalised ("gain", 0.7f);
        vzdtest::runMessageLoopUntil ([&] { return std::abs (editor.gain.getTargetValue() - 0.7f) < 1e-4f; }, 30000);

        for (const float scale : { 1.0f, 1.5f })
        {
            // 720 × 1.5 = 1080 and 320 × 1.5 = 480, the base's maximum size.
            editor.setSize (juce::roundToInt (720 * scale), juce::roundToInt (320 * scale));
            ASSERT_FLOAT_EQ (editor.getScale(), scale);
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            const auto name = juce::String ("rack-kit-gallery-") + variant.name + "-" + (scale == 1.0f ? "1x" : "1.5x") + ".png";
            kittest::savePng (image, name);
            SCOPED_TRACE (name.toStdString());
            // Maps a design-space point to the snapshot's pixel by the scale, truncating.
            auto px = [&] (float x, float y) { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };
            const auto& p = variant.palette;

            // Face plate between two sections: the face gradient, give or take texture and lines.
            EXPECT_TRUE (near (px (259, 160), mix (p.face, p.faceBottom, 0.5f), 22));
            // Cheeks: metal ears in the face shade or wood.
            const auto cheek = px (p.compactCheeks ? 11 : 8, 160);
            // Compact cheeks must show a warm tone, red over blue; other cheeks must match the
            // face shade within 30.
            if (p.compactCheeks)
                EXPECT_GT (cheek.getRed(), cheek.getBlue() + 15);
            else
                EXPECT_TRUE (near (cheek, p.faceShade, 30));
            // The power key lit in the kit's amber, the LISTEN key in its own blue.
            const auto powerArea = editor.panel.getPowerSwitchArea().toFloat();
            // 7 px into the power switch area, on its vertical centre.
            const auto amber = px (powerArea.getX() + 7, powerArea.getCentreY());
            EXPECT_GT (amber.getRed(), 0xd0);
            EXPECT_LT (amber.getBlue(), amber.getRed() - 80);
            // (61, 276) lies inside the LISTEN key, which covers 54..144 by 262..290.
            const auto blue = px (61, 276);
            EXPECT_GT (blue.getBlue(), blue.getRed() + 60);
            // The selected segment is the alert one (red), the others unlit.
            const auto alert = editor.mode.getSegments()[2].toFloat().translated (54, 206);
            const auto red = px (alert.getX() + 6, alert.getCentreY());
            EXPECT_GT (red.getRed(), red.getGreen() + 60);
            // The VU window is cream; the lit red lamp is red, the unlit one dark.
            EXPECT_GT (px (454 + 30, 80 + 70).getRed(), 0xc8);
            EXPECT_GT (px (454 + 30, 80 + 70).getRed(), px (454 + 30, 80 + 70).getBlue() + 20);
            // lampRed spans 280..296 and lampOff 304..320, so their centres sit at 288 and 312.
            EXPECT_GT (px (288, 220).getRed(), px (312, 220).getRed() + 60);
            // The level row is lit green at its first LED, dark at its last.
            const auto firstLed = px (283, 252), lastLed = px (397, 252);
            // The level row covers 280..400 by 246..258; x 283 falls on its first LED and x 397 on
            // its last.
            EXPECT_GT (firstLed.getGreen(), firstLed.getRed() + 40);
            EXPECT_LT (lastLed.getBrightness(), firstLed.getBrightness() - 0.3f);
        }
        // Taken off the desktop before the editor is destroyed at the end of the loop body.
        editor.removeFromDesktop();
    }
}
