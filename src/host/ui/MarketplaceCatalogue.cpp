/*
 * Turns catalogue JSON into store units. parseCatalogue reads the text with the untrusted JSON
 * reader and takes the root object's "units" array. It keeps each object row whose id matches an
 * entry of unitUriTable, and takes that unit's id and URI from the table rather than from the row.
 * The other card fields are read through textOf, and the "tier" text sets each unit's state. A
 * parse failure gives no units, and the reason goes into the optional error string.
 */
#include "host/ui/MarketplaceCatalogue.h"

#include "app/services/UntrustedText.h"

namespace marketplace
{
    // Order here has no effect on output order, because units follow the catalogue's rows.
    // findPair scans this table from the top, so if an id appeared here twice, its first entry
    // would always be the one used.
    const UriPair unitUriTable[numUnitUris] = {
        { "tavik",        "orvotech://la-o-leveling-amp" },
        { "orvostressor", "orvotech://orvostress-comp" },
        { "clasko",       "orvotech://clasko-bus" },
        { "console",      "orvotech://6-band-eq" },
        { "tapesat",      "orvotech://tape-saturator" },
        { "redolo",       "orvotech://vintage-delay" },
        { "dimension",    "orvotech://dimension" },
        { "sibbit",       "orvotech://de-ess" },
        { "klevor",       "orvotech://gate" },
        { "preamp",       "orvotech://preamp" },
        { "omaster",      "orvotech://omaster" },
        { "spring",       "orvotech://spring-reverb" },
        { "brisalo",      "orvotech://brisalo-vox" },
        { "gorveltube",   "orvotech://gorvel-tube" },
        { "zendra",       "orvotech://zendra" },
    };

    namespace
    {
        // A value as card text. Objects and arrays have no text of their own (they would show
        // as a pointer or "[Array]"): they read as empty, like a missing key. Control characters
        // are dropped; only the blurb, drawn on up to three lines, keeps its line breaks.
        juce::String textOf (const juce::var& row, const char* key, bool keepLineBreaks = false)
        {
            // A key the row lacks gives a void var, whose text is empty, so a missing field and an
            // object-valued field both read as empty.
            const auto& value = row[key];
            if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
                return {};
            return untrusted::plainText (value.toString(), keepLineBreaks);
        }

        // Linear, exact and case-sensitive comparison: a row with id "Tavik" finds nothing and is
        // dropped.
        const UriPair* findPair (const juce::String& id)
        {
            for (auto& pair : unitUriTable)
                if (id == juce::String (pair.id))
                    return &pair;
            return nullptr;
        }
    }

    juce::Array<Unit> parseCatalogue (const juce::String& text, juce::String* error)
    {
        juce::Array<Unit> units;
        if (error != nullptr)
            error->clear();

        juce::var root;
        auto problem = untrusted::parseJson (text, root);
        // The list is taken only when parsing succeeded and the root is an object. An array or a
        // number at the root leaves list null while problem is still empty, so the next check
        // supplies the reason.
        const auto* list = problem.isEmpty() && root.getDynamicObject() != nullptr ? root["units"].getArray() : nullptr;
        if (problem.isEmpty() && list == nullptr)
            problem = "it has no \"units\" list";
        // Reached both for a JSON error, where problem comes from the parser, and for a "units"
        // value that is missing or is not an array.
        if (list == nullptr)
        {
            if (error != nullptr)
                *error = problem;
            return units;
        }

        for (const auto& row : *list)
        {
            if (row.getDynamicObject() == nullptr)
                continue;
            // The id is read as text, so a numeric id 5 is looked up as "5" and, not being in the
            // table, skipped.
            const auto* pair = findPair (textOf (row, "id"));
            if (pair == nullptr)
                continue;

            Unit unit;
            // Both fields come from the table, so every kept unit's id and uri are one of
            // unitUriTable's pairs.
            unit.id = pair->id;
            unit.uri = pair->uri;
            unit.name = textOf (row, "name");
            unit.eyebrow = textOf (row, "eyebrow");
            unit.category = textOf (row, "category");
            unit.blurb = textOf (row, "blurb", true);
            unit.render = textOf (row, "render");

            const auto tier = textOf (row, "tier");
            // Exact match only: "Free" or " free" falls through to unlisted, which the card shows
            // with its button disabled.
            unit.state = tier == "free" ? UnitState::available
                       : tier == "coming" ? UnitState::comingSoon
                                          : UnitState::unlisted;
            // Only this id is moved from comingSoon to available; other tiers for it are left as
            // parsed.
            if (unit.id == "brisalo" && unit.state == UnitState::comingSoon)
                unit.state = UnitState::available;

            units.add (unit);
        }
        return units;
    }
}
