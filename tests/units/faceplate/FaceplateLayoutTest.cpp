// Which units get a faceplate, the embedded layout read the way the program reads it, and the
// ids it names bound to the real units' parameters.
#include "app/services/EmbeddedResources.h"
#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "units/faceplate/FaceplateEditor.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
    // Lowercases and drops spaces and apostrophes, so "Spring Reverb" gives "springreverb" and
    // "O'Master" gives "omaster"; hyphens stay, so "De-Ess" gives "de-ess".
    juce::String unitKeyOf (const char* registryName)
    {
        return juce::String (registryName).toLowerCase().removeCharacters (" '");
    }

    // Matches the registry name exactly and case-sensitively; a null result means no row matched
    // or every matching row's factory gave nothing, and callers treat that as the unit being
    // absent from the build.
    std::unique_ptr<juce::AudioPluginInstance> instanceOf (const char* registryName)
    {
        // The first matching row whose factory yields a unit wins; a row whose factory returns
        // null falls through to later rows.
        for (const auto& row : builtinFxRegistry)
            if (juce::String (row.name) == registryName)
                if (auto unit = row.factory())
                    return createBuiltinInstance (std::move (unit), makeBuiltinDescription (row));
        return nullptr;
    }

    // Every id a layout names for a control, in the order the editor reads them.
    std::vector<juce::String> idsIn (const juce::var& layout)
    {
        std::vector<juce::String> ids;
        // A missing section reads as a void var and is skipped by the isObject check, so a layout
        // may leave out any section.
        auto add = [&] (const juce::var& o) { if (o.isObject()) ids.push_back (o["id"].toString()); };
        // Knobs keep their list under "items", while every other section here is a bare array.
        if (auto* items = layout["knobs"]["items"].getArray())
            for (auto& k : *items) add (k);
        if (auto* items = layout["rotarySwitches"].getArray())
            for (auto& k : *items) add (k);
        // A layout may give one "buttonBank" object, a "buttonBanks" array, or both; each is read.
        add (layout["buttonBank"]);
        if (auto* banks = layout["buttonBanks"].getArray())
            for (auto& b : *banks) add (b);
        if (auto* selectors = layout["selectors"].getArray())
            for (auto& s : *selectors) add (s);
        // Switches of type "lamp" are left out, so their ids are never required to bind to a
        // parameter.
        if (auto* switches = layout["switches"].getArray())
            for (auto& s : *switches)
                if (s["type"].toString() != "lamp")
                    add (s);
        return ids;
    }

    // Gives an empty string for a null pointer as well, since dynamic_cast of null yields null, so
    // a failed lookup compares unequal to any real id.
    juce::String idOf (juce::AudioProcessorParameter* p)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        return hosted != nullptr ? hosted->getParameterID() : juce::String();
    }
}

TEST (FaceplateKeys, RegistryNamesMapToTheTenFaceplates)
{
    // key is what unitKeyOf must produce, faceplateKey what faceplateKeyFor maps it to, and has
    // whether a faceplate exists; Gate maps to "klevor" yet has none.
    struct Case { const char* name; const char* key; const char* faceplateKey; bool has; };
    const Case cases[] = {
        { "Preamp", "preamp", "preamp", true },          { "Gate", "gate", "klevor", false },
        { "ORVOSTRESSOR", "orvostressor", "orvostressor", true },
        { "TAVIK", "tavik", "tavik", true },             { "De-Ess", "de-ess", "sibbit", true },
        { "VARLO Q", "varloq", "varloq", false },        { "SPOOLIX", "spoolix", "spoolix", true },
        { "Dimension", "dimension", "dimension", true }, { "REDOLO", "redolo", "redolo", true },
        { "Spring Reverb", "springreverb", "spring", true },
        { "O'Master", "omaster", "omaster", false },     { "BRISALO", "brisalo", "brisalo", false },
        { "GORVEL TUBE", "gorveltube", "gorveltube", false },
        { "ZENDRA", "zendra", "zendra", true },           { "CLASKO", "clasko", "clasko", true },
    };
    // One row per registry entry, in registry order, so adding or reordering a unit fails here
    // before the per-row checks.
    ASSERT_EQ (std::size (cases), (size_t) numBuiltinFx);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        EXPECT_STREQ (builtinFxRegistry[i].name, c.name);
        EXPECT_EQ (unitKeyOf (c.name), c.key);
        EXPECT_EQ (faceplateKeyFor (c.key), c.faceplateKey);
        // The upper-case key must map to the same faceplate, so faceplateKeyFor ignores case.
        EXPECT_EQ (faceplateKeyFor (juce::String (c.key).toUpperCase()), c.faceplateKey);
        EXPECT_EQ (hasFaceplate (c.key), c.has);
        // A layout object is returned exactly for the units that have a faceplate.
        EXPECT_EQ (getFaceplateLayout (c.key).isObject(), c.has);
    }
    // Another letter case finds the same faceplate; nothing and nonsense find none.
    EXPECT_TRUE (hasFaceplate ("SpringReverb"));
    // A faceplate key that has no layout of its own is not itself a faceplate.
    EXPECT_FALSE (hasFaceplate ("klevor"));
    EXPECT_FALSE (hasFaceplate (""));
    // "units" is the name of the layout file's top-level table, not a unit.
    EXPECT_FALSE (hasFaceplate ("units"));
    EXPECT_TRUE (getFaceplateLayout ("").isVoid());
}

