/*
 * Tests the program's embedded-resource lookup against the generated BinaryData table. Every entry
 * must be found by identifier in table order, while unknown, misspelled, null, empty or
 * hash-sharing identifiers must give null and size 0. Pictures must decode at their listed sizes,
 * fonts must load, and the JSON documents must parse the way the program parses them. The layout
 * test walks each faceplate's knobs, switches and button banks, binds their ids as the faceplate
 * editor does, and checks every shape lies inside its crop. The catalogue test checks each
 * built-in unit has exactly one free card with its text fields filled.
 */
#include <gtest/gtest.h>
#include "app/services/EmbeddedResources.h"
#include "app/services/UntrustedText.h"
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>

namespace
{
    // One row per embedded resource, in the order BinaryData::entries must hold them.
    struct Expected
    {
        const char* identifier;
        const char* fileName;
        // Both 0 marks a resource that is not a picture; PicturesDecodeAtTheirSizes skips such
        // rows.
        int width, height;   // pictures only
    };

    // The program's resource order.
    const Expected table[] = {
        { "Righteous_ttf", "Righteous.ttf", 0, 0 },
        { "SpaceMono_ttf", "SpaceMono.ttf", 0, 0 },
        { "SpaceMonoBold_ttf", "SpaceMonoBold.ttf", 0, 0 },
        { "fx_wood_png", "fx_wood.png", 480, 480 },
        { "vazidodu_mark_png", "vazidodu_mark.png", 512, 512 },
        { "vazidodu_icon_png", "vazidodu_icon.png", 1024, 1024 },
        { "deck_logo_plate_png", "deck_logo_plate.png", 600, 240 },
        { "deck_nameplate_png", "deck_nameplate.png", 744, 276 },
        { "Oswald_ttf", "Oswald.ttf", 0, 0 },
        { "BebasNeue_ttf", "BebasNeue.ttf", 0, 0 },
        { "marketplace_json", "marketplace.json", 0, 0 },
        { "controls_json", "controls.json", 0, 0 },
        { "meters_json", "meters.json", 0, 0 },
        { "orvostressor_png", "orvostressor.png", 1600, 274 },
        { "clasko_png", "clasko.png", 1600, 489 },
        { "zendra_png", "zendra.png", 1600, 1094 },
        { "tavik_png", "tavik.png", 1600, 489 },
        { "redolo_png", "redolo.png", 1600, 274 },
        { "preamp_png", "preamp.png", 1600, 238 },
        { "spoolix_png", "spoolix.png", 1600, 586 },
        { "dimension_png", "dimension.png", 1600, 238 },
        { "sibbit_png", "sibbit.png", 1600, 238 },
        { "spring_png", "spring.png", 1600, 238 },
    };

    juce::String textOf (const char* identifier)
    {
        // Decodes exactly the size bytes the lookup reports, so no terminator is needed; an
        // unknown identifier gives an empty string, which parsedJson then reports as a parse
        // error.
        int size = 0;
        auto* data = lookupEmbeddedResource (identifier, size);
        return data == nullptr ? juce::String() : juce::String::fromUTF8 (data, size);
    }

    // The embedded documents are read the way the program reads them.
    juce::var parsedJson (const char* identifier)
    {
        juce::var v;
        // A parse error is recorded as a non-fatal failure naming the identifier, and the var is
        // returned as the parser left it.
        const auto error = untrusted::parseJson (textOf (identifier), v);
        EXPECT_TRUE (error.isEmpty()) << identifier << ": " << error;
        return v;
    }
}

TEST (EmbeddedResources, AllTwentyThreeInTableOrderAndFoundByIdentifier)
{
    // Asserted first, so the loop's 23 indexes into both BinaryData::entries and table stay in
    // bounds.
    ASSERT_EQ (BinaryData::entryCount, 23);
    std::set<unsigned int> hashes;
    for (int i = 0; i < 23; ++i)
    {
        const auto& e = BinaryData::entries[i];
        SCOPED_TRACE (table[i].identifier);
        EXPECT_STREQ (e.identifier, table[i].identifier);
        EXPECT_STREQ (e.fileName, table[i].fileName);
        // Starts at -1 so that a lookup that never writes size fails both the equality and the
        // greater-than-zero checks.
        int size = -1;
        auto* data = lookupEmbeddedResource (table[i].identifier, size);
        // Compared by pointer: the lookup must hand back the table's own bytes for that entry.
        EXPECT_EQ (data, e.data);
        EXPECT_EQ (size, *e.size);
        EXPECT_GT (size, 0);
        // If any two identifiers collided, the set would end up holding fewer than 23 hashes.
        hashes.insert (embeddedResourceHash (table[i].identifier));
    }
    EXPECT_EQ (hashes.size(), 23u) << "two identifiers share a hash";
}

