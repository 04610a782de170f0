// BRISALO's shell: its parameters and their texts, the 19 factory programs, and the stored state
// (program number, the editor's theme, damaged or foreign data, values that are not numbers).
#include "BrisaloTesting.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

using namespace vzdtest::brisalo;

namespace
{
    // One row per parameter, in the order getParameters() returns them. The first test pairs this
    // table with the unit by position, so a parameter that is added or moved must be moved here
    // too.
    struct ParameterRow
    {
        const char* id;
        const char* name;
        float defaultValue;      // in the parameter's own units
        const char* defaultText;
        float probe;             // another value ...
        const char* probeText;   // ... and its text
    };

    // Each probe is turned into 0..1 with convertTo0to1 before its text is read. For example,
    // brightness 0.666 reads "67 %", tubeTone 0.125 rounds up to "13 %" and tubeBias 0.004 reads
    // "0 %". Ceiling's default of 1 reads "-0.3 dB", and 0 reads "Off".
    const ParameterRow parameterTable[] = {
        { "mode", "Mode", 0.0f, "Air", 1.0f, "Tube + Air" },
        { "brightness", "Brightness", 0.35f, "35 %", 0.666f, "67 %" },
        { "warmth", "Warmth", 0.25f, "25 %", 0.0f, "0 %" },
        { "tubeDrive", "Tube Drive", 0.30f, "30 %", 1.0f, "100 %" },
        { "tubeBias", "Tube Bias", 0.55f, "55 %", 0.004f, "0 %" },
        { "tubeTone", "Tube Tone", 0.50f, "50 %", 0.125f, "13 %" },
        { "tubeMix", "Tube Mix", 1.00f, "100 %", 0.5f, "50 %" },
        { "depth", "Depth", 0.35f, "35 %", 0.8f, "80 %" },
        { "phoneTranslate", "Phone Translate", 0.0f, "0 %", 0.65f, "65 %" },
        { "phoneCheck", "Phone Check", 0.0f, "Off", 1.0f, "Listening" },
        { "mix", "Mix", 1.00f, "100 %", 0.25f, "25 %" },
        { "outputGain", "Output", 0.0f, "0.0 dB", -3.5f, "-3.5 dB" },
        { "ceilingOn", "Ceiling", 1.0f, "-0.3 dB", 0.0f, "Off" },
        { "bypass", "Bypass", 0.0f, "Off", 1.0f, "On" },
    };

