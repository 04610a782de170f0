/*
 * Lays out and paints the deck's header: the logo, the SESSION / ARRANGE switch, the time counter,
 * the input line, the RIRI row of numbered track cells, the REC lamp, the name plate and key, the
 * input meter and the update pill. resized works out every area, filling the right end from the
 * edge inward and placing the counter by the arrange flag. paint draws a cached background and
 * then the live text and cells over it. mouseUp acts only when a press and its release fall in the
 * same area.
 */
#include "deck/look/DeckDrawing.h"
#include "deck/DeckImpl.h"
#include "deck/DeckParts.h"
#include "update/UpdateSite.h"

namespace
{
    // Used both for the logo's area in resized and for the drawn height in paintBackground.
    constexpr int logoHeight = 58;

    // One half of the SESSION / ARRANGE switch.
    void paintModeSegment (juce::Graphics& g, juce::Rectangle<int> segment, const juce::String& text, bool lit)
    {
        // The lit half gets an accent fill inset by 3 px; the jmax calls keep a segment too small
        // for the inset from giving a negative size.
        if (lit)
        {
            const auto inset = segment.reduced (3);
            g.setColour (DeckPalette::accent);
            g.fillRoundedRectangle (inset.withSize (juce::jmax (0, inset.getWidth()), juce::jmax (0, inset.getHeight())).toFloat(), 5.0f);
        }
        g.setColour (lit ? DeckPalette::onAccent : DeckPalette::labelGrey);
        g.setFont (uiFont (9.5f, juce::Font::bold));
        g.drawText (text, segment, juce::Justification::centred, false);
    }
}

otupdate::UpdatePill::Style makeUpdatePillStyle()
{
    return { DeckPalette::accent, juce::Colours::white, juce::Colour (0xff1c1a18), juce::Colour (0xffede6d8),
             juce::Colour (0xff9a9186), juce::Colour (0xffe8702a), monoFont (12.0f, true).withExtraKerningFactor (0.04f),
             6.0f, "UPDATE" };
}

DeckComponent::Header::Header (DeckComponent* o)
    : owner (o),
      nameKey ("NEW RIRI", juce::Colour (0xffffa84d), monoFont (12.0f, true).withExtraKerningFactor (0.06f), 6.0f, true),
      updatePill (otupdate::desktopProductId, otupdate::runningVersion, makeUpdatePillStyle())
{
    recLamp.colour = DeckPalette::muted;
    inputMeter.compact = true;
    inputMeter.label = "IN";
    nameKey.setTooltip (juce::String::fromUTF8 ("Project name \xe2\x80\x94 click to rename. SAVE prints into ~/Music/VAZI DODU/<name>"));
    nameKey.setWantsKeyboardFocus (false);
    nameKey.setMouseClickGrabsKeyboardFocus (false);
    // The key never takes the keyboard focus, so a click on it leaves the focus where it was.
    nameKey.onClick = [this] { owner->impl->renameProject(); };
    // Clicks on the plate reach the header.
    namePlate.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (recLamp);
    addAndMakeVisible (namePlate);
    addAndMakeVisible (nameKey);
    addAndMakeVisible (inputMeter);
    // The pill shows itself only while there is a release to offer; a click opens the deck's
    // update window, and the header makes room for it whenever it shows or hides.
    addChildComponent (updatePill);
    updatePill.onRelease = [this] (const otupdate::Release& release) { owner->impl->showUpdate (release); };
    // Relaying out on each show or hide lets resized size the pill from its current ideal width.
    updatePill.onVisibilityChanged = [this] { resized(); };
}

DeckComponent::Header::~Header() = default;

void DeckComponent::Header::setInputText (const juce::String& text)
{
    // An unchanged line costs nothing, and a changed one repaints only its own strip of the
    // header.
    if (text == inputText)
        return;
    inputText = text;
    repaint (inputArea);
}

