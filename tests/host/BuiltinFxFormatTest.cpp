/*
 * Checks the built-in effect format against a fixed table of identifier, display name and
 * four-letter code, then checks lookup by identifier and by name, then the parameter maker
 * helpers. Each test builds its own BuiltinFxFormat, so nothing is shared between tests. Rows are
 * compared by index, so the table order has to follow the registry order.
 */
#include "host/BuiltinFxFormat.h"
#include "units/ParameterMakers.h"

#include <gtest/gtest.h>

#include <string>

TEST (BuiltinFxFormat, RegistryAndDescriptions)
{
    // Each row holds the identifier, the display name and the four characters that pack into
    // uniqueId. Reordering the rows breaks the index comparisons below.
    const std::tuple<const char*, const char*, const char*> rows[] = {
        { "orvotech://preamp", "Preamp", "Opre" },
        { "orvotech://gate", "Gate", "Ogat" },
        { "orvotech://orvostress-comp", "ORVOSTRESSOR", "Ostr" },
        { "orvotech://la-o-leveling-amp", "TAVIK", "Olao" },
        { "orvotech://de-ess", "De-Ess", "Odes" },
        { "orvotech://6-band-eq", "VARLO Q", "Oeq6" },
        { "orvotech://tape-saturator", "SPOOLIX", "Otap" },
        { "orvotech://dimension", "Dimension", "Odim" },
        { "orvotech://vintage-delay", "REDOLO", "Vdly" },
        { "orvotech://spring-reverb", "Spring Reverb", "Ospr" },
        { "orvotech://omaster", "O'Master", "Omst" },
        { "orvotech://brisalo-vox", "BRISALO", "Brsl" },
        { "orvotech://gorvel-tube", "GORVEL TUBE", "Ogvt" },
        { "orvotech://zendra", "ZENDRA", "Zndr" },
        { "orvotech://clasko-bus", "CLASKO", "Clsk" },
    };

    BuiltinFxFormat format;
    ASSERT_EQ (format.getDescriptions().size(), numBuiltinFx);
    for (int i = 0; i < numBuiltinFx; ++i)
    {
        auto [uri, name, code] = rows[i];
        const auto& d = format.getDescriptions()[i];
        // Packs the code big-endian: "Opre" gives 0x4f, 0x70, 0x72, 0x65, so 0x4f707265, which is
        // checked literally after the loop.
        const int id = (code[0] << 24) | (code[1] << 16) | (code[2] << 8) | code[3];
        EXPECT_EQ (d.fileOrIdentifier, uri);
        EXPECT_EQ (d.name, name);
        EXPECT_EQ (d.uniqueId, id) << name;
        EXPECT_EQ (d.deprecatedUid, id) << name;
        EXPECT_EQ (d.pluginFormatName, "Internal");
        EXPECT_EQ (d.category, "Effect");
        EXPECT_EQ (d.manufacturerName, "Orvotech");
        EXPECT_EQ (d.version, "1.3.0");
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        EXPECT_TRUE (d.descriptiveName.isNotEmpty());
        // Lookup by identifier returns a pointer into the registry at the same index as the
        // description.
        EXPECT_EQ (findBuiltinFxByUri (uri), &builtinFxRegistry[i]);
        EXPECT_EQ (format.getNameOfPluginFromIdentifier (uri), name);
    }
    EXPECT_EQ (format.getDescriptions()[0].uniqueId, 0x4f707265);

    EXPECT_EQ (format.getName(), "Internal");
    EXPECT_FALSE (format.canScanForPlugins());
    EXPECT_TRUE (format.isTrivialToScan());
    EXPECT_EQ (format.getDefaultLocationsToSearch().getNumPaths(), 0);
}

TEST (BuiltinFxFormat, LookupByIdentifierAndName)
{
    BuiltinFxFormat format;

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "orvotech://preamp");
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Preamp");
    found.clear();
    format.findAllTypesForFile (found, "orvotech://Preamp");
    EXPECT_TRUE (found.isEmpty());

    juce::PluginDescription d;
    d.fileOrIdentifier = "orvotech://Preamp";
    d.name = "  preamp ";
    // The identifier's case differs, yet the lowercase name padded with spaces still resolves to
    // the preamp, and doesPluginStillExist agrees with findBuiltinFx.
    EXPECT_EQ (findBuiltinFx (d), &builtinFxRegistry[0]);
    EXPECT_TRUE (format.doesPluginStillExist (d));

    d.fileOrIdentifier = "/gone";
    d.name = "Tape Saturator";
    // Name matching uses the display name, not the identifier's wording: "Tape Saturator" fails
    // while "spoolix" matches SPOOLIX at index 6.
    EXPECT_EQ (findBuiltinFx (d), nullptr);
    EXPECT_FALSE (format.doesPluginStillExist (d));
    d.name = "spoolix";
    EXPECT_EQ (findBuiltinFx (d), &builtinFxRegistry[6]);

    // A name that is not UTF-8 (a saved chain's, byte for byte) names no unit. Read as
    // characters, the Latin-1 "\xc9" at its end passed for a tab and was trimmed away, so
    // "Gate\xc9" stood for the Gate; a lone "\xe9" was stepped past its end.
    for (const std::string bytes : { "Gate\xc9", "\xe9", "Gate \xe2" })
    {
        // Builds the name from the raw bytes read as a UTF-8 range, so invalid sequences reach the
        // matcher as they are.
        d.name = juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
        EXPECT_EQ (findBuiltinFx (d), nullptr) << bytes;
    }

    // Only the scheme prefix is checked, case-sensitively, so an unknown unit under that scheme
    // still passes.
    EXPECT_TRUE (format.fileMightContainThisPluginType ("orvotech://no-such-unit"));
    EXPECT_FALSE (format.fileMightContainThisPluginType ("Orvotech://preamp"));
    EXPECT_FALSE (format.fileMightContainThisPluginType ("/usr/lib/vst3/ZamComp.vst3"));
    // An unknown identifier comes back unchanged as its own name.
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("orvotech://nothing"), "orvotech://nothing");
}

TEST (ParameterMakers, BoolAndFloatWithText)
{
    auto in = makeBoolParameter ({ "in", 1 }, "In", true);
    EXPECT_EQ (in->getParameterID(), "in");
    EXPECT_EQ (in->getName (10), "In");
    // Read through the base class, true gives the normalised value 1.0, over two steps.
    juce::AudioProcessorParameter& asParameter = *in;
    EXPECT_FLOAT_EQ (asParameter.getValue(), 1.0f);
    EXPECT_EQ (asParameter.getNumSteps(), 2);
    EXPECT_TRUE (in->isAutomatable());

    auto mix = makeFloatParameterWithText (
        { "mix", 1 }, "Mix", { 0.0f, 1.0f }, 0.25f,
        juce::AudioParameterFloatAttributes()
            .withLabel ("%")
            .withStringFromValueFunction ([] (float v, int) { return juce::String (juce::roundToInt (v * 100)) + " %"; }));
    EXPECT_EQ (mix->getLabel(), "%");
    EXPECT_FLOAT_EQ (mix->get(), 0.25f);
    // Text comes from the lambda: 0.25 × 100 rounds to 25, giving "25 %".
    EXPECT_EQ (mix->getCurrentValueAsText(), "25 %");

    // Empty attributes leave the default value-to-text conversion, which only has to start with
    // "0.5".
    auto plain = makeFloatParameterWithText ({ "release", 1 }, "Release", { 0.0f, 1.0f }, 0.5f, {});
    EXPECT_TRUE (plain->getCurrentValueAsText().startsWith ("0.5"));
}