    // The factory programs, column by column: mode, brightness, warmth, tubeDrive, tubeBias,
    // tubeTone, tubeMix, depth, phoneTranslate, outputGain; x = not set by the program.
    constexpr float x = -1000.0f;
    // The column order must match the slots of ProgramRow::cells. The marker x = -1000 lies
    // outside every listed range (outputGain is -18..12), so it cannot be mistaken for a real
    // value, and it is compared by exact equality.
    const char* const columns[] = { "mode", "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone", "tubeMix",
                                    "depth", "phoneTranslate", "outputGain" };
    // One factory program: the group brisaloPresets() must report for it, the name getProgramName
    // must return, and ten values in the parameters' own units, one per entry of columns.
    struct ProgramRow
    {
        const char* group;
        const char* name;
        float cells[10];
    };
    // Rows sit at their program index, 0..18. Later tests address programs by number, for example
    // 15 for "TikTok / Reels Loud" and 18 for "Instagram Story Voice-over".
    const ProgramRow programTable[] = {
        { "INIT", "Init", { x, x, x, x, x, x, x, x, x, x } },
        { "AIR", "Gentle Air", { 0, 0.30f, 0.20f, x, x, x, x, x, x, x } },
        { "AIR", "Bright & Open", { 0, 0.65f, 0.12f, x, x, x, x, x, x, x } },
        { "AIR", "Warm Silk", { 0, 0.38f, 0.60f, x, x, x, x, x, x, x } },
        { "AIR", "Vocal Air", { 0, 0.52f, 0.30f, x, x, x, x, x, x, x } },
        { "AIR", "Acoustic Sparkle", { 0, 0.58f, 0.25f, x, x, x, x, x, x, x } },
        { "AIR", "Drum Top Shine", { 0, 0.48f, 0.08f, x, x, x, x, x, x, x } },
        { "AIR", "Big & Clear", { 0, 0.60f, 0.55f, x, x, x, x, x, x, x } },
        { "TUBE + AIR", "Tube Vocal Glow", { 1, 0.45f, 0.35f, 0.35f, 0.70f, 0.55f, 0.85f, 0.30f, x, x } },
        { "TUBE + AIR", "Big Clear Master", { 1, 0.40f, 0.35f, 0.22f, 0.55f, 0.50f, 0.60f, 0.45f, x, x } },
        { "TUBE + AIR", "Deep & Wide", { 1, 0.50f, 0.45f, 0.28f, 0.60f, 0.45f, 0.70f, 0.80f, x, x } },
        { "TUBE + AIR", "Hip-Hop Weight", { 1, 0.35f, 0.70f, 0.45f, 0.80f, 0.40f, 0.75f, 0.40f, x, x } },
        { "TUBE + AIR", "Crunchy Drums", { 1, 0.45f, 0.20f, 0.70f, 0.35f, 0.60f, 0.55f, 0.25f, x, x } },
        { "PHONE", "Phone Speaker Master", { 1, 0.45f, 0.30f, 0.25f, 0.60f, 0.55f, 0.65f, 0.35f, 0.65f, x } },
        { "PHONE", "Phone Vocal Clarity", { 0, 0.55f, 0.20f, x, x, x, x, x, 0.55f, x } },
        { "PHONE", "TikTok / Reels Loud", { 1, 0.50f, 0.35f, 0.40f, 0.65f, 0.60f, 0.80f, 0.40f, 0.80f, 2.0f } },
        { "PHONE", "Podcast Voice", { 1, 0.40f, 0.45f, 0.30f, 0.75f, 0.50f, 0.70f, 0.15f, 0.60f, x } },
        { "PHONE", "Bass-Heavy Mix on Phone", { 1, 0.40f, 0.25f, 0.30f, 0.60f, 0.55f, 0.60f, 0.30f, 1.00f, x } },
        { "PHONE", "Instagram Story Voice-over", { 0, 0.60f, 0.35f, x, x, x, x, x, 0.70f, 1.0f } },
    };

    // Snapshot of every parameter's normalised 0..1 value, keyed by ID, so that two units or two
    // moments can be compared with a single ==. The dynamic_cast result is used without a null
    // check, so every parameter must be a RangedAudioParameter.
    std::map<juce::String, float> normalisedValues (brui::BrisaloProcessor& unit)
    {
        std::map<juce::String, float> out;
        for (auto* p : unit.getParameters())
            out[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()] = p->getValue();
        return out;
    }

    // Every parameter moved away from its default.
    void scramble (brui::BrisaloProcessor& unit)
    {
        // The fixed seed 3 gives the same scrambled values on every run.
        juce::Random r (3);
        for (auto* p : unit.getParameters())
        {
            float v;
            // Draws again until the value is at least 0.2 away from the default in normalised
            // units. With a default of 0.35, for example, any draw in 0.15..0.55 is rejected.
            do { v = r.nextFloat(); } while (std::abs (v - p->getDefaultValue()) < 0.2f);
            // Booleans and two-step parameters cannot land 0.2 away on a step, so they are flipped
            // instead. A default of 0 becomes 1, which is how bypass ends up on.
            p->setValueNotifyingHost (p->isBoolean() || p->getNumSteps() == 2 ? 1.0f - p->getDefaultValue() : v);
        }
    }

    juce::MemoryBlock saved (brui::BrisaloProcessor& unit)
    {
        juce::MemoryBlock block;
        unit.getStateInformation (block);
        return block;
    }