void DeckComponent::Header::resized()
{
    // 16 px side margins and 10 px top and bottom margins; all x positions below add the 16 back.
    const int innerW = juce::jmax (0, getWidth() - 32), innerH = juce::jmax (0, getHeight() - 20);

    const auto& logo = logoPlateImage();
    // The width that gives the logo its height at its aspect, at least 110; a 400 x 100 image
    // gives 232. jmax (1, ...) guards a zero-height image.
    const int logoW = juce::jmax (110, juce::roundToInt (logo.getWidth() * (double) logoHeight / juce::jmax (1, logo.getHeight())));
    logoArea = { 16, (innerH - logoHeight) / 2 + 10, logoW, logoHeight };
    // The cached panel holds the logo, so it must be redrawn at the new layout.
    backgroundCache.reset();

    // r is the width still free, taken from the right; each jmin keeps it from going negative.
    // With innerW 1000: the meter sits at x 932, the name column at 768, and the pill ends 14 px
    // to its left.
    int r = innerW;
    const int meterW = juce::jmin (r, 84);
    r -= meterW;
    inputMeter.setBounds (16 + r, 10, meterW, juce::jmin (innerH, 64));

    r -= juce::jmin (r, 14);
    const int columnW = juce::jmin (r, 150);
    r -= columnW;
    const int plateH = juce::jmin (innerH, 34);
    const int rest = innerH - plateH;
    const int keyGap = juce::jmin (rest, 6);
    namePlate.setBounds (16 + r, 10, columnW, plateH);
    // The key takes what is left under the plate and the gap, at most 34 px high and never
    // negative.
    nameKey.setBounds (16 + r, 10 + plateH + keyGap, columnW, juce::jmax (0, juce::jmin (rest - keyGap, 34)));

    // The update pill: the right end of what is left, 14 apart from the name plate.
    r -= juce::jmin (r, 14);
    const int pillW = juce::jmin (r, juce::jmax (128, updatePill.getIdealWidth()));
    updatePill.setBounds (16 + r - pillW, namePlate.getY() + 2, pillW, 30);

    // A 26 px switch whose centre lands on the inner area's centre (10 + innerH / 2), starting 24
    // px right of the logo.
    switchArea = { logoArea.getRight() + 24, innerH / 2 - 3, 184, 26 };

    if (arrange)
    {
        // In ARRANGE the counter, input line and RIRI row stand left-aligned, 224 px right of the
        // switch's left edge.
        const int x = switchArea.getX() + 224;
        timeArea = { x, 10, 240, 46 };
        inputArea = { x, timeArea.getBottom() + 2, 360, 14 };
        ririArea = { x, inputArea.getBottom() + 4, 140, 18 };
    }
    else
    {
        // The counter and the input line centred on the header.
        const int c = innerW / 2;
        timeArea = { c - 79, 10, 190, 40 };
        inputArea = { c - 164, timeArea.getBottom() + 2, 360, 14 };
        ririArea = { c - 47, inputArea.getBottom() + 4, 140, 18 };
    }
    // A 14 px lamp 8 px right of the counter, centred on its height.
    recLamp.setBounds (timeArea.getRight() + 8, timeArea.getY() - 7 + timeArea.getHeight() / 2, 14, 14);
}

void DeckComponent::Header::paintBackground (juce::Graphics& g)
{
    drawPanel (g, getLocalBounds().toFloat(), DeckPalette::body, 12.0f, true);

    const auto& logo = logoPlateImage();
    if (logo.isValid() && ! logoArea.isEmpty())
    {
        const float aspect = (float) logo.getWidth() / (float) juce::jmax (1, logo.getHeight());
        float h = (float) logoHeight, w = h * aspect;
        // Only a logo wider than its area is shrunk, and its height with it, so its aspect holds.
        if (w > (float) logoArea.getWidth())
        {
            w = (float) logoArea.getWidth();
            h = w / aspect;
        }
        g.drawImage (logo, { (float) logoArea.getX(), (float) logoArea.getCentreY() - h / 2.0f, w, h },
                     juce::RectanglePlacement::stretchToFit);
    }
}

