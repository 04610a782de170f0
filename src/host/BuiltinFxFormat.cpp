/*
 * Holds the fixed table of built-in units, the lookups over it, and the plug-in format "Internal"
 * that serves them to the host. A description is built afresh from a table row whenever one is
 * needed; the format's constructor fills its list once from the whole table. Lookup goes by uri
 * byte for byte and, in findBuiltinFx only, falls back to the trimmed display name ignoring case.
 * Creating an instance finds the row, calls its factory and wraps the processor through
 * createBuiltinInstance, reporting the outcome through the callback at once.
 */
#include "host/BuiltinFxFormat.h"

#include "host/IdentifierBytes.h"

namespace
{
    // Packs four characters big-endian, first in the top byte: "Opre" gives 0x4F<<24 | 0x70<<16 |
    // 0x72<<8 | 0x65 = 0x4F707265. The casts through unsigned char keep a byte above 127 from
    // sign-extending; the array type admits exactly four characters plus the terminator.
    constexpr juce::uint32 fourCC (const char (&s)[5])
    {
        return ((juce::uint32) (unsigned char) s[0] << 24) | ((juce::uint32) (unsigned char) s[1] << 16)
             | ((juce::uint32) (unsigned char) s[2] << 8) | (juce::uint32) (unsigned char) s[3];
    }
}

// Rows in picker order; each uri, id and name occurs once, so the first-match lookups below have
// at most one candidate.
const BuiltinFxEntry builtinFxRegistry[numBuiltinFx] = {
    { "orvotech://preamp", "Preamp", "Preamp: drive, iron and air of a transformer input stage", fourCC ("Opre"), createPreampFx },
    { "orvotech://gate", "Gate", "Gate: threshold, release and range of a noise gate", fourCC ("Ogat"), createGateFx },
    { "orvotech://orvostress-comp", "ORVOSTRESSOR", "ORVOSTRESSOR: FET compressor with input, output, attack, release and ratio", fourCC ("Ostr"), createOrvostressorFx },
    { "orvotech://la-o-leveling-amp", "TAVIK", "TAVIK: optical leveler with threshold, ratio, attack, release, gain and opto/electro", fourCC ("Olao"), createTavikFx },
    { "orvotech://de-ess", "De-Ess", "De-Ess: frequency and amount of a sibilance tamer", fourCC ("Odes"), createDeEssFx },
    { "orvotech://6-band-eq", "VARLO Q", "VARLO Q: six-band console equaliser, one gain per fixed band from 80 Hz to 8 kHz", fourCC ("Oeq6"), createConsoleFx },
    { "orvotech://tape-saturator", "SPOOLIX", "SPOOLIX: tape saturator with drive and output", fourCC ("Otap"), createTapeSaturatorFx },
    { "orvotech://dimension", "Dimension", "Dimension: stereo widening chorus with mode and mix", fourCC ("Odim"), createDimensionFx },
    { "orvotech://vintage-delay", "REDOLO", "REDOLO: tape-echo delay with time, feedback, mix and tone", fourCC ("Vdly"), createRedoloFx },
    { "orvotech://spring-reverb", "Spring Reverb", "Spring Reverb: decay, tone and mix of a spring tank", fourCC ("Ospr"), createSpringReverbFx },
    { "orvotech://omaster", "O'Master", "O'Master: air, warm/bright tone and width for the mix bus", fourCC ("Omst"), createOMasterFx },
    { "orvotech://brisalo-vox", "BRISALO", "BRISALO: air band for vocals with amount and frequency", fourCC ("Brsl"), createBrisaloFx },
    { "orvotech://gorvel-tube", "GORVEL TUBE", "GORVEL TUBE: tube stage with drive, tone and output", fourCC ("Ogvt"), createGorvelTubeFx },
    { "orvotech://zendra", "ZENDRA", "ZENDRA: true-peak limiter with ceiling and release", fourCC ("Zndr"), createZendraFx },
    { "orvotech://clasko-bus", "CLASKO", "CLASKO: bus compressor with threshold, ratio, attack, release and make-up", fourCC ("Clsk"), createClaskoFx },
};