    // The saved state as XML, edited, and wrapped again the way the framework stores it.
    juce::MemoryBlock editedState (brui::BrisaloProcessor& unit, const std::function<void (juce::XmlElement&)>& edit)
    {
        const auto block = saved (unit);
        // Parses the framework's binary wrapper back into XML. If the parse fails, the test
        // records a failure and an empty block is returned, and callers then hand that block to
        // setStateInformation as empty data.
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        EXPECT_NE (xml, nullptr);
        if (xml == nullptr)
            return {};
        edit (*xml);
        juce::MemoryBlock out;
        // Wrapped again with the same framework call, so the block differs from a real save only
        // by the edit.
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    // Looks only at direct children of the state for an "id" attribute equal to the given ID. It
    // returns nullptr when nothing matches, and callers then skip that edit.
    juce::XmlElement* paramElement (juce::XmlElement& state, const char* id)
    {
        for (auto* child : state.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child;
        return nullptr;
    }
}

//==============================================================================
TEST (BrisaloProcessor, ParametersNamesDefaultsAndTexts)
{
    brui::BrisaloProcessor unit;
    const auto& params = unit.getParameters();
    // The counts must agree before the loop, because params[i] is checked against
    // parameterTable[i].
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "");
        // The default is compared in the parameter's own units. For example, outputGain's 0 dB
        // sits at normalised (0 + 18) / 30 = 0.6.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1e-6f);
        EXPECT_NEAR (get (unit, row.id), row.defaultValue, 1e-6f);
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);
        // The probe passes through the range mapping and the text formatting together, so a fault
        // in either one fails here.
        EXPECT_EQ (p->getText (p->convertTo0to1 (row.probe), 100), row.probeText);
    }

    // continuous 0..1 amounts; the output in dB on a 0.1 dB grid
    auto& brightness = param (unit, "brightness");
    // Interval 0 and skew 1 make a continuous, linear 0..1 range, so a value such as 0.666 is
    // stored as given and only its text is rounded.
    EXPECT_EQ (brightness.getNormalisableRange().interval, 0.0f);
    EXPECT_EQ (brightness.getNormalisableRange().skew, 1.0f);
    auto& output = param (unit, "outputGain");
    EXPECT_EQ (output.getNormalisableRange().start, -18.0f);
    EXPECT_EQ (output.getNormalisableRange().end, 12.0f);
    EXPECT_FLOAT_EQ (output.getNormalisableRange().interval, 0.1f);
    // -0.02 dB snaps to the 0.1 dB grid as 0.0 and must read "0.0 dB", without a minus sign.
    EXPECT_EQ (output.getText (output.convertTo0to1 (-0.02f), 100), "0.0 dB");
    EXPECT_EQ (output.getText (output.convertTo0to1 (12.0f), 100), "12.0 dB");
    // The program table stores the index into this two-item list: 0 for Air, 1 for Tube + Air.
    EXPECT_EQ (param (unit, "mode").getAllValueStrings(), juce::StringArray ({ "Air", "Tube + Air" }));

    EXPECT_EQ (unit.getName(), "BRISALO");
    // 0.05 s is 2400 samples at 48 kHz.
    EXPECT_DOUBLE_EQ (unit.getTailLengthSeconds(), 0.05);
    EXPECT_TRUE (unit.hasEditor());
    EXPECT_FALSE (unit.acceptsMidi() || unit.producesMidi() || unit.isMidiEffect() || unit.supportsMPE());
    ASSERT_NE (unit.getBypassParameter(), nullptr);
    // The host's bypass must be the very same object as the "bypass" parameter, not a second one.
    EXPECT_EQ (unit.getBypassParameter(), &param (unit, "bypass"));
    EXPECT_EQ (unit.getCurrentProgram(), 0);
    EXPECT_EQ (unit.getProgramName (0), "Init");
    EXPECT_EQ (unit.getTotalNumInputChannels(), 2);
    EXPECT_EQ (unit.getTotalNumOutputChannels(), 2);
}

