/*
 * Paints BRISALO's controls from one mutable palette. night and day build the two fixed palettes,
 * and currentBrisaloPalette holds the one in force for the whole process. Every drawing routine
 * here reads that palette at paint time, so a theme switch shows on the next repaint. BrisaloLNF
 * copies the palette into JUCE colour ids in applyColours, which must be called again after the
 * palette changes; it also overrides drawing for text buttons, toggles, rotary knobs, labels and
 * combo boxes. Text buttons and toggles share drawKey, and the knob is built from fillBar strokes
 * and layered ellipses.
 */
#include "units/mixing/brisalo/BrisaloLNF.h"

#include <cmath>

namespace brui
{
    namespace
    {
        // Multiplier from degrees to radians.
        constexpr float degrees = 3.14159265358979f / 180.0f;

        // The shape shared by text buttons and toggles: a rounded body over a shadow, a gradient
        // fill, a hover or press overlay, a highlight line along the top and a 1 px outline.
        void drawKey (juce::Graphics& g, float w, float h, juce::Colour top, juce::Colour bottom, juce::Colour outline,
                      float overlayAlpha)
        {
            // The body is inset 1.5 px on every side and clamped at zero size. The corner radius
            // is 30 percent of the body height, capped at 6, so a 26 px key gets min(6.9, 6) = 6.
            const auto& p = currentBrisaloPalette();
            const juce::Rectangle<float> body (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f));
            const float radius = juce::jmin (0.3f * (h - 3.0f), 6.0f);
            if (body.isEmpty())
                return;

            g.setColour (juce::Colours::black.withAlpha (p.dark ? 0.5f : 0.18f));
            // The shadow is the body moved down so its top sits at y = 3, which is 1.5 px lower.
            // It is stronger on the dark palette.
            g.fillRoundedRectangle (body.withY (3.0f), radius);

            g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
            g.fillRoundedRectangle (body, radius);

            // A zero overlay, the idle state, skips the white wash.
            if (overlayAlpha > 0.0f)
            {
                g.setColour (juce::Colours::white.withAlpha (overlayAlpha));
                g.fillRoundedRectangle (body, radius);
            }

            // The top highlight runs between the two corner arcs. It is drawn only when the width
            // exceeds both corners plus the insets, w > 2 * radius + 3. An 84 px key with radius 6
            // gets a line from 7.5 to 76.5.
            if (w - 1.5f - radius > radius + 1.5f)
            {
                g.setColour (p.highlight);
                g.drawLine (radius + 1.5f, 2.5f, w - 1.5f - radius, 2.5f, 1.0f);
            }

            g.setColour (outline);
            g.drawRoundedRectangle (body, radius, 1.0f);
        }

        juce::Font plainFont (float height) { return juce::Font (juce::FontOptions (height)); }
        juce::Font boldFont (float height) { return juce::Font (juce::FontOptions (height, juce::Font::bold)); }