const BuiltinFxEntry* findBuiltinFxByUri (const juce::String& identifier)
{
    // A linear pass over all 15 rows; the uri must match byte for byte, with no trimming or case
    // folding.
    for (auto& entry : builtinFxRegistry)
        if (sameBytes (identifier, entry.uri))
            return &entry;
    return nullptr;
}

const BuiltinFxEntry* findBuiltinFx (const juce::PluginDescription& description)
{
    if (auto* entry = findBuiltinFxByUri (description.fileOrIdentifier))
        return entry;

    // A name that is not UTF-8 (a saved chain's, byte for byte) names no unit, and the
    // framework's string functions would step past its end.
    if (! isUtf8Text (description.name))
        return nullptr;

    // Trimming and case folding let " preamp " or "PREAMP" find the Preamp row; the table's names
    // are decoded from UTF-8 for the comparison.
    const auto name = description.name.trim();
    for (auto& entry : builtinFxRegistry)
        if (name.equalsIgnoreCase (juce::String::fromUTF8 (entry.name)))
            return &entry;
    return nullptr;
}

juce::PluginDescription makeBuiltinDescription (const BuiltinFxEntry& entry)
{
    juce::PluginDescription d;
    d.name = juce::String::fromUTF8 (entry.name);
    d.descriptiveName = juce::String::fromUTF8 (entry.description);
    d.pluginFormatName = "Internal";
    d.category = "Effect";
    d.manufacturerName = "Orvotech";
    d.version = "1.3.0";
    d.fileOrIdentifier = juce::String::fromUTF8 (entry.uri);
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    // The id fills both uid fields; every id's first character is below 0x80, so the cast to int
    // stays positive (0x4F707265 for Preamp).
    d.deprecatedUid = (int) entry.id;
    d.uniqueId = (int) entry.id;
    d.isInstrument = false;
    // Two in and two out for every row, whatever buses the unit itself declares.
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
    return d;
}

BuiltinFxFormat::BuiltinFxFormat()
{
    for (auto& entry : builtinFxRegistry)
        descriptions.add (makeBuiltinDescription (entry));
}

BuiltinFxFormat::~BuiltinFxFormat() = default;

void BuiltinFxFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results,
                                          const juce::String& fileOrIdentifier)
{
    // Uri only, with no name fallback: adds one description at most, and nothing for an unknown
    // identifier.
    if (auto* entry = findBuiltinFxByUri (fileOrIdentifier))
        results.add (new juce::PluginDescription (makeBuiltinDescription (*entry)));
}

bool BuiltinFxFormat::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    return startsWithBytes (fileOrIdentifier, "orvotech://");
}

juce::String BuiltinFxFormat::getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier)
{
    if (auto* entry = findBuiltinFxByUri (fileOrIdentifier))
        return juce::String::fromUTF8 (entry->name);
    return fileOrIdentifier;
}

bool BuiltinFxFormat::doesPluginStillExist (const juce::PluginDescription& description)
{
    // Uses the name fallback too, so a description whose identifier no longer matches still counts
    // as present when its name does.
    return findBuiltinFx (description) != nullptr;
}

// Sample rate and block size are unused here; the wrapper passes them to the unit only when its
// prepareToPlay is called.
void BuiltinFxFormat::createPluginInstance (const juce::PluginDescription& description, double, int,
                                           PluginCreationCallback callback)
{
    auto* entry = findBuiltinFx (description);
    if (entry == nullptr)
    {
        callback (nullptr, "VAZI DODU has no built-in effect called \"" + description.name + "\"");
        return;
    }

    // A factory that throws lets the exception reach plug-in creation, which reports it.
    // A unit that cannot be made gives no instance and no text of its own; the chain then
    // reports that it could not load the unit.
    auto processor = entry->factory();
    if (processor == nullptr)
    {
        callback (nullptr, {});
        return;
    }

    // The description passed on is rebuilt from the row, so a name-matched request gets the row's
    // own uri and ids; createBuiltinInstance returns null only for a null processor, which was
    // ruled out above.
    callback (createBuiltinInstance (std::move (processor), makeBuiltinDescription (*entry)), {});
}
