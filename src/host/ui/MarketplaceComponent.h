#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "host/ui/MarketplaceCatalogue.h"

#include <functional>

namespace juce { class PluginDescription; }
class PluginHost;
class Settings;

// The store: a scrolling grid of cards, one per built-in unit in the embedded catalogue. A
// card shows the unit's eyebrow, name and blurb; its "ADD TO VST BOX" hands the unit's built-in
// plug-in description to onAdd. Message thread only; the settings and host outlive the view.
class MarketplaceComponent : public juce::Component
{
public:
    class Card;
    using AddCallback = std::function<void (const juce::PluginDescription&)>;

    // Reads the embedded catalogue; 900 x 640.
    MarketplaceComponent (Settings&, PluginHost&, AddCallback onAdd);
    // The same over a catalogue text of the caller's.
    MarketplaceComponent (Settings&, PluginHost&, AddCallback onAdd, const juce::String& catalogueText);
    ~MarketplaceComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One card per unit, in order, then the layout.
    void rebuildCards();
    // A card's action: the built-in description with the unit's identifier goes to onAdd;
    // nothing happens when there is none.
    void addUnitToVstBox (const marketplace::Unit&);

    static constexpr int cardWidth = 272, cardHeight = 218, pitchX = 282, pitchY = 228, margin = 10;

    Settings& settings;
    PluginHost& host;
    AddCallback onAdd;
    juce::Array<marketplace::Unit> units;
    juce::Viewport viewport;
    juce::Component grid;
    juce::OwnedArray<Card> cards;
    // Why the store is empty, when it is: a line shown instead of the cards, and the reader's
    // reason under it when the catalogue could not be read.
    juce::String emptyText, emptyDetail;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarketplaceComponent)
};

// One unit: a face with a faceplate well, eyebrow, name, blurb and the action button, enabled
// only for an available unit.
class MarketplaceComponent::Card : public juce::Component
{
public:
    explicit Card (const marketplace::Unit&);
    ~Card() override = default;

    void paint (juce::Graphics&) override;
    void resized() override;
    void refreshButton();

    std::function<void (const marketplace::Unit&)> onAdd;
    marketplace::Unit unit;
    juce::TextButton button;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
};