TEST (EmbeddedResources, UnknownNullEmptyAndMisspelledIdentifiersGiveNothing)
{
    int size = -1;
    auto* meters = lookupEmbeddedResource ("meters_json", size);
    ASSERT_NE (meters, nullptr);
    // The meters document is expected to open with a JSON object.
    EXPECT_EQ (meters[0], '{');
    EXPECT_EQ (size, BinaryData::meters_jsonSize);

    // a file name, another letter case, null, empty: null and size 0, whatever size held before
    for (const char* id : { "meters.json", "Preamp_png", "PREAMP_PNG", "preamp_png ", "preamp", "" })
    {
        // Reset to 77 on each pass, so a lookup that leaves size untouched on failure is caught;
        // the trailing space and the missing suffix show matching is exact, neither trimmed nor by
        // prefix.
        size = 77;
        EXPECT_EQ (lookupEmbeddedResource (id, size), nullptr) << '"' << id << '"';
        EXPECT_EQ (size, 0) << '"' << id << '"';
    }
    size = 77;
    // A null identifier must be handled like the others: null back and size cleared.
    EXPECT_EQ (lookupEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, TextSharingAHashWithAResourceFindsNothing)
{
    // h = h * 31 + c: one more in one byte and 31 less in the next keeps the hash
    std::string twin = "preamp_png";
    // 'p' becomes 'q' and 'r' (114) becomes 'S' (83), giving "qSeamp_png"; after two bytes h = c0
    // * 31 + c1 gains 31 from the first change and loses 31 from the second, and every later byte
    // carries the same h forward.
    twin[0] = (char) (twin[0] + 1);
    twin[1] = (char) (twin[1] - 31);
    ASSERT_NE (twin, "preamp_png");
    ASSERT_EQ (embeddedResourceHash (twin.c_str()), embeddedResourceHash ("preamp_png"));

    int size = -1;
    // The hashes match, so only a full comparison of the text after the hash lookup can make this
    // give null.
    EXPECT_EQ (lookupEmbeddedResource (twin.c_str(), size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, PicturesDecodeAtTheirSizes)
{
    for (const auto& t : table)
    {
        // Fonts and JSON documents carry width 0 in the table.
        if (t.width == 0)
            continue;
        SCOPED_TRACE (t.identifier);
        int size = 0;
        auto* data = lookupEmbeddedResource (t.identifier, size);
        ASSERT_NE (data, nullptr);
        // The format is detected from the bytes themselves, so a PNG that fails to decode shows up
        // as an invalid image.
        const auto img = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), t.width);
        EXPECT_EQ (img.getHeight(), t.height);
    }
}

TEST (EmbeddedResources, JsonDocumentsAreUtf8WithCrLfLines)
{
    for (const char* id : { "marketplace_json", "controls_json", "meters_json" })
    {
        SCOPED_TRACE (id);
        int size = 0;
        auto* data = lookupEmbeddedResource (id, size);
        ASSERT_NE (data, nullptr);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (data, size));
        int lines = 0;
        // Every LF must follow a CR and every CR must precede an LF; the i > 0 and i + 1 < size
        // guards keep the neighbour reads inside the buffer.
        for (int i = 0; i < size; ++i)
            if (data[i] == '\n')
            {
                ++lines;
                EXPECT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at byte " << i;
            }
            else if (data[i] == '\r')
            {
                EXPECT_TRUE (i + 1 < size && data[i + 1] == '\n') << "bare CR at byte " << i;
            }
        // More than one line, so the CRLF check was not passed vacuously by a single-line
        // document.
        EXPECT_GT (lines, 1);
        EXPECT_TRUE (parsedJson (id).isObject());
    }
}

