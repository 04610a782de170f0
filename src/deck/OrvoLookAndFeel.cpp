/*
 * Gives the standard JUCE widgets the deck's look. The constructor fills the colour table once
 * from DeckPalette, and the draw overrides then read those colours back through findColour or use
 * palette colours directly. Most overrides multiply every colour's alpha by an enabled factor, so
 * a disabled widget is drawn faded rather than in a different shape. Text is passed through
 * repairUtf8Text before it is drawn, including text handed on to the LookAndFeel_V4 menu drawing.
 * Vertical linear sliders and rotary sliders get their own fader and knob drawings. Every other
 * slider style goes to LookAndFeel_V4.
 */
#include "deck/OrvoLookAndFeel.h"

#include "deck/look/DeckDrawing.h"

#include <initializer_list>

namespace
{
    // Alpha multiplier for a disabled component: its colours fade to 45% and the drawing keeps its
    // shape.
    float enabledFactor (const juce::Component& c) { return c.isEnabled() ? 1.0f : 0.45f; }

    // Assigns one colour to each listed ID. A later call for the same ID overwrites an earlier
    // one, so the order of the calls in the constructor settles any overlap.
    void setColours (juce::LookAndFeel& lf, juce::Colour colour, std::initializer_list<int> ids)
    {
        for (auto id : ids)
            lf.setColour (id, colour);
    }
}

OrvoLookAndFeel::OrvoLookAndFeel()
{
    // The V4 scheme is set first because setColourScheme rewrites the colour table from the
    // scheme. The setColours calls below run after it, so their per-ID colours replace the
    // scheme's.
    setColourScheme ({ DeckPalette::body, DeckPalette::well, DeckPalette::menu, DeckPalette::outline, DeckPalette::text,
                       DeckPalette::outline, juce::Colours::white, DeckPalette::accent, DeckPalette::cream });

    using namespace juce;
    setColours (*this, DeckPalette::body, { ResizableWindow::backgroundColourId, AlertWindow::backgroundColourId,
                                          TabbedComponent::backgroundColourId });
    setColours (*this, DeckPalette::text, { DocumentWindow::textColourId, TextButton::textColourOffId,
                                          Slider::textBoxTextColourId, Label::textColourId });
    setColours (*this, DeckPalette::outline, { TextButton::buttonColourId, Slider::textBoxOutlineColourId,
                                             TextEditor::outlineColourId, ComboBox::outlineColourId,
                                             ComboBox::buttonColourId, AlertWindow::outlineColourId,
                                             ListBox::outlineColourId, GroupComponent::outlineColourId,
                                             TabbedComponent::outlineColourId, TabbedButtonBar::tabOutlineColourId });
    setColours (*this, DeckPalette::accent, { TextButton::buttonOnColourId, ToggleButton::tickColourId,
                                            Slider::trackColourId, Slider::rotarySliderFillColourId,
                                            Label::outlineWhenEditingColourId, TextEditor::focusedOutlineColourId,
                                            CaretComponent::caretColourId, ComboBox::focusedOutlineColourId,
                                            PopupMenu::highlightedBackgroundColourId, ProgressBar::foregroundColourId,
                                            HyperlinkButton::textColourId, TabbedButtonBar::frontOutlineColourId,
                                            DirectoryContentsDisplayComponent::highlightColourId });
    setColours (*this, juce::Colours::white, { TextButton::textColourOnId, TextEditor::highlightedTextColourId,
                                             PopupMenu::highlightedTextColourId, TabbedButtonBar::frontTextColourId,
                                             DirectoryContentsDisplayComponent::highlightedTextColourId });
    setColours (*this, DeckPalette::labelGrey, { ToggleButton::textColourId, ComboBox::arrowColourId,
                                               PopupMenu::headerTextColourId, GroupComponent::textColourId,
                                               TabbedButtonBar::tabTextColourId,
                                               FileBrowserComponent::currentPathBoxArrowColourId });
    setColours (*this, DeckPalette::muted, { ToggleButton::tickDisabledColourId, ScrollBar::thumbColourId });
    setColours (*this, DeckPalette::groove, { Slider::backgroundColourId });
    setColours (*this, DeckPalette::capLight, { Slider::thumbColourId });
    setColours (*this, DeckPalette::scale, { Slider::rotarySliderOutlineColourId });
    setColours (*this, DeckPalette::well, { Slider::textBoxBackgroundColourId, ComboBox::backgroundColourId,
                                          ListBox::backgroundColourId, ProgressBar::backgroundColourId,
                                          FileBrowserComponent::currentPathBoxBackgroundColourId });
    // Selection highlight: the accent at alpha 0x59 of 255 (about 35%), translucent over the text
    // behind it.
    setColours (*this, DeckPalette::accent.withAlpha ((juce::uint8) 0x59), { Slider::textBoxHighlightColourId, TextEditor::highlightColourId });
    setColours (*this, juce::Colours::transparentBlack, { Label::backgroundColourId, Label::outlineColourId,
                                                         TextEditor::shadowColourId, ScrollBar::trackColourId,
                                                         ScrollBar::backgroundColourId });
    setColours (*this, DeckPalette::cream, { Label::textWhenEditingColourId, TextEditor::textColourId,
                                           ComboBox::textColourId, PopupMenu::textColourId,
                                           TooltipWindow::textColourId, AlertWindow::textColourId,
                                           ListBox::textColourId, DirectoryContentsDisplayComponent::textColourId,
                                           FileBrowserComponent::currentPathBoxTextColourId,
                                           FileBrowserComponent::filenameBoxTextColourId });
    // Backgrounds for text being edited share one fixed colour that is not a palette entry.
    setColours (*this, juce::Colour (0xff14110f), { Label::backgroundWhenEditingColourId, TextEditor::backgroundColourId,
                                                  FileBrowserComponent::filenameBoxBackgroundColourId });
    setColours (*this, DeckPalette::menu, { PopupMenu::backgroundColourId });
    setColours (*this, DeckPalette::ink, { TooltipWindow::backgroundColourId, BubbleComponent::backgroundColourId });
    setColours (*this, DeckPalette::menuEdge, { TooltipWindow::outlineColourId, BubbleComponent::outlineColourId });
}

