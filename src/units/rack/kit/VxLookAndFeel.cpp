/*
 * Sets the kit's palette in the constructor: a LookAndFeel_V4 colour scheme, then explicit colour
 * ids for the stock widgets, built from a few shared tones and the accent. The draw overrides read
 * those colours back through findColour or use the file-level accent directly. Text buttons become
 * gradient plates whose lit colour can come from an "onColour" button property. Tooltips are
 * measured and drawn with the same layoutTooltip, so the bubble size matches the drawn text. Every
 * drawn string passes through repairDoubleUtf8 before JUCE's text drawing sees it.
 */
#include "units/rack/kit/VxLookAndFeel.h"

#include "units/rack/kit/RackFonts.h"
#include "units/rack/kit/RackPainters.h"

namespace vxui
{
    namespace
    {
        // File-level colours made from accentArgb; accentGlow is the same accent made partly
        // transparent, used for outlines and text highlights.
        const juce::Colour accent (VxLookAndFeel::accentArgb);
        const juce::Colour accentGlow = accent.withAlpha ((juce::uint8) 0x59);

        // A font in the platform's default sans-serif face at the given height and style.
        juce::Font sansFont (float height, int style = juce::Font::plain)
        {
            return juce::Font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, style));
        }
    }

    // The scheme's nine colours fill the V4 defaults for any id not set below; the setColour calls
    // then override individual ids.
    VxLookAndFeel::VxLookAndFeel()
        : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::ColourScheme (
              0xff191613u, 0xff14110fu, 0xff211d1au, 0xff3e3a36u, 0xffe9e8e6u,
              0xff3e3a36u, 0xffffffffu, 0xfff56b0fu, 0xffe9e8e6u))
    {
        const juce::Colour text (0xffe9e8e6), well (0xff14110f), outline (0xff3e3a36), grey (0xffb9b9bd);
        const juce::Colour bubble (0xff2a2622), body (0xff191613), dim (0xff706b63);

        setColour (juce::Slider::rotarySliderFillColourId, accent);
        setColour (juce::Slider::rotarySliderOutlineColourId, dim);
        setColour (juce::Slider::thumbColourId, juce::Colour (0xffcbcbce));
        setColour (juce::Slider::trackColourId, accent);
        setColour (juce::Slider::backgroundColourId, juce::Colour (0xff100e0c));
        setColour (juce::Slider::textBoxTextColourId, text);
        setColour (juce::Slider::textBoxBackgroundColourId, well);
        setColour (juce::Slider::textBoxOutlineColourId, outline);
        setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a40));
        setColour (juce::TextButton::buttonOnColourId, accent);
        setColour (juce::TextButton::textColourOffId, text);
        setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        setColour (juce::ToggleButton::textColourId, grey);
        setColour (juce::ToggleButton::tickColourId, accent);
        setColour (juce::Label::textColourId, text);
        setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
        setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
        setColour (juce::ComboBox::backgroundColourId, well);
        setColour (juce::ComboBox::textColourId, text);
        setColour (juce::ComboBox::outlineColourId, outline);
        setColour (juce::ComboBox::arrowColourId, accent);
        setColour (juce::ComboBox::focusedOutlineColourId, accent);
        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff211d1a));
        setColour (juce::PopupMenu::textColourId, text);
        setColour (juce::PopupMenu::headerTextColourId, grey);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
        setColour (juce::TooltipWindow::backgroundColourId, bubble);
        setColour (juce::TooltipWindow::textColourId, text);
        setColour (juce::TooltipWindow::outlineColourId, accentGlow);
        setColour (juce::TextEditor::backgroundColourId, well);
        setColour (juce::TextEditor::textColourId, text);
        setColour (juce::TextEditor::highlightColourId, accentGlow);
        setColour (juce::TextEditor::outlineColourId, outline);
        setColour (juce::TextEditor::focusedOutlineColourId, accent);
        setColour (juce::CaretComponent::caretColourId, accent);
        setColour (juce::AlertWindow::backgroundColourId, bubble);
        setColour (juce::AlertWindow::textColourId, text);
        setColour (juce::AlertWindow::outlineColourId, outline);
        setColour (juce::ResizableWindow::backgroundColourId, body);
        setColour (juce::ScrollBar::thumbColourId, dim);
        setColour (juce::BubbleComponent::backgroundColourId, body);
        setColour (juce::BubbleComponent::outlineColourId, outline);
    }

    //==============================================================================
    void VxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
    {
        // The plate is inset 1 px on each side and clamped at zero for tiny buttons.
        const juce::Rectangle<float> p (1.0f, 1.0f, juce::jmax ((float) button.getWidth() - 2.0f, 0.0f),
                                        juce::jmax ((float) button.getHeight() - 2.0f, 0.0f));
        // The corner radius is 30% of the plate height, capped at 5: a 14 px button gives 3.6, and
        // any button 19 px or taller gives 5.
        const float r = juce::jmin (0.3f * p.getHeight(), 5.0f);
        const float a = button.isEnabled() ? 1.0f : 0.45f;

        juce::Colour lit = accent;
        // A button can carry an "onColour" property holding a hex ARGB string, which is parsed
        // with getHexValue32; without it the lit colour is the accent.
        if (const auto* property = button.getProperties().getVarPointer ("onColour"))
            lit = juce::Colour ((juce::uint32) property->toString().getHexValue32());

        // Held down, the shadow is dropped and d moves the plate 1 px lower, so a press reads as
        // the plate sinking.
        if (! down)
            paintDropShadow (g, p, r, 0.3f * a, 2.5f, 1.5f);

        const float d = down ? 2.0f : 1.0f;
        const bool on = button.getToggleState();
        juce::Colour top = on ? lit.brighter (0.12f) : juce::Colour (0xff45454b);
        juce::Colour bottom = on ? lit.darker (0.18f) : juce::Colour (0xff2c2c31);
        // Pressing takes priority over hovering; either one shifts both gradient ends by a fixed
        // amount before the disabled alpha is applied.
        if (down)
        {
            top = top.darker (0.15f);
            bottom = bottom.darker (0.15f);
        }
        else if (highlighted)
        {
            top = top.brighter (0.08f);
            bottom = bottom.brighter (0.08f);
        }
        top = top.withMultipliedAlpha (a);
        bottom = bottom.withMultipliedAlpha (a);

        const juce::Rectangle<float> plate (1.0f, d, p.getWidth(), p.getHeight());
        g.setGradientFill (juce::ColourGradient (top, 1.0f, d, bottom, 1.0f, d + p.getHeight(), false));
        g.fillRoundedRectangle (plate, r);

        // A one-pixel sheen along the top, inset by the corner radius so it stays on the straight
        // edge; it is stronger when the button is on.
        g.setColour (juce::Colours::white.withAlpha ((on ? 0.3f : 0.12f) * a));
        g.drawLine (r + 1.0f, d + 1.0f, p.getWidth() + 1.0f - r, d + 1.0f, 1.0f);

        g.setColour (on ? lit.darker (0.5f).withAlpha (0.8f * a) : juce::Colours::black.withAlpha (0.5f * a));
        g.drawRoundedRectangle (plate, r, 1.0f);

        // Lit plates get an extra ring 1.5 px outside the plate, in the lit colour, as a glow.
        if (on)
        {
            g.setColour (lit.withAlpha (0.28f * a));
            g.drawRoundedRectangle (-0.5f, d - 1.5f, p.getWidth() + 3.0f, p.getHeight() + 3.0f, r + 1.5f, 1.5f);
        }
    }

    juce::Font VxLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
    {
        // 42% of the button height, held between 9 and 11: 18 px gives 9 (raised from 7.56), 24 px
        // gives 10.08 and 30 px gives 11.
        return monoBoldFont (juce::jlimit (9.0f, 11.0f, 0.42f * (float) buttonHeight));
    }

    void VxLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
    {
        auto colour = button.getToggleState() ? juce::Colours::white : juce::Colour (0xffe4e4e8);
        if (! button.isEnabled())
            colour = colour.withMultipliedAlpha (0.5f);
        g.setColour (colour);
        g.setFont (getTextButtonFont (button, button.getHeight()));
        // One line, inset 4 px left and right and 1 px top and bottom; the text may be squeezed to
        // 80% width before it is shortened.
        g.drawFittedText (repairDoubleUtf8 (button.getButtonText()),
                          { 4, 1, juce::jmax (button.getWidth() - 8, 0), juce::jmax (button.getHeight() - 2, 0) },
                          juce::Justification::centred, 1, 0.8f);
    }

    //==============================================================================
    void VxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
    {
        // While the label's text editor is open, the stock V2 drawing takes over.
        if (label.isBeingEdited())
        {
            juce::LookAndFeel_V2::drawLabel (g, label);
            return;
        }

        g.fillAll (label.findColour (juce::Label::backgroundColourId));

        // A disabled label draws its text at half alpha.
        const float a = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (a));
        g.setFont (font);
        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Allows as many lines as whole font heights fit, at least one: a 30 px area with a 13 px
        // font allows 2.
        g.drawFittedText (repairDoubleUtf8 (label.getText()), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    }

    juce::Font VxLookAndFeel::getLabelFont (juce::Label& label)
    {
        // Returns the label's own font unchanged, so setFont on a label decides how it looks.
        return label.getFont();
    }

    //==============================================================================
    void VxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
    {
        const juce::Rectangle<float> p (1.0f, 1.0f, juce::jmax ((float) width - 2.0f, 0.0f),
                                        juce::jmax ((float) height - 2.0f, 0.0f));
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (p, 5.0f);
        paintShadow (g, p, 5.0f, 0.5f, 4, 1);

        // true also counts focus on a child, such as the editor of an editable box, so the accent
        // outline stays while typing.
        const bool focused = box.hasKeyboardFocus (true);
        g.setColour (box.findColour (focused ? juce::ComboBox::focusedOutlineColourId : juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (p, 5.0f, 1.0f);

        // The arrow sits 13 px from the right edge, centred in the inset height, as a downward
        // triangle 8 px wide and 5 px tall.
        const float cx = (float) width - 13.0f, cy = (float) (height - 2) / 2.0f + 1.0f;
        juce::Path arrow;
        arrow.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);
        const auto arrowColour = box.findColour (juce::ComboBox::arrowColourId);
        // A disabled box dims only its arrow.
        g.setColour (box.isEnabled() ? arrowColour.withAlpha (1.0f) : arrowColour.withAlpha ((juce::uint8) 0x66));
        g.fillPath (arrow);
    }

    juce::Font VxLookAndFeel::getComboBoxFont (juce::ComboBox&)
    {
        return monoBoldFont (11.0f);
    }

    //==============================================================================
    void VxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
    {
        // The menu fill, then a faint 1 px line along the top, then a 1 px accent-glow frame.
        g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (0, 0, width, 1);
        g.setColour (accentGlow);
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
    }

    void VxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColour)
    {
        // Only the texts are repaired; V4 still lays out the item, tick, sub-menu arrow and
        // highlight.
        juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                 repairDoubleUtf8 (text), repairDoubleUtf8 (shortcutKeyText),
                                                 icon, textColour);
    }

    void VxLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
    {
        // Uses V2's header drawing with the repaired name.
        juce::LookAndFeel_V2::drawPopupMenuSectionHeader (g, area, repairDoubleUtf8 (sectionName));
    }

    juce::Font VxLookAndFeel::getPopupMenuFont()
    {
        return sansFont (13.0f);
    }

    //==============================================================================
    juce::Font VxLookAndFeel::getAlertWindowTitleFont()
    {
        return roundedDisplayFont (19.0f);
    }

    juce::Font VxLookAndFeel::getAlertWindowMessageFont()
    {
        return sansFont (14.0f);
    }

    //==============================================================================
    void VxLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
    {
        // Drawn only under the mouse or while dragging, so an idle window shows no grip.
        if (! (isMouseOver || isMouseDragging))
            return;

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        // A triangle of dots in the bottom-right corner: column f holds 3 − f dots stepping 4 px
        // upward, which makes 3 + 2 + 1 = 6 dots.
        for (int f = 0; f < 3; ++f)
            for (int j = 0; j < 3 - f; ++j)
                g.fillEllipse ((float) (w - 4 - 4 * f), (float) (h - 4 - 4 * j), 1.8f, 1.8f);
    }

    //==============================================================================
    juce::TextLayout VxLookAndFeel::layoutTooltip (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centred);
        s.append (repairDoubleUtf8 (text), sansFont (13.0f, juce::Font::bold), colour);

        juce::TextLayout layout;
        // Lines are balanced across at most 400 px; the huge height means height never limits the
        // layout.
        layout.createLayoutWithBalancedLineLengths (s, 400.0f, 1.0e7f);
        return layout;
    }

    juce::Rectangle<int> VxLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
    {
        // Laid out in black only to get a size; drawTooltip lays the text out again in its real
        // colour.
        const auto layout = layoutTooltip (tipText, juce::Colours::black);
        const int w = (int) (layout.getWidth() + 14.0f);
        const int h = (int) (layout.getHeight() + 10.0f);
        // The tip goes to the side of the pointer away from the centre of the parent area. Right
        // of centre, it ends 12 px left of the pointer; otherwise it starts 24 px to the right.
        // Below centre it sits above the pointer; otherwise 6 px below. Example: a pointer at x
        // 900 in an area centred on 600, with w 120, gives x 768.
        const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
        const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;
        // constrainedWithin shifts the rectangle back inside the parent area, and shrinks it only
        // where it is larger than that area.
        return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
    }

    void VxLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
    {
        g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
        g.setColour (findColour (juce::TooltipWindow::outlineColourId));
        // The outline is inset half a pixel so the 1 px stroke lands on whole pixels.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax ((float) width - 1.0f, 0.0f),
                                juce::jmax ((float) height - 1.0f, 0.0f), 6.0f, 1.0f);
        // The layout is rebuilt with the tooltip's text colour and drawn over the whole bubble.
        layoutTooltip (text, findColour (juce::TooltipWindow::textColourId))
            .draw (g, { 0.0f, 0.0f, (float) width, (float) height });
    }
}
