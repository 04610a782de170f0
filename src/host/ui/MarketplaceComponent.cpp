// The store view: the catalogue's units as a grid of cards in a viewport.
#include "host/ui/MarketplaceComponent.h"

#include "app/services/EmbeddedResources.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginHost.h"

namespace
{
    // background also fills each card's faceplate well, so the well reads as cut into the card
    // face.
    const juce::Colour background { 0xff1a1816 }, cardFace { 0xff262220 }, cardOutline { 0xff3a332e },
                       dimText { 0xff8a7f74 }, eyebrowColour { 0xffe8973a }, nameColour { 0xfff2e8d5 };

    // An empty string when the resource is missing or has no bytes; what the store then shows is
    // decided by the catalogue parser's result.
    juce::String embeddedCatalogue()
    {
        int size = 0;
        const char* data = lookupEmbeddedResource ("marketplace_json", size);
        return data != nullptr && size > 0 ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    juce::Font nameFont (float height) { return juce::Font (juce::FontOptions (height, juce::Font::bold)); }
    juce::Font plainFont (float height) { return juce::Font (juce::FontOptions (height)); }

    // The next row of a card: at most `height` of what is left of the vertical space.
    juce::Rectangle<int> takeRow (int& y, int& left, int x, int width, int height)
    {
        // Clamping to left keeps rows inside the card. With 36 px left and a 72 px request, the
        // row gets 36 px and left drops to 0, so every later row has zero height.
        const int h = juce::jmin (left, height);
        juce::Rectangle<int> row (x, y, width, h);
        y += h;
        left -= h;
        return row;
    }
}

//==============================================================================
MarketplaceComponent::MarketplaceComponent (Settings& s, PluginHost& h, AddCallback callback)
    : MarketplaceComponent (s, h, std::move (callback), embeddedCatalogue())
{
}

MarketplaceComponent::MarketplaceComponent (Settings& s, PluginHost& h, AddCallback callback,
                                            const juce::String& catalogueText)
    : settings (s), host (h), onAdd (std::move (callback))
{
    juce::String problem;
    // A reader problem and a valid but empty list are told apart by whether problem was filled;
    // either way units is empty and no cards are built.
    units = marketplace::parseCatalogue (catalogueText, &problem);
    if (units.isEmpty())
    {
        emptyText = problem.isNotEmpty() ? "The store catalogue could not be read." : "The store catalogue lists no units.";
        emptyDetail = problem;
    }

    // false: the grid is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);

    rebuildCards();
    // rebuildCards already ran resized at zero size, giving one column; setSize lays the grid out
    // again at the real width.
    setSize (900, 640);
}

MarketplaceComponent::~MarketplaceComponent()
{
    // Cards go first while the grid they sit in still exists, then the viewport lets go of the
    // grid before the members are destroyed.
    cards.clear();
    viewport.setViewedComponent (nullptr, false);
}

void MarketplaceComponent::rebuildCards()
{
    cards.clear();
    for (const auto& unit : units)
    {
        auto* card = cards.add (new Card (unit));
        // Capturing this is bounded by the cards array, which this view owns and clears in its
        // destructor.
        card->onAdd = [this] (const marketplace::Unit& u) { addUnitToVstBox (u); };
        grid.addAndMakeVisible (card);
    }
    resized();
}

void MarketplaceComponent::addUnitToVstBox (const marketplace::Unit& unit)
{
    // Without a built-in format the click does nothing and shows nothing.
    auto* format = host.getBuiltinFormat();
    if (format == nullptr)
        return;

    for (const auto& description : format->getDescriptions())
    {
        // The unit's uri is matched against each description's fileOrIdentifier, and only the
        // first match is passed on.
        if (description.fileOrIdentifier == unit.uri)
        {
            // A copy: adding may run the message loop, in which this view can go away.
            if (auto callback = onAdd)
                callback (juce::PluginDescription (description));
            return;
        }
    }
}

void MarketplaceComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);

    // Only the empty state draws text. With cards, just the background is filled and the grid in
    // the viewport covers it.
    if (cards.isEmpty() && emptyText.isNotEmpty())
    {
        auto area = getLocalBounds().reduced (40, 0).withTrimmedTop (60);
        g.setColour (nameColour);
        g.setFont (nameFont (15.0f));
        g.drawFittedText (emptyText, area.removeFromTop (26), juce::Justification::centredTop, 1);
        g.setColour (dimText);
        g.setFont (plainFont (13.0f));
        if (emptyDetail.isNotEmpty())
            g.drawFittedText (emptyDetail, area.removeFromTop (20), juce::Justification::centredTop, 1);
        g.drawFittedText ("The built-in units are still listed under + ADD PLUGIN in every VST BOX.",
                          area.removeFromTop (20), juce::Justification::centredTop, 1);
    }
}

void MarketplaceComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    viewport.setBounds (0, 0, w, h);

    const int usable = w - viewport.getScrollBarThickness();
    // The scroll bar's width is reserved even when it is hidden. For example, width 900 with a 16
    // px bar gives usable 884; 884 - 10 > 272, so columns = 884 / 282 = 3. A view too narrow for
    // one card still gets one column.
    const int columns = usable - margin > cardWidth ? juce::jmax (1, usable / pitchX) : 1;
    const int rows = (cards.size() + columns - 1) / columns;
    // The grid is at least the view's height so it covers the whole viewport. Fifteen cards in 3
    // columns make 5 rows: 5 * 228 + 10 = 1150 px.
    grid.setSize (columns * pitchX + margin, juce::jmax (h, rows * pitchY + margin));

    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds ((i % columns) * pitchX + margin, (i / columns) * pitchY + margin, cardWidth, cardHeight);
}

//==============================================================================
MarketplaceComponent::Card::Card (const marketplace::Unit& u) : unit (u)
{
    // Texts are laid out once, not on every scroll frame.
    setBufferedToImage (true);
    addAndMakeVisible (button);
    button.onClick = [this]
    {
        // Copies: the callback may run the message loop, in which this card can go away.
        if (auto callback = onAdd)
        {
            const auto shown = unit;
            callback (shown);
        }
    };
    // The button's text and enabled state follow unit.state; only available units can be added.
    refreshButton();
}

void MarketplaceComponent::Card::refreshButton()
{
    const bool available = unit.state == marketplace::UnitState::available;
    button.setButtonText (available ? "ADD TO VST BOX" : "COMING SOON");
    button.setEnabled (available);
    resized();
}

void MarketplaceComponent::Card::resized()
{
    // There is an 18 px inset on every side, and the button sits at the bottom of the inner area,
    // at most 26 px tall. A 218 px card gives inner 182, so the button's y is 18 + 156 = 174.
    const int inner = juce::jmax (0, getHeight() - 36);
    const int b = juce::jmin (inner, 26);
    button.setBounds (18, 18 + inner - b, juce::jmax (0, getWidth() - 36), b);
}

void MarketplaceComponent::Card::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int iw = juce::jmax (0, w - 36);
    int left = juce::jmax (0, h - 36);
    int y = 18;

    // The face is inset 6 px so the outline stroke stays inside the card's bounds.
    const juce::Rectangle<float> face (6.0f, 6.0f, (float) juce::jmax (0, w - 12), (float) juce::jmax (0, h - 12));
    g.setColour (cardFace);
    g.fillRoundedRectangle (face, 8.0f);
    g.setColour (cardOutline);
    g.drawRoundedRectangle (face, 8.0f, 1.0f);

    // Rows are taken top-down from the 18 px inset; on a 218 px card left starts at 182 and
    // shrinks with each row.
    const auto well = takeRow (y, left, 18, iw, 72);
    g.setColour (background);
    g.fillRoundedRectangle (well.toFloat(), 5.0f);
    g.setColour (dimText);
    g.setFont (plainFont (11.0f));
    g.drawText ("faceplate", well, juce::Justification::centred, true);

    // An 8 px spacer between the well and the eyebrow, taken only to move y on.
    takeRow (y, left, 18, iw, 8);

    g.setColour (eyebrowColour);
    g.setFont (plainFont (10.0f));
    g.drawText (unit.eyebrow.toUpperCase(), takeRow (y, left, 18, iw, 13), juce::Justification::topLeft, true);

    g.setColour (nameColour);
    g.setFont (nameFont (17.0f));
    g.drawText (unit.name, takeRow (y, left, 18, iw, 22), juce::Justification::topLeft, true);

    if (unit.state == marketplace::UnitState::comingSoon)
    {
        g.setColour (dimText);
        g.setFont (nameFont (11.0f));
        // Drawn at the inner top edge over the well's top-right corner, outside takeRow, so it
        // takes no vertical space from the rows below.
        g.drawText ("COMING SOON", juce::Rectangle<int> (18, 18, iw, juce::jmin (juce::jmax (0, h - 36), 14)),
                    juce::Justification::topRight, true);
    }

    g.setColour (dimText);
    g.setFont (nameFont (12.0f));
    // Up to three lines, using the line breaks textOf kept for the blurb only.
    g.drawFittedText (unit.blurb, takeRow (y, left, 18, iw, 46), juce::Justification::topLeft, 3);
}
