#pragma once
// The store's catalogue: the built-in units as the embedded "marketplace.json" describes them.
#include <juce_core/juce_core.h>

namespace marketplace
{
    enum class UnitState
    {
        available,    // can be added to a VST BOX
        comingSoon,   // announced, cannot be added yet
        unlisted      // a tier the store does not know; cannot be added
    };

    // One card's worth of catalogue data.
    struct Unit
    {
        juce::String id;         // catalogue id, one of unitUriTable's
        juce::String uri;        // the built-in unit's identifier
        juce::String name;
        juce::String eyebrow;    // small line above the name
        juce::String category;
        juce::String blurb;
        juce::String render;     // picture file name
        UnitState state = UnitState::unlisted;
    };

    struct UriPair
    {
        const char* id;
        const char* uri;
    };

    // Catalogue id -> built-in unit identifier. Only the rows listed here reach the store.
    constexpr int numUnitUris = 15;
    extern const UriPair unitUriTable[numUnitUris];

    // The kept units in catalogue order. Text that is not JSON, a root that is not an object or
    // a "units" value that is not an array gives no units and, in *error when given, the reason
    // in plain words; rows that are not objects or whose id is not in the table are skipped.
    // A row listed twice gives two units.
    juce::Array<Unit> parseCatalogue (const juce::String& text, juce::String* error = nullptr);
}
