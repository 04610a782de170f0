// The store catalogue: which rows of a catalogue become units, with which state, in which
// order; damaged catalogues give no units and a reason; the embedded catalogue lists every
// built-in unit.
#include <gtest/gtest.h>

#include "app/services/EmbeddedResources.h"
#include "host/BuiltinFxFormat.h"
#include "host/ui/MarketplaceCatalogue.h"

using marketplace::UnitState;

namespace
{
    juce::String describe (const juce::Array<marketplace::Unit>& units)
    {
        juce::StringArray parts;
        for (auto& u : units)
            parts.add (u.id + (u.state == UnitState::available ? ":available"
                             : u.state == UnitState::comingSoon ? ":coming" : ":unlisted"));
        return parts.joinIntoString (" ");
    }

    juce::String catalogue (const char* rows) { return "{ \"units\": [" + juce::String (rows) + "] }"; }
}

TEST (MarketplaceCatalogue, RowsKeptAndTheirStates)
{
    struct Case { const char* what; const char* rows; const char* expected; };
    const Case cases[] = {
        { "tiers", R"({ "id": "tavik", "tier": "free" }, { "id": "sibbit", "tier": "coming" }, { "id": "zendra", "tier": "beta" })",
          "tavik:available sibbit:coming zendra:unlisted" },
        { "no tier, empty tier, a tier of another type or case",
          R"({ "id": "tavik" }, { "id": "tavik", "tier": "" }, { "id": "tavik", "tier": 1 }, { "id": "tavik", "tier": "Free" }, { "id": "tavik", "tier": ["free"] })",
          "tavik:unlisted tavik:unlisted tavik:unlisted tavik:unlisted tavik:unlisted" },
        { "brisalo announced is available; only an announced one",
          R"({ "id": "brisalo", "tier": "coming" }, { "id": "brisalo", "tier": "beta" }, { "id": "brisalo", "tier": "free" })",
          "brisalo:available brisalo:unlisted brisalo:available" },
        { "ids compare exactly", R"({ "id": "TAVIK", "tier": "free" }, { "id": " tavik", "tier": "free" }, { "id": "gate", "tier": "free" })", "" },
        { "ids not in the table, or not text", R"({ "id": "nebula", "tier": "free" }, { "id": 7, "tier": "free" }, { "id": null }, { "id": { "x": 1 } }, { "tier": "free" })", "" },
        { "rows that are not objects", R"(1, "klevor", null, true, ["klevor"], { "id": "klevor", "tier": "free" })", "klevor:available" },
        { "a second copy stays", R"({ "id": "klevor", "tier": "free" }, { "id": "klevor", "tier": "coming" })", "klevor:available klevor:coming" },
        { "catalogue order, not table order",
          R"({ "id": "zendra", "tier": "free" }, { "id": "preamp", "tier": "free" }, { "id": "tavik", "tier": "free" })",
          "zendra:available preamp:available tavik:available" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (marketplace::parseCatalogue (catalogue (c.rows))), c.expected) << c.what;
}

TEST (MarketplaceCatalogue, CardTextsComeFromTheRowAndTheIdentifierFromTheTable)
{
    juce::String error;
    const auto units = marketplace::parseCatalogue (catalogue (R"(
        { "id": "redolo", "name": "REDOLO", "eyebrow": "Tape echo", "category": "delay",
          "blurb": "Wow and \u00e9cho.", "render": "redolo.png", "tier": "free", "extra": [1, 2] },
        { "id": "console" },
        { "id": "clasko", "name": 42, "eyebrow": true, "blurb": { "text": "x" }, "category": [1], "render": null, "tier": "free" })"), &error);
    EXPECT_EQ (error, "");
    ASSERT_EQ (units.size(), 3);

    EXPECT_EQ (units[0].id, "redolo");
    EXPECT_EQ (units[0].uri, "orvotech://vintage-delay");
    EXPECT_EQ (units[0].name, "REDOLO");
    EXPECT_EQ (units[0].eyebrow, "Tape echo");
    EXPECT_EQ (units[0].category, "delay");
    EXPECT_EQ (units[0].blurb, juce::String::fromUTF8 ("Wow and \xc3\xa9" "cho."));
    EXPECT_EQ (units[0].render, "redolo.png");

    // Missing keys give empty texts.
    EXPECT_EQ (units[1].uri, "orvotech://6-band-eq");
    EXPECT_TRUE (units[1].name.isEmpty() && units[1].eyebrow.isEmpty() && units[1].blurb.isEmpty());

    // Numbers and flags read as text; objects, arrays and null have no text to show.
    EXPECT_EQ (units[2].name, "42");
    EXPECT_EQ (units[2].eyebrow, "1");
    EXPECT_EQ (units[2].blurb, "");
    EXPECT_EQ (units[2].category, "");
    EXPECT_EQ (units[2].render, "");
}

// A control character in a card's text (U+001C..U+001E end a paragraph for the bidi algorithm
// but not a line) made the framework's text layout read past its buffers when the card was
// drawn. Card texts lose them where the catalogue is read; the blurb, drawn on up to three
// lines, keeps its line breaks.
TEST (MarketplaceCatalogue, CardTextsLoseTheirControlCharacters)
{
    const auto units = marketplace::parseCatalogue (catalogue (R"(
        { "id": "redolo", "name": "RE\u001cDOLO\u0007", "eyebrow": "Tape\techo\u001d", "category": "de\u0085lay",
          "blurb": "One line.\r\nTwo\u001e lines.\rThree.\u009f", "render": "r\u001f.png", "tier": "fr\u001cee" })"));
    ASSERT_EQ (units.size(), 1);
    const auto& u = units[0];
    EXPECT_EQ (u.name, "REDOLO");
    EXPECT_EQ (u.eyebrow, "Tapeecho");
    EXPECT_EQ (u.category, "delay");
    EXPECT_EQ (u.blurb, "One line.\nTwo lines.\nThree.");
    EXPECT_EQ (u.render, "r.png");
    EXPECT_EQ (u.state, UnitState::available);

    // drawn as the card draws them
    juce::Image card (juce::Image::ARGB, 272, 218, true);
    juce::Graphics g (card);
    for (const auto& text : { u.eyebrow, u.name, u.blurb })
        g.drawFittedText (text, card.getBounds().reduced (18), juce::Justification::topLeft, 3);
}

TEST (MarketplaceCatalogue, DamagedCataloguesGiveNoUnitsAndAReason)
{
    const juce::String texts[] = {
        "",
        "{ \"units\": [ { \"id\": \"tavik\", \"tier\": \"free\" } ",      // cut short
        "[ { \"id\": \"tavik\", \"tier\": \"free\" } ]",                  // root is not an object
        "\"units\"",
        "{ \"units\": { \"0\": { \"id\": \"tavik\", \"tier\": \"free\" } } }",   // not an array
        "{ \"units\": \"tavik\" }",
        "{ \"catalogue\": [ { \"id\": \"tavik\", \"tier\": \"free\" } ] }",      // no "units"
    };

    for (const auto& text : texts)
    {
        juce::String error;
        EXPECT_TRUE (marketplace::parseCatalogue (text, &error).isEmpty()) << text.substring (0, 80);
        EXPECT_TRUE (error.isNotEmpty()) << text.substring (0, 80);
    }

    // An empty list is a valid catalogue without units.
    juce::String error = "x";
    EXPECT_TRUE (marketplace::parseCatalogue ("{ \"units\": [] }", &error).isEmpty());
    EXPECT_EQ (error, "");
}

TEST (MarketplaceCatalogue, TableNamesFifteenBuiltinUnits)
{
    juce::StringArray ids, uris;
    for (const auto& pair : marketplace::unitUriTable)
    {
        ids.addIfNotAlreadyThere (pair.id);
        uris.addIfNotAlreadyThere (pair.uri);
        EXPECT_NE (findBuiltinFxByUri (pair.uri), nullptr) << pair.uri;
    }
    EXPECT_EQ (ids.size(), 15);
    EXPECT_EQ (uris.size(), 15);
}

TEST (MarketplaceCatalogue, EmbeddedCatalogueListsEveryBuiltinUnit)
{
    int size = 0;
    const char* data = lookupEmbeddedResource ("marketplace_json", size);
    ASSERT_NE (data, nullptr);
    // exactly the file's bytes, nothing of the padding after them
    EXPECT_EQ (size, juce::File (VAZIDODU_SOURCE_DIR "/src/resources/marketplace.json").getSize());

    juce::String error;
    const auto units = marketplace::parseCatalogue (juce::String::fromUTF8 (data, size), &error);
    EXPECT_EQ (error, "");
    ASSERT_EQ (units.size(), 15);

    juce::StringArray uris;
    for (const auto& u : units)
    {
        uris.addIfNotAlreadyThere (u.uri);
        EXPECT_EQ (u.state, UnitState::available) << u.id;
        EXPECT_TRUE (u.name.isNotEmpty() && u.eyebrow.isNotEmpty() && u.blurb.isNotEmpty()) << u.id;
    }
    EXPECT_EQ (uris.size(), 15);
}