TEST (EmbeddedResources, FontsLoadAsTypefaces)
{
    for (const auto* id : { "Righteous_ttf", "SpaceMono_ttf", "SpaceMonoBold_ttf", "Oswald_ttf", "BebasNeue_ttf" })
    {
        int size = 0;
        auto* data = lookupEmbeddedResource (id, size);
        ASSERT_NE (data, nullptr) << id;
        // A null face means the bytes are not a font the system accepts.
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (face, nullptr) << id;
        EXPECT_TRUE (face->getName().isNotEmpty()) << id;
    }
}

namespace
{
    // Each faceplate unit's parameter ids, and the ids its faceplate must bind.
    struct FaceplateUnit
    {
        // The key under "units" in controls.json.
        const char* key;
        int cropHeight;
        // parameters are all of the unit's ids; bound is the subset its layout must bind (preamp
        // leaves "in" unbound, tavik leaves "opto").
        std::set<std::string> parameters, bound;
    };

    // zendra's bound list is in a different order, which does not matter because the sets are
    // compared without regard to order.
    const std::vector<FaceplateUnit> faceplates {
        { "orvostressor", 274, { "in", "input", "attack", "release", "output", "ratio" },
                               { "in", "input", "attack", "release", "output", "ratio" } },
        { "clasko", 489, { "in", "threshold", "ratio", "attack", "release", "makeup", "mix", "schpf" },
                         { "in", "threshold", "ratio", "attack", "release", "makeup", "mix", "schpf" } },
        { "zendra", 1094, { "in", "gain", "ceiling", "release", "auto", "character", "os", "truepeak", "dither" },
                          { "in", "gain", "ceiling", "release", "character", "os", "dither", "auto", "truepeak" } },
        { "tavik", 489, { "in", "thresh", "ratio", "attack", "release", "gain", "opto" },
                        { "in", "thresh", "ratio", "attack", "release", "gain" } },
        { "redolo", 274, { "in", "time", "feedback", "mix", "tone" }, { "in", "time", "feedback", "mix", "tone" } },
        { "preamp", 238, { "in", "drive", "iron", "air" }, { "drive", "iron", "air" } },
        { "spoolix", 485, { "in", "drive", "output" }, { "drive", "output" } },
        { "dimension", 238, { "in", "rate", "depth", "mix", "width" }, { "rate", "depth", "mix" } },
        { "sibbit", 238, { "in", "freq", "amount", "listen" }, { "freq", "amount" } },
        { "spring", 238, { "in", "dwell", "tone", "mix" }, { "dwell", "tone", "mix" } },
    };

    // How the faceplate editor binds a layout id: ignoring case, else through its alias table.
    std::string boundId (const juce::String& layoutId, const std::set<std::string>& parameters)
    {
        // Example: "Oversampling " trims and lowercases to "oversampling", matches no zendra
        // parameter, then maps through the alias table to "os"; an id matching neither path
        // returns an empty string.
        auto id = layoutId.trim().toLowerCase();
        const std::map<juce::String, juce::String> aliases { { "oversampling", "os" }, { "autorelease", "auto" }, { "thresh", "threshold" } };
        for (auto& p : parameters)
            if (id == juce::String (p).toLowerCase())
                return p;
        if (auto a = aliases.find (id); a != aliases.end())
            for (auto& p : parameters)
                if (a->second == juce::String (p).toLowerCase())
                    return p;
        return {};
    }

    void expectInside (const juce::Rectangle<float>& r, float height, const juce::String& what)
    {
        // The crop is 1600 design units wide and height tall; every shape must lie wholly within
        // it.
        EXPECT_FALSE (r.isEmpty()) << what;
        EXPECT_GE (r.getX(), 0.0f) << what;
        EXPECT_GE (r.getY(), 0.0f) << what;
        EXPECT_LE (r.getRight(), 1600.0f) << what;
        EXPECT_LE (r.getBottom(), height) << what;
    }
}