TEST (BrisaloProcessor, BusLayouts)
{
    brui::BrisaloProcessor unit;
    using Set = juce::AudioChannelSet;
    // Each case pairs one input bus with one output bus. Only matched mono or matched stereo is
    // expected to pass; disabled buses and 5.1 are refused.
    struct Case { Set in, out; bool ok; };
    const Case cases[] = { { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::mono(), true },
                           { Set::mono(), Set::stereo(), false }, { Set::stereo(), Set::mono(), false },
                           { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::disabled(), false } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (unit.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

//==============================================================================
TEST (BrisaloPrograms, EachProgramSetsItsValuesOverTheDefaults)
{
    // Both the table and the unit must hold 19 programs, because the loop below runs a fixed count
    // of 19.
    ASSERT_EQ ((int) std::size (programTable), 19);
    brui::BrisaloProcessor unit;
    EXPECT_EQ (unit.getNumPrograms(), 19);

    for (int i = 0; i < 19; ++i)
    {
        const auto& row = programTable[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (unit.getProgramName (i), row.name);
        EXPECT_EQ (brui::brisaloPresets()[(size_t) i].group, row.group);

        // Every parameter is pushed off its default first, so any value that a program neither
        // sets nor resets shows up.
        scramble (unit);
        // Taken after scrambling, so the two parameters that must survive are compared with their
        // scrambled values.
        const auto before = normalisedValues (unit);
        unit.setCurrentProgram (i);
        EXPECT_EQ (unit.getCurrentProgram(), i);

        // the user's bypass and phone-check monitoring survive
        EXPECT_EQ (param (unit, "bypass").getValue(), before.at ("bypass"));
        EXPECT_EQ (param (unit, "phoneCheck").getValue(), before.at ("phoneCheck"));
        // scramble flips bypass from its default 0 to 1, so reading 1 here shows the program left
        // it alone.
        EXPECT_EQ (get (unit, "bypass"), 1.0f);

        for (int c = 0; c < 10; ++c)
        {
            auto& p = param (unit, columns[c]);
            // An x cell means the program puts that column back to its default; "Gentle Air", for
            // example, leaves tubeDrive at 0.30. Any other cell is the expected value in the
            // parameter's own units.
            const float expected = row.cells[c] == x ? p.convertFrom0to1 (p.getDefaultValue()) : row.cells[c];
            EXPECT_NEAR (get (unit, columns[c]), expected, 1e-5f) << columns[c];
        }
        // Mix and ceilingOn appear in no program, yet after scrambling they must be back at their
        // defaults. Loading a program therefore resets every parameter except bypass and
        // phoneCheck.
        for (const char* untouched : { "mix", "ceilingOn" })
            EXPECT_EQ (param (unit, untouched).getValue(), param (unit, untouched).getDefaultValue()) << untouched;
    }
}

TEST (BrisaloPrograms, TextsOfTheValuesTheySet)
{
    brui::BrisaloProcessor unit;
    struct Case { int program; const char* id; const char* text; };
    // Several cases check values a program does not set. Program 18 leaves tubeDrive at "30 %",
    // and program 14 leaves tubeMix at "100 %" and outputGain at "0.0 dB". Program 6 sets warmth
    // to 0.08, which reads "8 %".
    const Case cases[] = {
        { 15, "outputGain", "2.0 dB" }, { 15, "phoneTranslate", "80 %" }, { 15, "mode", "Tube + Air" },
        { 18, "outputGain", "1.0 dB" }, { 18, "mode", "Air" }, { 18, "tubeDrive", "30 %" },
        { 14, "mode", "Air" }, { 14, "brightness", "55 %" }, { 14, "tubeMix", "100 %" }, { 14, "outputGain", "0.0 dB" },
        { 10, "depth", "80 %" }, { 12, "tubeDrive", "70 %" }, { 6, "warmth", "8 %" }, { 0, "brightness", "35 %" },
    };
    for (const auto& c : cases)
    {
        // The same unit is reused for every case, so each one also shows that the previous
        // program's values do not carry over.
        unit.setCurrentProgram (c.program);
        EXPECT_EQ (param (unit, c.id).getCurrentValueAsText(), c.text) << unit.getProgramName (c.program) << " " << c.id;
    }

    // "TikTok / Reels Loud": +2 dB of a -18..+12 dB range
    unit.setCurrentProgram (15);
    // The normalised position of +2 dB is (2 - (-18)) / 30 = 20/30, about 0.667.
    EXPECT_FLOAT_EQ (param (unit, "outputGain").getValue(), 20.0f / 30.0f);
}

TEST (BrisaloPrograms, NumbersOutsideTheTableChangeNothing)
{
    brui::BrisaloProcessor unit;
    unit.setCurrentProgram (9);
    // A hand edit on top of program 9, so the snapshot differs from the plain program.
    set (unit, "warmth", 0.9f);
    const auto before = normalisedValues (unit);

    // One past the end, below zero and both int extremes: each must be refused, leaving the
    // program number and every value as they were.
    for (int index : { 19, -1, 20, 1000, INT_MIN, INT_MAX })
    {
        unit.setCurrentProgram (index);
        EXPECT_EQ (unit.getCurrentProgram(), 9) << index;
        EXPECT_EQ (normalisedValues (unit), before) << index;
        // An index out of range gets an empty name, not the name of the nearest valid program.
        EXPECT_EQ (unit.getProgramName (index), "") << index;
    }

    // editing by hand keeps the program number
    set (unit, "brightness", 0.1f);
    EXPECT_EQ (unit.getCurrentProgram(), 9);
}

//==============================================================================
TEST (BrisaloState, RoundTripKeepsValuesProgramAndTheme)
{
    brui::BrisaloProcessor source;
    // Program 10 sets warmth to 0.45, and the 0.9 below overrides it.
    source.setCurrentProgram (10);
    set (source, "warmth", 0.9f);          // the musician's own touch on top of the program
    set (source, "phoneCheck", 1.0f);
    // A property on the parameter tree that belongs to no parameter. The round trip must carry it
    // too.
    source.parameters.state.setProperty ("dark", true, nullptr);

    brui::BrisaloProcessor restored;
    const auto block = saved (source);
    restored.setStateInformation (block.getData(), (int) block.getSize());

    // Every normalised value must come back equal, including phoneCheck at 1.
    EXPECT_EQ (normalisedValues (restored), normalisedValues (source));
    EXPECT_EQ (restored.getCurrentProgram(), 10);
    EXPECT_NEAR (get (restored, "warmth"), 0.9f, 1e-6f) << "the stored values stand, the program is not applied again";
    EXPECT_TRUE ((bool) restored.parameters.state.getProperty ("dark", false));

    // the live tree of the source was not given the program number
    EXPECT_FALSE (source.parameters.state.hasProperty ("program"));
}

TEST (BrisaloState, StoredProgramNumbersAreClamped)
{
    struct Case { const char* stored; int expected; };
    // The stored text is read as an integer and clamped to 0..18. "25" gives 18 and "-3" gives 0;
    // a missing attribute or text with no digits also gives 0.
    const Case cases[] = { { "25", 18 }, { "18", 18 }, { "-3", 0 }, { "7", 7 }, { nullptr, 0 }, { "seven", 0 } };
    for (const auto& c : cases)
    {
        brui::BrisaloProcessor source, restored;
        // Starting the restored unit on program 5 shows that each result comes from the stored
        // data. A missing attribute yields 0, not the 5 the unit held.
        restored.setCurrentProgram (5);
        const auto block = editedState (source, [&] (juce::XmlElement& xml)
        {
            if (c.stored == nullptr)
                xml.removeAttribute ("program");
            else
                xml.setAttribute ("program", c.stored);
        });
        restored.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (restored.getCurrentProgram(), c.expected) << (c.stored ? c.stored : "(absent)");
    }
}

TEST (BrisaloState, ForeignOrDamagedDataIsIgnored)
{
    brui::BrisaloProcessor source;
    set (source, "brightness", 0.8f);

    // the tag differs only in letter case: accepted
    {
        brui::BrisaloProcessor restored;
        // Only the tag's letter case changes; the value and program attributes stay valid.
        const auto block = editedState (source, [] (juce::XmlElement& xml) { xml.setTagName ("brisalo"); });
        restored.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (get (restored, "brightness"), 0.8f, 1e-6f);
        // The restored tree keeps the upper-case type, so saving it again writes "BRISALO".
        EXPECT_EQ (restored.parameters.state.getType().toString(), "BRISALO");
        const auto again = saved (restored);
        auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "BRISALO");
    }

    // A valid block from which the damaged cases below are built.
    const auto good = saved (source);
    const auto foreign = editedState (source, [] (juce::XmlElement& xml) { xml.setTagName ("GorvelTube"); });
    // sizeof counts the terminating null, so 19 bytes are passed.
    const char garbage[] = "not a state at all";
    // Keeps only the first half of a valid block, so the stored text stops partway.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    // A full copy in which the 32-bit word at byte offset 4 is then overwritten with 0.
    juce::MemoryBlock noLength (good);
    *reinterpret_cast<juce::uint32*> (static_cast<char*> (noLength.getData()) + 4) = 0;   // says it holds no text

    struct Case { const char* what; const void* data; int size; };
    const Case cases[] = { { "other unit", foreign.getData(), (int) foreign.getSize() },
                           { "garbage", garbage, (int) sizeof (garbage) },
                           { "truncated", truncated.getData(), (int) truncated.getSize() },
                           { "no text", noLength.getData(), (int) noLength.getSize() },
                           { "empty", nullptr, 0 },
                           { "negative size", good.getData(), -5 } };
    for (const auto& c : cases)
    {
        brui::BrisaloProcessor unit;
        // Program 3 gives a baseline that is not all defaults, so a restore that quietly reset
        // values would be caught.
        unit.setCurrentProgram (3);
        const auto before = normalisedValues (unit);
        // The data goes straight in, including a null pointer with size 0 and a valid pointer with
        // size -5.
        unit.setStateInformation (c.data, c.size);
        EXPECT_EQ (normalisedValues (unit), before) << c.what;
        EXPECT_EQ (unit.getCurrentProgram(), 3) << c.what;
    }
}

TEST (BrisaloState, ValuesThatAreNotNumbersRestoreTheirDefaults)
{
    brui::BrisaloProcessor source;
    source.setCurrentProgram (15);
    struct Case { const char* id; const char* stored; };
    // "1e999" is far past the float range, "NaN" checks letter case, and "not a number" holds no
    // digits at all.
    const Case cases[] = { { "brightness", "nan" }, { "warmth", "inf" }, { "tubeDrive", "-inf" },
                           { "outputGain", "1e999" }, { "depth", "NaN" }, { "mix", "not a number" } };
    const auto block = editedState (source, [&] (juce::XmlElement& xml)
    {
        // Only parameter elements that exist are edited; an ID with no element is skipped.
        for (const auto& c : cases)
            if (auto* e = paramElement (xml, c.id))
                e->setAttribute ("value", c.stored);
    });

    brui::BrisaloProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    for (const auto& c : cases)
    {
        auto& p = param (restored, c.id);
        // Each unreadable value falls back to the parameter's own default, not to program 15's
        // value. outputGain, for example, returns to 0 dB rather than 2 dB.
        EXPECT_EQ (p.getValue(), p.getDefaultValue()) << c.id << " stored as " << c.stored;
    }
    // the other values of the program stand
    EXPECT_NEAR (get (restored, "phoneTranslate"), 0.80f, 1e-6f);
    EXPECT_NEAR (get (restored, "tubeBias"), 0.65f, 1e-6f);
    EXPECT_EQ (restored.getCurrentProgram(), 15);

    // and the unit still plays cleanly
    restored.setRateAndBufferSizeDetails (48000, 256);
    restored.prepareToPlay (48000, 256);
    // Audio is run after the restore to show that the replaced values still give finite output.
    auto audio = signal (2, 4800, 48000);
    run (restored, audio, 256);
    EXPECT_TRUE (allFinite (audio));
}