TEST (FaceplateLayout, PropertyReaders)
{
    juce::var o;
    // parseJson reports success by returning an empty error string.
    ASSERT_TRUE (untrusted::parseJson (R"({ "a": "#e8732a", "b": "##", "c": "80123456", "d": "3bd16a",
                                             "n": 12.5, "s": "7", "z": 0 })", o).isEmpty());
    // Six hex digits get an opaque alpha: "#e8732a" gives 0xffe8732a; "d" shows the leading "#" is
    // optional.
    EXPECT_EQ (readFaceplateColour (o, "a", 1), 0xffe8732au);
    EXPECT_EQ (readFaceplateColour (o, "b", 1), 1u);             // nothing left after the "#"s
    EXPECT_EQ (readFaceplateColour (o, "missing", 2), 2u);
    // With eight digits the first two are the alpha, here 0x80.
    EXPECT_EQ (readFaceplateColour (o, "c", 1), 0x80123456u);    // the last eight digits count
    EXPECT_EQ (readFaceplateColour (o, "d", 1), 0xff3bd16au);
    EXPECT_EQ (readFaceplateColour (juce::var(), "a", 3), 3u);
    EXPECT_EQ (readFaceplateNumber (o, "n", 1.0), 12.5);
    // A numeric string is read as its number.
    EXPECT_EQ (readFaceplateNumber (o, "s", 1.0), 7.0);
    EXPECT_EQ (readFaceplateNumber (o, "z", 1.0), 0.0);          // present: no default
    EXPECT_EQ (readFaceplateNumber (o, "missing", 270.0), 270.0);
    // A var that is not an object, here the number 5, always yields the default.
    EXPECT_EQ (readFaceplateNumber (juce::var (5), "n", 4.0), 4.0);
}

TEST (FaceplateLayout, IdsBindIgnoringCaseAndThroughTheAliases)
{
    auto zendra = instanceOf ("ZENDRA");
    auto clasko = instanceOf ("CLASKO");
    auto tavik = instanceOf ("TAVIK");
    if (zendra == nullptr || clasko == nullptr || tavik == nullptr)
        GTEST_SKIP() << "ZENDRA, CLASKO or TAVIK is not part of this build";

    // Layout names bind ignoring case and through aliases: "Oversampling" reaches ZENDRA's "os"
    // and "autoRelease" reaches "auto".
    EXPECT_EQ (idOf (findFaceplateParameter (*zendra, "Oversampling")), "os");
    EXPECT_EQ (idOf (findFaceplateParameter (*zendra, "oversampling")), "os");
    EXPECT_EQ (idOf (findFaceplateParameter (*zendra, "autoRelease")), "auto");
    EXPECT_EQ (idOf (findFaceplateParameter (*zendra, "truePeak")), "truepeak");
    // Surrounding spaces are trimmed before matching.
    EXPECT_EQ (idOf (findFaceplateParameter (*zendra, "  GAIN ")), "gain");
    EXPECT_EQ (idOf (findFaceplateParameter (*clasko, "thresh")), "threshold");
    // "thresh" reaches CLASKO's "threshold" only as an alias; TAVIK's own "thresh" parameter is
    // preferred.
    EXPECT_EQ (idOf (findFaceplateParameter (*tavik, "thresh")), "thresh");   // its own id comes first
    // No ZENDRA parameter answers to "threshold", so aliases do not map in reverse here.
    EXPECT_EQ (findFaceplateParameter (*zendra, "threshold"), nullptr);
    EXPECT_EQ (findFaceplateParameter (*zendra, "nothing"), nullptr);
    EXPECT_EQ (findFaceplateParameter (*zendra, ""), nullptr);
}

//==============================================================================
namespace
{
    // registryName instantiates the unit, faceplateKey indexes root["units"], and cropHeight is
    // the layout-space height that the picture test scales against.
    struct FaceplateUnit
    {
        const char* registryName;
        const char* faceplateKey;
        int cropHeight;
        std::set<juce::String> bound;   // the unit's parameter ids its faceplate drives
    };