        // A rounded bar from `outer` inwards towards the centre, turned by angle about c.
        void fillBar (juce::Graphics& g, juce::Point<float> c, float angle, float width, float length, float outer,
                      float corner)
        {
            // Before rotation the bar spans from outer to outer - length above the centre, so
            // angle 0 points to twelve o'clock. With JUCE's rotation on a y-down screen, positive
            // angles turn clockwise, the same convention the rotary slider angles use.
            juce::Path bar;
            bar.addRoundedRectangle (-width / 2.0f, -outer, width, length, corner);
            g.fillPath (bar, juce::AffineTransform::rotation (angle).translated (c));
        }
    }

    //==============================================================================
    BrisaloPalette BrisaloPalette::night()
    {
        // dark selects the heavier shadow strengths that drawKey and drawRotarySlider use for this
        // theme.
        BrisaloPalette p;
        p.dark = true;
        p.background = juce::Colour (0xff17181b);
        p.panel = juce::Colour (0xff24262b);
        p.control = juce::Colour (0xff1b1c20);
        p.outline = juce::Colour (0xff3a3d45);
        p.highlight = juce::Colour (0x1affffff);
        p.shadow = juce::Colour (0x99000000);
        p.text = juce::Colour (0xffeae4d8);
        p.textDim = juce::Colour (0xff8d8a83);
        p.accent = juce::Colour (0xff4fb3ff);
        p.accentDark = juce::Colour (0xff2a7fc4);
        p.amber = juce::Colour (0xffffa53a);
        p.amberDark = juce::Colour (0xffc46f12);
        p.green = juce::Colour (0xff3fd0a0);
        p.red = juce::Colour (0xffff5d72);
        p.knobLight = juce::Colour (0xff5a5d64);
        p.knobDark = juce::Colour (0xff1e2024);
        p.knobRim = juce::Colour (0xff0d0e10);
        p.knobCap = juce::Colour (0xff2e3137);
        p.track = juce::Colour (0xff33363d);
        p.trackLight = juce::Colour (0xff4a4d55);
        p.lampOff = juce::Colour (0xff3a3d45);
        return p;
    }

    BrisaloPalette BrisaloPalette::day()
    {
        // Fills the same fields as night, with dark false.
        BrisaloPalette p;
        p.dark = false;
        p.background = juce::Colour (0xffe9e4da);
        p.panel = juce::Colour (0xfff6f2ea);
        p.control = juce::Colour (0xffe6e0d4);
        p.outline = juce::Colour (0xffc9c0b0);
        p.highlight = juce::Colour (0xe6ffffff);
        p.shadow = juce::Colour (0x999a9184);
        p.text = juce::Colour (0xff23211d);
        p.textDim = juce::Colour (0xff7d766b);
        p.accent = juce::Colour (0xff2f8fd6);
        p.accentDark = juce::Colour (0xff1a5f96);
        p.amber = juce::Colour (0xffd98a2b);
        p.amberDark = juce::Colour (0xffa65f14);
        p.green = juce::Colour (0xff2a9d78);
        p.red = juce::Colour (0xffcf4a5c);
        p.knobLight = juce::Colour (0xfffdfdfb);
        p.knobDark = juce::Colour (0xffb9b4aa);
        p.knobRim = juce::Colour (0xff8f887c);
        p.knobCap = juce::Colour (0xffe8e4dc);
        p.track = juce::Colour (0xffd2cabd);
        p.trackLight = juce::Colour (0xffb6afa3);
        p.lampOff = juce::Colour (0xffcfc7ba);
        return p;
    }

    BrisaloPalette& currentBrisaloPalette()
    {
        // A function-local static, set to the day palette on first use. It is one palette per
        // process, shared by every BrisaloLNF and every drawing routine here, and the editor's
        // theme switch overwrites it whole.
        static BrisaloPalette palette = BrisaloPalette::day();
        return palette;
    }

    //==============================================================================
    BrisaloLNF::BrisaloLNF()
    {
        // Takes its colours from whatever palette is current when the constructor runs.
        applyColours();
    }

    void BrisaloLNF::applyColours()
    {
        const auto& p = currentBrisaloPalette();
        // One text colour covers slider text boxes, labels, combo boxes, menu text including
        // highlighted items, and lit text buttons.
        for (int id : { (int) juce::Slider::textBoxTextColourId, (int) juce::Label::textColourId,
                        (int) juce::ComboBox::textColourId, (int) juce::PopupMenu::textColourId,
                        (int) juce::PopupMenu::highlightedTextColourId, (int) juce::TextButton::textColourOnId })
            setColour (id, p.text);
        setColour (juce::ComboBox::backgroundColourId, p.control);
        setColour (juce::TextButton::buttonColourId, p.control);
        setColour (juce::ComboBox::outlineColourId, p.outline);
        setColour (juce::ComboBox::arrowColourId, p.accent);
        setColour (juce::PopupMenu::backgroundColourId, p.panel);
        setColour (juce::PopupMenu::headerTextColourId, p.textDim);
        setColour (juce::TextButton::textColourOffId, p.textDim);
        // The menu highlight is a translucent wash of the accent, at alpha 0x38.
        setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha ((juce::uint8) 0x38));
        // Tooltips swap the palette's text and background colours.
        setColour (juce::TooltipWindow::backgroundColourId, p.text);
        setColour (juce::TooltipWindow::textColourId, p.background);
    }

    //==============================================================================
    void BrisaloLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& c,
                                           bool highlighted, bool down)
    {
        // The key is shaded from the button colour: 12 percent brighter at the top, 18 percent
        // darker at the bottom, and an outline 45 percent darker. A pressed key adds a 0.04 white
        // wash and a hovered one 0.08.
        drawKey (g, (float) button.getWidth(), (float) button.getHeight(), c.brighter (0.12f), c.darker (0.18f),
                 c.darker (0.45f), down ? 0.04f : (highlighted ? 0.08f : 0.0f));
    }

    juce::Font BrisaloLNF::getTextButtonFont (juce::TextButton&, int buttonHeight)
    {
        // Bold at 55 percent of the height, capped at 13. A 26 px button gives 14.3, so 13 is
        // used.
        return boldFont (juce::jmin (0.55f * (float) buttonHeight, 13.0f));
    }

    void BrisaloLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
    {
        const auto& p = currentBrisaloPalette();
        const float w = (float) button.getWidth(), h = (float) button.getHeight();
        const bool on = button.getToggleState();
        const float overlay = down ? 0.05f : (highlighted ? 0.08f : 0.0f);

        // A lit toggle takes its key colour from tickColourId. An unlit one uses the neutral panel
        // and control colours.
        if (on)
        {
            const auto tick = button.findColour (juce::ToggleButton::tickColourId);
            drawKey (g, w, h, tick.brighter (0.15f), tick.darker (0.25f), tick.darker (0.4f), overlay);
        }
        else
        {
            drawKey (g, w, h, p.panel.brighter (0.05f), p.control, p.outline, overlay);
        }

        // The 8 px lamp sits 10.5 px from the left and is centred on the body vertically. For h =
        // 28 its top is at 10 and its centre at 14, which is 1.5 + 25 / 2, the middle of the body.
        // A lit lamp gets a 16 px translucent halo and a white core.
        const juce::Rectangle<float> lamp (10.5f, (h - 3.0f) / 2.0f - 2.5f, 8.0f, 8.0f);
        if (on)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (lamp.withSizeKeepingCentre (16.0f, 16.0f));
            g.setColour (juce::Colours::white);
        }
        else
        {
            g.setColour (p.lampOff);
        }
        g.fillEllipse (lamp);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
        g.drawEllipse (lamp, 0.6f);

        g.setColour (on ? juce::Colours::white : p.textDim);
        // The text fills the area right of the lamp, from 23.5 to w - 5.5, in bold at half the
        // body height, capped at 12.5.
        g.setFont (boldFont (juce::jmin (0.5f * (h - 3.0f), 12.5f)));
        g.drawText (button.getButtonText(), juce::Rectangle<float> (23.5f, 1.5f, w - 29.0f, h - 3.0f),
                    juce::Justification::centred, true);
    }

    //==============================================================================
    void BrisaloLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float startAngle, float endAngle, juce::Slider& slider)
    {
        const auto& p = currentBrisaloPalette();
        // The knob's diameter is the smaller side less 8, clamped at zero, centred in the bounds
        // inset by 4. A 78 px cell gives R = 35, and a cell of 8 px or less draws nothing.
        const float side = juce::jmax (0.0f, (float) juce::jmin (width - 8, height - 8));
        const auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (4.0f);
        const auto c = area.getCentre();
        const float R = side / 2.0f;
        if (R <= 0.0f)
            return;

        const auto& props = slider.getProperties();
        // The component properties "animPos" and "glow", when present, replace the slider's
        // position and add a glow. This lets the knob be drawn at a position other than its value.
        const float position = props.contains ("animPos") ? (float) props["animPos"] : sliderPos;
        const float glow = props.contains ("glow") ? (float) props["glow"] : 0.0f;
        const float angle = startAngle + position * (endAngle - startAngle);
        // Through k, a disabled or hidden knob draws everything at 35 percent alpha.
        const float k = slider.isEnabled() && slider.isShowing() ? 1.0f : 0.35f;
        const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

        // track and value arcs
        const float arcRadius = 0.95f * R;
        // The track sits at 95 percent of R and is at least 3 px thick, so R = 35 gives 3.5. The
        // value arc is drawn twice: first a stroke 2.4 times wider whose alpha rises with glow
        // from 0.18 to 0.48, then the full-strength stroke on top.
        const float trackWidth = juce::jmax (3.0f, 0.1f * R);
        juce::Path track;
        track.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
        g.setColour (p.track.withMultipliedAlpha (k));
        g.strokePath (track, juce::PathStrokeType (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        juce::Path valueArc;
        valueArc.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
        g.setColour (fill.withMultipliedAlpha ((0.3f * glow + 0.18f) * k));
        g.strokePath (valueArc, juce::PathStrokeType (2.4f * trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (fill.withMultipliedAlpha (k));
        g.strokePath (valueArc, juce::PathStrokeType (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // body with its two soft shadows
        const float r = R - 0.22f * R;
        // The body has radius 0.78 R, leaving a ring between it and the arc. Two enlarged black
        // ellipses offset below it give a near and a far shadow.
        const auto body = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c);
        g.setColour (juce::Colours::black.withAlpha ((p.dark ? 0.55f : 0.22f) * k));
        g.fillEllipse (body.expanded (0.04f * r).translated (0.0f, 0.14f * r));
        g.setColour (juce::Colours::black.withAlpha ((p.dark ? 0.35f : 0.12f) * k));
        g.fillEllipse (body.expanded (0.1f * r).translated (0.0f, 0.24f * r));
        g.setGradientFill (juce::ColourGradient (p.knobLight.darker (0.1f).withMultipliedAlpha (k), 0.0f, body.getY(),
                                                 p.knobDark.darker (0.3f).withMultipliedAlpha (k), 0.0f, body.getBottom(), false));
        g.fillEllipse (body);

        // knurl: fixed, lit from the upper left
        for (int i = 0; i < 36; ++i)
        {
            // Draws 36 pairs of short bars every 10 degrees, a light one at t and a dark one 5
            // degrees later. Their strength depends only on t through u, which runs from 0 to 1.
            // Light bars range from 0.15 to 0.6 alpha and dark ones the opposite way, from 0.38 to
            // 0.08, and the knurl does not turn with the value.
            const float t = (float) (i * 10) * degrees;
            const float u = 0.5f * std::cos (t + 135.0f * degrees) + 0.5f;
            g.setColour (juce::Colours::white.withAlpha ((0.45f * u + 0.15f) * k));
            fillBar (g, c, t, 0.09f * r, 0.13f * r, r, 0.02f * r);
            g.setColour (juce::Colours::black.withAlpha ((0.3f * (1.0f - u) + 0.08f) * k));
            fillBar (g, c, t + 5.0f * degrees, 0.09f * r, 0.13f * r, r, 0.02f * r);
        }

        g.setColour (p.knobRim.withMultipliedAlpha (0.9f * k));
        g.drawEllipse (body, 0.04f * r);

        // cap
        const float q = r - 0.16f * r;
        // The cap has radius 0.84 r. Its radial gradient starts off-centre, up and to the left,
        // passes the cap colour at 0.55 and ends at the dark knob colour.
        const auto cap = juce::Rectangle<float> (2.0f * q, 2.0f * q).withCentre (c);
        juce::ColourGradient capFill (p.knobLight.withMultipliedAlpha (k), c.x - 0.4f * q, c.y - 0.5f * q,
                                      p.knobDark.withMultipliedAlpha (k), c.x + 0.6f * q, c.y + 0.8f * q, true);
        capFill.addColour (0.55, p.knobCap.withMultipliedAlpha (k));
        g.setGradientFill (capFill);
        g.fillEllipse (cap);
        g.setColour (p.shadow.withMultipliedAlpha (0.5f * k));
        g.drawEllipse (cap, 0.06f * q);

        // highlight along the top of the cap (207 to 333 degrees, measured from three o'clock)
        juce::Path rim;
        // Adding 90 converts to JUCE arc angles, which are measured clockwise from twelve o'clock.
        // The arc therefore runs from 297 to 423 degrees, across the top through 360.
        rim.addCentredArc (c.x, c.y, 0.94f * q, 0.94f * q, 0.0f, (207.0f + 90.0f) * degrees, (333.0f + 90.0f) * degrees, true);
        g.setColour (p.highlight.withMultipliedAlpha (0.7f * k));
        g.strokePath (rim, juce::PathStrokeType (0.05f * q));

        // A soft white spot: a radial gradient that fades out over 0.6 q and is stronger on the
        // day palette.
        const auto spot = juce::Rectangle<float> (1.2f * q, 0.8f * q).withCentre ({ c.x - 0.2f * q, c.y - 0.45f * q });
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((p.dark ? 0.16f : 0.55f) * k), spot.getCentre(),
                                                 juce::Colours::white.withAlpha (0.0f), spot.getCentre().translated (0.6f * q, 0.0f), true));
        g.fillEllipse (spot);

        // pointer
        g.setColour (juce::Colours::black.withAlpha (0.35f * k));
        // The pointer spans from 0.9 q to 0.4 q from the centre at the value angle. A wider dark
        // bar is drawn beneath, then the fill-colour bar, then a wide fill-coloured wash over both
        // whose alpha rises with glow from 0.25 to 0.75.
        fillBar (g, c, angle, 0.18f * q, 0.55f * q, 0.92f * q, 0.09f * q);
        g.setColour (fill.withMultipliedAlpha (k));
        fillBar (g, c, angle, 0.09f * q, 0.5f * q, 0.9f * q, 0.045f * q);
        g.setColour (fill.withMultipliedAlpha ((0.5f * glow + 0.25f) * k));
        fillBar (g, c, angle, 0.18f * q, 0.55f * q, 0.92f * q, 0.09f * q);
    }

    //==============================================================================
    void BrisaloLNF::drawLabel (juce::Graphics& g, juce::Label& label)
    {
        // Nothing is drawn while the label's text editor is open.
        if (label.isBeingEdited())
            return;

        const auto* parent = label.getParentComponent();
        // A label dims to 40 percent when it or its direct parent is disabled, so a label inside a
        // disabled control fades with it.
        const bool enabled = label.isEnabled() && (parent == nullptr || parent->isEnabled());
        g.setColour (label.findColour (juce::Label::textColourId).withAlpha (enabled ? 1.0f : 0.4f));
        g.setFont (getLabelFont (label));
        // Fits the text on up to two lines, squeezing it horizontally to 90 percent before
        // truncating.
        g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 2, 0.9f);
    }

    juce::Font BrisaloLNF::getLabelFont (juce::Label& label)
    {
        // Keeps the label's own height but always uses plain weight.
        return plainFont (label.getFont().getHeight());
    }

    //==============================================================================
    void BrisaloLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
    {
        const auto& p = currentBrisaloPalette();
        const float w = (float) width, h = (float) height;
        // The body is inset 1 px with 5 px corners. The top shadow line is drawn only when w > 12,
        // so it fits between the corners.
        const juce::Rectangle<float> area (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));

        if (! area.isEmpty())
        {
            g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
            g.fillRoundedRectangle (area, 5.0f);
            if (w - 6.0f > 6.0f)
            {
                g.setColour (p.shadow);
                g.drawLine (6.0f, 2.0f, w - 6.0f, 2.0f, 1.0f);
            }
            g.setColour (box.findColour (juce::ComboBox::outlineColourId));
            g.drawRoundedRectangle (area, 5.0f, 1.0f);
        }

        juce::Path arrow;
        // The arrow is drawn even when the body is empty. It is a downward triangle 9 px wide and
        // 6 px tall, centred 14 px from the right edge, with its tip 3.5 px below the middle.
        arrow.addTriangle (w - 18.5f, h / 2.0f - 2.5f, w - 9.5f, h / 2.0f - 2.5f, w - 14.0f, h / 2.0f + 3.5f);
        g.setColour (box.findColour (juce::ComboBox::arrowColourId));
        g.fillPath (arrow);
    }

    juce::Font BrisaloLNF::getComboBoxFont (juce::ComboBox&)
    {
        // A fixed 13 px plain font for the box text.
        return plainFont (13.0f);
    }
}