//==============================================================================
void OrvoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    // The backgroundColour argument is ignored. The base colour is the button's own buttonColourId
    // if it sets one, otherwise the palette outline, and onColourOf replaces it while the button
    // is toggled on.
    const float e = enabledFactor (button);
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // Corner radius is 30% of the height, capped at 6 px: a 14 px button gets 4.2, and anything 20
    // px or taller gets 6.
    const float r = juce::jmin (0.3f * h, 6.0f);
    const bool on = button.getToggleState();

    auto base = button.isColourSpecified (juce::TextButton::buttonColourId)
                    ? button.findColour (juce::TextButton::buttonColourId)
                    : DeckPalette::outline;
    if (on)
        base = onColourOf (button);
    // Pressing takes precedence over hover, so a pressed and hovered button is only darkened.
    if (down)
        base = base.darker (0.25f);
    else if (highlighted)
        base = base.brighter (0.1f);

    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);
    // The enabled factor goes into the fill's alpha, so on a disabled button whatever lies behind
    // shows through the fill.
    g.setColour (base.withMultipliedAlpha (e));
    g.fillRoundedRectangle (area, r);

    ::drawBevel (g, area, r, juce::Colours::white.withAlpha ((on ? 0.18f : 0.07f) * e));

    // A button that is on and not held gets a thin dark inner outline. It is inset by half a pixel
    // so the 1 px stroke covers whole pixels.
    if (on && ! down)
    {
        g.setColour (juce::Colours::black.withAlpha (0.18f * e));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, r, 1.0f);
    }
}

juce::Font OrvoLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Size is 0.44 of the height, clamped to 10..12.5. A 20 px button gives 8.8, raised to 10; 25
    // px gives 11; 30 px gives 13.2, capped at 12.5.
    return uiFont (juce::jlimit (10.0f, 12.5f, 0.44f * (float) buttonHeight), juce::Font::bold)
        .withExtraKerningFactor (0.04f);
}

void OrvoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Disabled text fades to 50%, slightly less than the 45% enabledFactor gives backgrounds.
    const float e = button.isEnabled() ? 1.0f : 0.5f;
    juce::Colour colour;
    // Colour follows the toggle state. It uses the button's own on or off colour ID when the
    // button specifies one, otherwise white when on and palette text when off.
    if (button.getToggleState())
        colour = button.isColourSpecified (juce::TextButton::textColourOnId)
                     ? button.findColour (juce::TextButton::textColourOnId) : juce::Colours::white;
    else
        colour = button.isColourSpecified (juce::TextButton::textColourOffId)
                     ? button.findColour (juce::TextButton::textColourOffId) : DeckPalette::text;

    g.setColour (colour.withMultipliedAlpha (e));
    g.setFont (getTextButtonFont (button, button.getHeight()));

    // Side margin is one eighth of the width, clamped to 1..6 px: a 40 px button gets 5, an 80 px
    // one 6. The jmax calls below keep the text box from going negative on tiny buttons.
    const int m = juce::jlimit (1, 6, button.getWidth() / 8);
    // One line only. The text may be squeezed horizontally to 80% before drawFittedText shortens
    // it.
    g.drawFittedText (repairUtf8Text (button.getButtonText()),
                      m, 1, juce::jmax (0, button.getWidth() - 2 * m), juce::jmax (0, button.getHeight() - 2),
                      juce::Justification::centred, 1, 0.8f);
}

void OrvoLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const float e = enabledFactor (button);
    const bool on = button.getToggleState();
    const float H = (float) button.getHeight();
    // Switch height is the button height clamped to 12..24, and the track is 11/6 as wide. A 24 px
    // or 30 px button both give a 24 x 44 track, centred vertically through y.
    const float t = juce::jlimit (12.0f, 24.0f, H);
    const float w = t * 11.0f / 6.0f;
    const float y = H / 2.0f - t / 2.0f;

    juce::Path track;
    // The track starts 1 px in from the left, so the left half of its 1 px outline stays inside
    // the component.
    track.addRoundedRectangle (1.0f, y, w, t, t / 2.0f);
    const auto top    = on ? DeckPalette::accentDark : juce::Colour (0xff232325);
    const auto bottom = on ? DeckPalette::accent : juce::Colour (0xff3b3b40);
    g.setGradientFill (juce::ColourGradient (top.withMultipliedAlpha (e), 1.0f, y,
                                             bottom.withMultipliedAlpha (e), 1.0f, y + t, false));
    g.fillPath (track);
    g.setColour (juce::Colours::black.withAlpha (0.4f * e));
    g.strokePath (track, juce::PathStrokeType (1.0f));

    // Thumb diameter is t - 4, so the thumb sits 2 px inside the track all round. Off, its left
    // edge is at 3 (the track starts at 1). On, its right edge is at w - 1 (the track ends at w +
    // 1).
    const float d = t - 4.0f;
    const float tx = on ? w - 1.0f - d : 3.0f;
    const float ty = y + 2.0f;
    juce::Path thumb;
    thumb.addEllipse (tx, ty, d, d);
    // The shadow is drawn before the thumb's fill so that the fill covers its inner part.
    juce::DropShadow (juce::Colours::black.withAlpha (0.3f * e), 2, { 0, 1 }).drawForPath (g, thumb);
    g.setGradientFill (juce::ColourGradient ((down ? juce::Colour (0xffe6e5e3) : juce::Colours::white).withMultipliedAlpha (e), tx, ty,
                                             juce::Colour (0xffbfbdba).withMultipliedAlpha (e), tx, ty + d, false));
    g.fillPath (thumb);
    // Hover adds a fixed white wash over the thumb, and only while the button is enabled.
    if (highlighted && button.isEnabled())
    {
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillPath (thumb);
    }

    // The caption starts 9 px right of the track and takes the width that is left. Its size is 0.4
    // of the track height within 8..10, so a 24 px track gives 9.6.
    if (button.getButtonText().isNotEmpty())
        drawCaption (g, button.getButtonText(),
                     { juce::roundToInt (w + 9.0f), 0,
                       juce::roundToInt (juce::jmax (0.0f, (float) button.getWidth() - w - 9.0f)),
                       juce::roundToInt (H) },
                     button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (e),
                     juce::jlimit (8.0f, 10.0f, 0.4f * t), juce::Justification::centredLeft);
}