    const FaceplateUnit faceplateUnits[] = {
        { "ORVOSTRESSOR", "orvostressor", 274, { "in", "input", "attack", "release", "output", "ratio" } },
        { "CLASKO", "clasko", 489, { "in", "threshold", "ratio", "attack", "release", "makeup", "mix", "schpf" } },
        { "ZENDRA", "zendra", 1094, { "in", "gain", "ceiling", "release", "character", "os", "dither", "auto", "truepeak" } },
        { "TAVIK", "tavik", 489, { "in", "thresh", "ratio", "attack", "release", "gain" } },
        { "REDOLO", "redolo", 274, { "in", "time", "feedback", "mix", "tone" } },
        { "Preamp", "preamp", 238, { "drive", "iron", "air" } },
        { "SPOOLIX", "spoolix", 485, { "drive", "output" } },
        { "Dimension", "dimension", 238, { "rate", "depth", "mix" } },
        { "De-Ess", "sibbit", 238, { "freq", "amount" } },
        { "Spring Reverb", "spring", 238, { "dwell", "tone", "mix" } },
    };

    // Lets gtest print the registry name in failure messages instead of the struct's raw bytes.
    void PrintTo (const FaceplateUnit& u, std::ostream* os) { *os << u.registryName; }

    class FaceplateUnitLayout : public ::testing::TestWithParam<FaceplateUnit> {};
}

TEST_P (FaceplateUnitLayout, EveryIdTheLayoutNamesIsAParameterOfTheUnit)
{
    const auto& u = GetParam();

    int size = 0;
    // Returns the resource's bytes and writes their count into size.
    const char* data = lookupEmbeddedResource ("controls_json", size);
    ASSERT_NE (data, nullptr);
    juce::var root;
    ASSERT_EQ (untrusted::parseJson (data, (size_t) size, root), "");
    const auto layout = root["units"][u.faceplateKey];
    ASSERT_TRUE (layout.isObject());
    EXPECT_EQ ((int) layout["cropHeight"], u.cropHeight);
    // The same cropHeight through getFaceplateLayout and the unit key proves the program's lookup
    // path lands on the raw file's entry.
    EXPECT_EQ ((int) getFaceplateLayout (unitKeyOf (u.registryName))["cropHeight"], u.cropHeight);

    // The skip comes after the layout checks, so those still run for units missing from the build.
    auto instance = instanceOf (u.registryName);
    if (instance == nullptr)
        GTEST_SKIP() << u.registryName << " is not part of this build: its layout ids cannot be checked yet";

    // Collects the real parameter ids, so case differences, aliases and repeated controls collapse
    // to one entry per parameter.
    std::set<juce::String> bound;
    for (const auto& id : idsIn (layout))
    {
        auto* p = findFaceplateParameter (*instance, id);
        EXPECT_NE (p, nullptr) << "\"" << id << "\" names no parameter of " << u.registryName;
        if (p != nullptr)
            bound.insert (idOf (p));
    }
    // Set equality demands that every listed parameter gets a control and that nothing outside the
    // list is bound.
    EXPECT_EQ (bound, u.bound);
}

TEST_P (FaceplateUnitLayout, ThePictureHasAKnobUnderEveryKnobOfTheLayout)
{
    const auto& u = GetParam();
    int size = 0;
    // Each picture is stored under the faceplate key plus "_png".
    const char* data = lookupEmbeddedResource ((juce::String (u.faceplateKey) + "_png").toRawUTF8(), size);
    ASSERT_NE (data, nullptr);
    const auto picture = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    // The width is pinned, and x coordinates are later used unscaled.
    ASSERT_EQ (picture.getWidth(), 1600);

    // The picture is the layout space stretched to its own height; every knob has a dark cap
    // centred there (on the light plates nothing else is that dark).
    const auto layout = getFaceplateLayout (unitKeyOf (u.registryName));
    // Only y is scaled: a 548-pixel-high picture with cropHeight 274 gives sy 2, so a knob at cy
    // 100 is sampled on row 200.
    const float sy = (float) picture.getHeight() / (float) u.cropHeight;
    std::vector<juce::var> knobs;
    if (auto* items = layout["knobs"]["items"].getArray())
        knobs.insert (knobs.end(), items->begin(), items->end());
    if (auto* items = layout["rotarySwitches"].getArray())
        knobs.insert (knobs.end(), items->begin(), items->end());
    ASSERT_FALSE (knobs.empty());
    for (const auto& k : knobs)
    {
        const float cx = (float) k["cx"], cy = (float) k["cy"], r = (float) k["r"];
        // The centre plus four points 0.4 of the radius out, so a misplaced or too-small cap fails
        // on at least one side.
        for (auto [dx, dy] : { std::pair { 0.0f, 0.0f }, { 0.4f, 0.0f }, { -0.4f, 0.0f }, { 0.0f, 0.4f }, { 0.0f, -0.4f } })
        {
            const auto pixel = picture.getPixelAt (juce::roundToInt (cx + dx * r), juce::roundToInt ((cy + dy * r) * sy));
            EXPECT_LT (pixel.getBrightness(), 0.5f) << k["id"].toString() << " at " << dx << ", " << dy;
        }
    }
}

// Instances are named by faceplate key, so a failing case reads as, for example,
// TenUnits/.../spring.
INSTANTIATE_TEST_SUITE_P (TenUnits, FaceplateUnitLayout, ::testing::ValuesIn (faceplateUnits),
                          [] (const auto& info) { return juce::String (info.param.faceplateKey).toStdString(); });