TEST (EmbeddedResources, ControlsLayoutCoversEveryFaceplateWithRealParameters)
{
    const auto units = parsedJson ("controls_json")["units"];
    ASSERT_TRUE (units.isObject());
    for (const auto& unit : faceplates)
    {
        SCOPED_TRACE (unit.key);
        const auto layout = units[unit.key];
        ASSERT_TRUE (layout.isObject());
        // The JSON crop height bounds every shape below; it is compared to the expected value
        // after truncation to int.
        const float h = (float) layout["cropHeight"];
        EXPECT_EQ ((int) h, unit.cropHeight);

        std::set<std::string> bound;
        auto bind = [&] (const juce::var& o)
        {
            const auto id = boundId (o["id"].toString(), unit.parameters);
            // An unbound id still inserts an empty string, so the final set comparison fails as
            // well.
            EXPECT_FALSE (id.empty()) << "unbound id " << o["id"].toString();
            bound.insert (id);
        };
        auto circle = [&] (const juce::var& o)
        {
            const float r = (float) o["r"];
            EXPECT_GT (r, 0.0f);
            // The circle is checked through its bounding square, centre minus radius, with a side
            // of twice the radius.
            expectInside ({ (float) o["cx"] - r, (float) o["cy"] - r, 2 * r, 2 * r }, h, o["id"].toString());
        };
        auto rect = [] (const juce::var& o) { return juce::Rectangle<float> ((float) o["x"], (float) o["y"], (float) o["w"], (float) o["h"]); };

        if (auto* items = layout["knobs"]["items"].getArray())
            for (auto& k : *items) { bind (k); circle (k); }
        if (auto* rs = layout["rotarySwitches"].getArray())
            for (auto& k : *rs) { bind (k); circle (k); }

        std::vector<juce::var> banks;
        // A layout may give one bank as "buttonBank" or several as "buttonBanks"; both are
        // gathered into one list.
        if (layout["buttonBank"].isObject()) banks.push_back (layout["buttonBank"]);
        if (auto* bs = layout["buttonBanks"].getArray()) banks.insert (banks.end(), bs->begin(), bs->end());
        for (auto& b : banks)
        {
            bind (b);
            ASSERT_NE (b["buttons"].getArray(), nullptr);
            for (auto& button : *b["buttons"].getArray())
                expectInside (b.hasProperty ("y") ? rect (b).withX ((float) button["x"]) : rect (button), h, b["id"].toString());
        }
        if (auto* sw = layout["switches"].getArray())
            for (auto& s : *sw)
            {
                bind (s);
                // Paddles are checked by their rectangle; other switches by their lamp's circle,
                // or by the switch's own circle when there is no lamp.
                if (s["type"].toString() == "paddle")
                    expectInside (rect (s["rect"]), h, s["id"].toString());
                else
                    circle (s["lamp"].isObject() ? s["lamp"] : s);
            }
        // Every id the layout must bind has to appear, and nothing else.
        EXPECT_EQ (bound, unit.bound);
    }
}

TEST (EmbeddedResources, CatalogueHasACardForEveryBuiltInUnit)
{
    // catalogue id -> built-in identifier, as the store maps them
    const std::map<juce::String, juce::String> registry {
        { "tavik", "orvotech://la-o-leveling-amp" }, { "orvostressor", "orvotech://orvostress-comp" },
        { "clasko", "orvotech://clasko-bus" },       { "console", "orvotech://6-band-eq" },
        { "tapesat", "orvotech://tape-saturator" },  { "redolo", "orvotech://vintage-delay" },
        { "dimension", "orvotech://dimension" },     { "sibbit", "orvotech://de-ess" },
        { "klevor", "orvotech://gate" },             { "preamp", "orvotech://preamp" },
        { "omaster", "orvotech://omaster" },         { "spring", "orvotech://spring-reverb" },
        { "brisalo", "orvotech://brisalo-vox" },     { "gorveltube", "orvotech://gorvel-tube" },
        { "zendra", "orvotech://zendra" },
    };
    const auto root = parsedJson ("marketplace_json");
    auto* units = root["units"].getArray();
    ASSERT_NE (units, nullptr);
    std::set<juce::String> seen;
    for (auto& u : *units)
    {
        const auto id = u["id"].toString();
        // Cards for other units are skipped.
        if (registry.count (id) == 0)
            continue;
        // insert reports false on a repeat, catching a second card with the same id.
        EXPECT_TRUE (seen.insert (id).second) << "two cards for " << id;
        EXPECT_EQ (u["tier"].toString(), "free") << id;
        for (auto* key : { "name", "eyebrow", "category", "blurb", "render" })
            EXPECT_TRUE (u[key].toString().isNotEmpty()) << id << " has no " << key;
    }
    // Together with the duplicate check, this gives exactly one card per built-in unit.
    EXPECT_EQ (seen.size(), registry.size());
}