//==============================================================================
void OrvoLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                    const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    // The V4 box, except that V4 draws its icon 130 pixels large from above the box's top-left
    // corner, so that the box cuts it: here it sits whole in the 80-pixel column left of the text.
    const float cornerSize = 4.0f;
    // The outline is drawn on the full bounds. Everything after it is clipped 1 px inside, so the
    // fill, icon and text never paint over the outline's outer pixel.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    const int iconColumn = 80;
    int iconSpaceUsed = 0;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // Icon size is the box height less 40, within 16..56: a 120 px box gives 56, and a 50 px
        // box gives 16 (raised from 10). The icon is centred across the 80 px column, 22 px below
        // the top.
        const float size = juce::jlimit (16.0f, 56.0f, (float) bounds.getHeight() - 40.0f);
        const juce::Rectangle<float> icon ((float) bounds.getX() + ((float) iconColumn - size) * 0.5f,
                                           (float) bounds.getY() + 22.0f, size, size);
        juce::Path path;
        juce::uint32 colour;
        char character;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            path.addTriangle (icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom(),
                              icon.getX(), icon.getBottom());
            // Rounding the triangle's corners makes a new path, replacing the sharp one.
            path = path.createPathWithRoundedCorners (3.0f);
            colour = 0x66ff2a00;
        }
        else
        {
            // Any type other than warning and info is drawn as the question icon.
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            path.addEllipse (icon);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f).getARGB();
        }

        // The sign is cut out of the shape.
        juce::GlyphArrangement sign;
        // The glyph is fitted to the icon box and shifted down by 8% of the size.
        sign.addFittedText (withDefaultMetrics (juce::FontOptions { size * 0.9f, juce::Font::bold }),
                            juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                            icon.getX(), icon.getY() + size * 0.08f, icon.getWidth(), icon.getHeight(),
                            juce::Justification::centred, false);
        // The glyph outlines are added to the shape's path. Even-odd filling then leaves their
        // overlap unfilled, so the sign shows as a hole in the shape.
        sign.createPath (path);
        path.setUsingNonZeroWinding (false);
        g.setColour (juce::Colour (colour));
        g.fillPath (path);
        // Text moves right of the icon column only when an icon was drawn.
        iconSpaceUsed = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text area starts 30 px down and ends the button height plus 20 px above the bottom,
    // leaving the buttons their row.
    const juce::Rectangle<int> text (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                     bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, text.toFloat());
}

// Title and message fonts are fixed sizes and do not depend on the window's size.
juce::Font OrvoLookAndFeel::getAlertWindowTitleFont() { return displayFont (19.0f); }
juce::Font OrvoLookAndFeel::getAlertWindowMessageFont() { return uiFont (14.0f, juce::Font::plain); }

//==============================================================================
void OrvoLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Reads the look-and-feel's own colour table. The 1 px border drawn last goes over all four
    // edges.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (0, 0, width, 1);
    g.setColour (DeckPalette::menuEdge);
    g.drawRect (0, 0, width, height, 1);
}

void OrvoLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                         bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Only the two strings are repaired. Layout, ticks, arrows, icons and colours stay as V4 draws
    // them.
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                       repairUtf8Text (text), repairUtf8Text (shortcutKeyText), icon, textColour);
}

void OrvoLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  const juce::String& sectionName)
{
    // Same as the items: the section name is repaired and V4 draws it.
    LookAndFeel_V4::drawPopupMenuSectionHeader (g, area, repairUtf8Text (sectionName));
}

juce::Font OrvoLookAndFeel::getPopupMenuFont() { return uiFont (13.0f, juce::Font::plain); }