void DeckComponent::Header::paint (juce::Graphics& g)
{
    // Only the background comes from the cache; the counter, input line, cells and switch are
    // painted afresh each time.
    backgroundCache.draw (g, *this, getLocalBounds(), 0, [this] (juce::Graphics& bg) { paintBackground (bg); },
                          DeckPalette::cream);

    const auto justification = arrange ? juce::Justification::centredLeft : juce::Justification::centred;
    g.setColour (juce::Colours::white);
    g.setFont (monoFont (arrange ? 38.0f : 32.0f, true));
    g.drawText (timeText, timeArea, justification, false);

    if (inputText.isNotEmpty())
    {
        g.setColour (DeckPalette::labelGrey);
        g.setFont (uiFont (10.0f));
        g.drawText (inputText, inputArea, justification, true);
    }

    auto row = ririArea;
    drawCaption (g, "RIRI", row.removeFromLeft (juce::jmin (row.getWidth(), 38)), DeckPalette::labelGrey, 10.0f,
                 juce::Justification::centredLeft);
    // Each cell is 18 px with a 4 px gap; cells past the row's end are skipped. State 2 is filled
    // with the accent, state 1 is bright with a black number, and any other state is dim.
    for (size_t i = 0; i < trackStates.size(); ++i)
    {
        const auto cell = row.removeFromLeft (juce::jmin (row.getWidth(), 18));
        row.removeFromLeft (juce::jmin (row.getWidth(), 4));
        if (cell.getWidth() <= 0)
            continue;
        const int state = trackStates[i];
        g.setColour (state == 2 ? DeckPalette::accent : juce::Colours::white.withAlpha (state == 1 ? 0.85f : 0.12f));
        g.fillRoundedRectangle (cell.toFloat(), 3.0f);
        g.setColour (state == 2 ? juce::Colours::white : state == 1 ? juce::Colours::black : DeckPalette::labelGrey);
        g.setFont (uiFont (9.0f, juce::Font::bold));
        g.drawText (juce::String ((int) i + 1), cell, juce::Justification::centred, false);
    }

    if (! switchArea.isEmpty())
    {
        g.setColour (DeckPalette::ink);
        g.fillRoundedRectangle (switchArea.toFloat(), 7.0f);
        const auto edge = switchArea.toFloat();
        g.setColour (juce::Colours::black.withAlpha (0.4f));
        g.drawRoundedRectangle (edge.getX() + 0.5f, edge.getY() + 0.5f, juce::jmax (0.0f, edge.getWidth() - 1.0f),
                                juce::jmax (0.0f, edge.getHeight() - 1.0f), 7.0f, 1.0f);
        auto segments = switchArea;
        // The left half is SESSION and the right half ARRANGE; the lit half follows arrange.
        const auto session = segments.removeFromLeft (switchArea.getWidth() / 2);
        paintModeSegment (g, session, "SESSION", ! arrange);
        paintModeSegment (g, segments, "ARRANGE", arrange);
    }
}

void DeckComponent::Header::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The hand cursor marks exactly the areas that mouseUp acts on.
    const bool active = inputArea.contains (p) || namePlate.getBounds().contains (p) || switchArea.contains (p);
    setMouseCursor (active ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void DeckComponent::Header::mouseUp (const juce::MouseEvent& e)
{
    const auto down = e.mouseDownPosition.roundToInt();
    const auto up = e.getPosition();
    // A press dragged out of an area before its release does nothing.
    const auto inBoth = [&] (juce::Rectangle<int> area) { return area.contains (down) && area.contains (up); };

    if (inBoth (switchArea))
    {
        // The right half shows the tracking view. With a 184 px switch, any x from its left edge +
        // 92 onward counts.
        const bool show = up.x >= switchArea.getX() + switchArea.getWidth() / 2;
        if (show != owner->trackingShown)
            owner->showTrackingView (show);
        return;
    }
    if (inBoth (inputArea))
    {
        owner->showSetup();
        return;
    }
    // The plate ignores clicks itself (set in the constructor), so its clicks reach this test.
    if (inBoth (namePlate.getBounds()))
        owner->showAbout();
}