//==============================================================================
void OrvoLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled in both states, so it also shows under the editor while the label
    // is being edited.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While editing, the text is left to the label's editor. Only the outline colour is chosen
    // here.
    if (! label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font (getLabelFont (label));

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // The maximum line count is how many lines of this font fit the text area, at least 1. A
        // 40 px area with a 13 px font allows 3.
        g.drawFittedText (repairUtf8Text (label.getText()), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        // Sets the colour for the drawRect at the end, faded like the text.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void OrvoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only LinearVertical gets the fader. Every other style goes to V4.
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const float e = enabledFactor (slider);
    const bool hover = slider.isEnabled() && slider.isMouseOverOrDragging();
    const float fx = (float) x, fy = (float) y, fw = (float) width;
    // L is the travel length, kept at least 1 px. b is the bottom of the travel.
    const float L = (float) juce::jmax (1, height);
    const float b = fy + (float) height;
    // Sliders 36 px or wider keep a 14 px gutter on the left for ticks. The groove is centred in
    // the rest: width 60 at x 0 gives c = 14 + 23 = 37.
    const float gutter = width >= 36 ? 14.0f : 0.0f;
    const float c = fx + gutter + (fw - gutter) / 2.0f;
    // Cap width is the remaining width less 2, kept within 16..34. With 46 px left, 44 is capped
    // at 34; with less than 18 left, the cap is 16.
    const float k = (fw - gutter - 2.0f < 16.0f) ? 16.0f : juce::jmin (34.0f, fw - gutter - 2.0f);
    // The fixed accent mark sits at 80% of the travel, measured up from the bottom.
    const float u = b - 0.8f * L;

    if (width >= 36)
    {
        // About one tick per 12 px of travel, at least 6, the first at the bottom and the last at
        // the top. 120 px of travel gives round(10) + 1 = 11 ticks, 12 px apart.
        const int n = juce::jmax (6, (int) std::round (L / 12.0f) + 1);
        g.setColour (juce::Colours::white.withAlpha (0.12f * e));
        for (int i = 0; i < n; ++i)
        {
            const float yi = b - (float) i / (float) (n - 1) * L;
            g.fillRoundedRectangle (fx + 2.0f, yi - 2.5f, 8.0f, 5.0f, 1.5f);
        }
    }

    g.setColour (DeckPalette::groove.withMultipliedAlpha (e));
    // The groove extends 7 px past each end of the travel, matching the cap's half height, so the
    // 14 px cap centred on either end stays over the groove.
    g.fillRoundedRectangle (c - 3.0f, fy - 7.0f, 6.0f, L + 14.0f, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f * e));
    g.drawRoundedRectangle (c - 2.5f, fy - 6.5f, 5.0f, L + 13.0f, 3.0f, 1.0f);

    g.setColour (DeckPalette::accent.withAlpha (0.9f * e));
    g.fillRect (c - 0.35f * k, u - 1.0f, 0.7f * k, 2.0f);

    // sliderPos is already a pixel y inside the component, so the cap is centred on it directly.
    const float p = sliderPos;
    const juce::Rectangle<float> C (c - k / 2.0f, p - 7.0f, k, 14.0f);
    // Soft shadow under the cap, drawn before the cap's fill.
    drawSoftShadow (g, C, 4.0f, 0.35f * e, 3.0f, 1.5f);

    auto capTop = DeckPalette::capLight, capBottom = juce::Colour (0xffa8a8ad);
    if (hover)
    {
        capTop = capTop.brighter (0.12f);
        capBottom = capBottom.brighter (0.08f);
    }
    g.setGradientFill (juce::ColourGradient (capTop.withMultipliedAlpha (e), 0.0f, C.getY(),
                                             capBottom.withMultipliedAlpha (e), 0.0f, C.getBottom(), false));
    g.fillRoundedRectangle (C, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.28f * e));
    g.drawRoundedRectangle (C.getX() + 0.5f, C.getY() + 0.5f, juce::jmax (0.0f, k - 1.0f), 13.0f, 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.35f * e));
    g.fillRect (C.getX() + 3.0f, C.getY() + 1.0f, k - 6.0f, 1.0f);
    g.setColour (DeckPalette::accent.withMultipliedAlpha (e));
    // An accent line across the cap marks the exact value position.
    g.fillRect (C.getX() + 2.0f, p - 1.25f, k - 4.0f, 2.5f);
}

void OrvoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float position, float startAngle, float endAngle, juce::Slider& slider)
{
    // Drawn in the largest centred square. Below 8 px nothing is drawn.
    const float s = (float) juce::jmin (width, height);
    if (s < 8.0f)
        return;

    const float cx = (float) x + ((float) width - s) / 2.0f + s / 2.0f;
    const float cy = (float) y + ((float) height - s) / 2.0f + s / 2.0f;
    // Radii from outside in: scale R (1 px inside the square), body 0.8 R, cap 0.66 of the body,
    // and centre dot 0.16 of the body but at least 2 px. For s = 50: R 24, B 19.2, P 12.67, D
    // 3.07.
    const float R = s / 2.0f - 1.0f;
    const float B = 0.8f * R;
    const float P = 0.66f * B;
    const float D = juce::jmax (0.16f * B, 2.0f);
    const float e = enabledFactor (slider);
    const bool hover = slider.isEnabled() && slider.isMouseOverOrDragging();

    // scale
    g.setColour (DeckPalette::scale.withMultipliedAlpha (e));
    const float tickLen = juce::jmax (0.07f * s, 2.5f);
    const float tickWidth = juce::jmax (0.03f * s, 1.0f);
    // Eleven ticks, both ends included, split the rotary range into ten equal steps. Each runs
    // inward from R by tickLen.
    for (int i = 0; i <= 10; ++i)
    {
        const float a = startAngle + (float) i * (endAngle - startAngle) / 10.0f;
        g.drawLine (juce::Line<float> (pointOnArc (cx, cy, a, R), pointOnArc (cx, cy, a, R - tickLen)), tickWidth);
    }

    // body
    juce::Path body;
    body.addEllipse (cx - B, cy - B, 2.0f * B, 2.0f * B);
    // Shadow blur and downward offset grow with the knob, at least 2 px and 1 px.
    juce::DropShadow (juce::Colours::black.withAlpha (0.35f * e), (int) juce::jmax (0.07f * s, 2.0f),
                      { 0, (int) juce::jmax (0.03f * s, 1.0f) }).drawForPath (g, body);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2622).withMultipliedAlpha (e), 0.0f, cy - B,
                                             juce::Colour (0xff141210).withMultipliedAlpha (e), 0.0f, cy + B, false));
    g.fillPath (body);
    g.setColour (juce::Colours::white.withAlpha (0.09f * e));
    g.drawEllipse (cx - B + 0.5f, cy - B + 0.5f, 2.0f * B - 1.0f, 2.0f * B - 1.0f, 1.0f);

    // cap
    auto capTop = juce::Colour (0xff35312c);
    if (hover)
        capTop = capTop.brighter (0.15f);
    g.setGradientFill (juce::ColourGradient (capTop.withMultipliedAlpha (e), 0.0f, cy - P,
                                             juce::Colour (0xff1e1b18).withMultipliedAlpha (e), 0.0f, cy + P, false));
    g.fillEllipse (cx - P, cy - P, 2.0f * P, 2.0f * P);
    g.setColour (juce::Colours::black.withAlpha (0.35f * e));
    g.drawEllipse (cx - P, cy - P, 2.0f * P, 2.0f * P, 1.0f);

    // pointer
    const float a = startAngle + juce::jlimit (0.0f, 1.0f, position) * (endAngle - startAngle);
    juce::Path pointer;
    // The pointer runs from 0.3 to 0.92 of the body radius. It crosses the cap's edge at 0.66 B
    // and stops just short of the body's rim.
    pointer.startNewSubPath (pointOnArc (cx, cy, a, 0.3f * B));
    pointer.lineTo (pointOnArc (cx, cy, a, 0.92f * B));
    g.setColour (juce::Colour (0xfff2efe6).withMultipliedAlpha (e));
    g.strokePath (pointer, juce::PathStrokeType (juce::jmax (0.075f * s, 2.5f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));

    // The accent centre dot is drawn last, over the cap and the pointer.
    g.setColour (DeckPalette::accent.withMultipliedAlpha (e));
    g.fillEllipse (cx - D, cy - D, 2.0f * D, 2.0f * D);
}

//==============================================================================
void OrvoLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Background and outline share the 6 px corner. The outline is inset half a pixel so its 1 px
    // stroke stays inside the bounds.
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (repairUtf8Text (text), uiFont (13.0f, juce::Font::bold), findColour (juce::TooltipWindow::textColourId));

    juce::TextLayout layout;
    // Lines are balanced within a 400 px width, then the layout is drawn in the whole bounds with
    // centred justification.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    layout.draw (g, bounds);
}
