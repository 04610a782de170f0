// The tube unit's shell: parameters and their texts, factory programs, state.
#include "GorvelTubeTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace vzdtest::gorvel;
using gtui::GorvelTubeProcessor;

namespace
{
    // One factory program's values in plain parameter units. Power, source and source option have
    // no column because programs leave them as they are.
    struct Row
    {
        const char* name;
        float input;
        int load, tube;
        float saturation, air, fatter;
        int hype;
        float mix, output;
    };

    // The factory programs as a musician sees them ("\xe2\x80\xba" is the angle quote U+203A).
    const Row programs[] = {
        { "Default",                                   0, 0, 0, 25, 20, 20, 0, 100, 0 },
        { "Vocal \xe2\x80\xba Warm Chain",             0, 0, 1, 20, 35, 20, 0, 100, 0 },
        { "Vocal \xe2\x80\xba Air and Body",           0, 0, 2, 30, 55, 35, 0, 100, 0 },
        { "Drums \xe2\x80\xba Glue Bus",               0, 0, 4, 35, 20, 30, 1, 60, 0 },
        { "Drums \xe2\x80\xba Fat Snare",              0, 0, 4, 60, 30, 45, 1, 75, 0 },
        { "Bass \xe2\x80\xba Round and Heavy",         0, 0, 3, 40, 0, 60, 0, 100, 0 },
        { "Keys \xe2\x80\xba Tube Piano",              0, 0, 0, 40, 25, 20, 0, 100, 0 },
        { "Synth \xe2\x80\xba Thick Pad",              0, 0, 5, 50, 15, 45, 0, 100, 0 },
        { "Mix Bus \xe2\x80\xba Tube Glue",            0, 0, 0, 18, 15, 15, 0, 100, 0 },
        { "Mix Bus \xe2\x80\xba Hype It",              0, 0, 5, 25, 20, 20, 1, 50, 0 },
        { "Master \xe2\x80\xba Gentle Glow",           0, 0, 1, 12, 20, 10, 0, 40, 0 },
        { "Master \xe2\x80\xba Air and Weight",        0, 0, 1, 10, 40, 35, 0, 100, 0 },
        { "Guitar \xe2\x80\xba Amp-Like Buffer",       0, 1, 0, 15, 10, 10, 0, 100, 0 },
        { "Guitar \xe2\x80\xba Fat Lead",              0, 0, 3, 55, 20, 45, 1, 100, 0 },
    };

    // Listed in the same order as getParameters, which the identity test checks. allValues and
    // scramble both index by this order.
    const char* const ids[] = { "power", "source", "subsource", "input", "load", "tube",
                                "saturation", "air", "fatter", "hype", "mix", "output" };

    // Reads the parameters in ids order so two snapshots can be compared exactly with ==.
    std::vector<float> allValues (GorvelTubeProcessor& unit)
    {
        std::vector<float> v;
        for (auto* id : ids)
            v.push_back (get (unit, id));
        return v;
    }

    // Something other than any program: every parameter away from its default.
    void scramble (GorvelTubeProcessor& unit)
    {
        // Index-aligned with ids: power 0, source 5, subsource 2, input -7.5, load 2, tube 2,
        // saturation 81.3, air 3.2, fatter 99, hype 1, mix 12.5, output 17.1. The program test
        // expects exactly power 0, source 5 and subsource 2 after each program.
        const float values[] = { 0, 5, 2, -7.5f, 2, 2, 81.3f, 3.2f, 99, 1, 12.5f, 17.1f };
        for (size_t i = 0; i < std::size (ids); ++i)
            set (unit, ids[i], values[i]);
    }

    // Builds a state block by hand so tests can feed the unit states that getStateInformation
    // would never write.
    juce::MemoryBlock wrap (const juce::String& xmlText)
    {
        // The framework's binary wrapper: magic, text length, the text and a terminating zero.
        juce::MemoryBlock block;
        // With false, the stream overwrites the block instead of appending to it. flush trims the
        // block to the bytes written before it is returned, because the stream is destroyed only
        // after the return value is formed.
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        // The length is in UTF-8 bytes, not characters, and does not count the terminating zero
        // written after the text.
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        return block;
    }

    // Returns an empty string when the saved block can't be read back as XML, so contains checks
    // on it fail instead of dereferencing null.
    juce::String stateText (GorvelTubeProcessor& unit)
    {
        juce::MemoryBlock state;
        unit.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml == nullptr ? juce::String() : xml->toString();
    }

    // Counts the parameter-change notifications that a host listener would receive.
    // Whole-processor change notices are ignored.
    struct HostNotes final : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };
}

TEST (GorvelTube, IdentityBusesAndParameters)
{
    GorvelTubeProcessor unit;
    EXPECT_EQ (unit.getName(), "Gorvel Tube");
    // The unit makes no editor itself; the generic editor in the GUI test comes from the host
    // path.
    EXPECT_FALSE (unit.hasEditor());
    EXPECT_EQ (unit.createEditor(), nullptr);
    EXPECT_EQ (unit.getBypassParameter(), nullptr);
    EXPECT_EQ (unit.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (unit.acceptsMidi() || unit.producesMidi() || unit.isMidiEffect());

    ASSERT_EQ (unit.getBusCount (true), 1);
    ASSERT_EQ (unit.getBusCount (false), 1);
    EXPECT_EQ (unit.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (unit.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (unit.getTotalNumInputChannels(), 2);
    EXPECT_EQ (unit.getTotalNumOutputChannels(), 2);

    struct Expected { const char* id; const char* name; float defaultValue; const char* label; };
    // Rows are in getParameters order, with defaults in plain units.
    const Expected expected[] = {
        { "power", "Power", 1, "" },          { "source", "Source", 0, "" },
        { "subsource", "Source Option", 0, "" }, { "input", "Input", 0, "dB" },
        { "load", "Pickup Load", 0, "" },     { "tube", "Tube", 0, "" },
        { "saturation", "Saturation", 25, "%" }, { "air", "Air", 20, "%" },
        { "fatter", "Fatter", 20, "%" },      { "hype", "Tube Hype", 0, "" },
        { "mix", "Mix", 100, "%" },           { "output", "Output", 0, "dB" },
    };
    const auto& params = unit.getParameters();
    ASSERT_EQ (params.size(), 12);
    // For each parameter: it must be ranged, have version hint 1, and match the expected name read
    // with up to 100 characters, the expected label and the expected default. A fresh unit's live
    // value must equal that default.
    for (int i = 0; i < 12; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getVersionHint(), 1) << expected[i].id;
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getLabel(), expected[i].label) << expected[i].id;
        // getDefaultValue is normalised, so it is converted to plain units before comparing.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected[i].defaultValue) << expected[i].id;
        EXPECT_FLOAT_EQ (get (unit, expected[i].id), expected[i].defaultValue) << expected[i].id;
    }
    // The same root tag the state tests write and corrupt; on load it is matched ignoring case.
    EXPECT_EQ (unit.getState().state.getType().toString(), "GorvelTube");

    // Index order matters: program rows store indices, so tube 4 is EL84 and source 5 is DRUMS.
    EXPECT_EQ (param (unit, "source").getAllValueStrings(),
               juce::StringArray ({ "INPUT", "GUITAR", "BASS", "PIANO", "VOCALS", "DRUMS", "MIX" }));
    EXPECT_EQ (param (unit, "load").getAllValueStrings(), juce::StringArray ({ "DI", "AMP", "CABLE" }));
    EXPECT_EQ (param (unit, "tube").getAllValueStrings(),
               juce::StringArray ({ "12AX7", "12AU7", "12AT7", "6SN7", "EL84", "6V6" }));
    // Source option is a 0 to 3 range, not a choice, so its text is the bare number, as
    // TextsAndParsers expects ("3").
    auto& option = param (unit, "subsource");
    EXPECT_FLOAT_EQ (option.getNormalisableRange().start, 0.0f);
    EXPECT_FLOAT_EQ (option.getNormalisableRange().end, 3.0f);
    // Both gain stages run from -24 to +24 dB in 0.1 dB steps with a linear mapping.
    for (auto* id : { "input", "output" })
    {
        const auto& r = param (unit, id).getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, -24.0f);
        EXPECT_FLOAT_EQ (r.end, 24.0f);
        EXPECT_FLOAT_EQ (r.interval, 0.1f);
        EXPECT_FLOAT_EQ (r.skew, 1.0f);
    }
}

TEST (GorvelTube, BusLayouts)
{
    GorvelTubeProcessor unit;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case { juce::AudioChannelSet in, out; bool ok; };
    const Case cases[] = {
        { mono, mono, true }, { stereo, stereo, true }, { mono, stereo, false }, { stereo, mono, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), stereo, false },
    };
    for (const auto& c : cases)
    {
        // Each candidate layout has one input and one output bus and is only checked, never
        // applied. Only matching mono or matching stereo pass.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (unit.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (GorvelTube, ProgramsSetTheirRowAndLeaveTheRestAlone)
{
    GorvelTubeProcessor unit;
    // One program for each row of the programs table.
    ASSERT_EQ (unit.getNumPrograms(), 14);
    EXPECT_EQ (unit.getCurrentProgram(), 0);

    for (int i = 0; i < 14; ++i)
    {
        const auto& row = programs[i];
        EXPECT_EQ (unit.getProgramName (i), juce::String::fromUTF8 (row.name)) << i;

        // Scrambling before each program makes every value the program sets visibly change, and
        // shows that power, source and option are left alone.
        scramble (unit);
        // The listener is attached only around setCurrentProgram, so only that call's
        // notifications are counted. The bound of 8 allows for one of the nine program values
        // already matching: row 2 sets tube 2, which scramble already left there.
        HostNotes notes;
        unit.addListener (&notes);
        unit.setCurrentProgram (i);
        unit.removeListener (&notes);

        EXPECT_EQ (unit.getCurrentProgram(), i);
        EXPECT_GE (notes.changes, 8) << "the host hears of every parameter the program changes";
        EXPECT_FLOAT_EQ (get (unit, "input"), row.input) << row.name;
        EXPECT_FLOAT_EQ (get (unit, "load"), (float) row.load) << row.name;
        EXPECT_FLOAT_EQ (get (unit, "tube"), (float) row.tube) << row.name;
        // Choice and dB values are compared with EXPECT_FLOAT_EQ, and percentages within 1e-4.
        EXPECT_NEAR (get (unit, "saturation"), row.saturation, 1e-4f) << row.name;
        EXPECT_NEAR (get (unit, "air"), row.air, 1e-4f) << row.name;
        EXPECT_NEAR (get (unit, "fatter"), row.fatter, 1e-4f) << row.name;
        EXPECT_FLOAT_EQ (get (unit, "hype"), (float) row.hype) << row.name;
        EXPECT_NEAR (get (unit, "mix"), row.mix, 1e-4f) << row.name;
        EXPECT_FLOAT_EQ (get (unit, "output"), row.output) << row.name;

        // power, source and source option are the musician's, not the program's
        EXPECT_FLOAT_EQ (get (unit, "power"), 0.0f) << row.name;
        EXPECT_FLOAT_EQ (get (unit, "source"), 5.0f) << row.name;
        EXPECT_FLOAT_EQ (get (unit, "subsource"), 2.0f) << row.name;
    }

    // Numbers outside the table change nothing.
    unit.setCurrentProgram (12);
    // Scrambled after program 12 so the snapshot differs from program 12's row. Any program
    // applied by a bad number would then show.
    scramble (unit);
    const auto before = allValues (unit);
    // The out-of-range numbers include INT_MIN. Each must leave the current program at 12, leave
    // every value as it was, and have an empty name.
    for (int bad : { 14, -1, 100, std::numeric_limits<int>::min() })
    {
        unit.setCurrentProgram (bad);
        EXPECT_EQ (unit.getCurrentProgram(), 12) << bad;
        EXPECT_EQ (allValues (unit), before) << bad;
        EXPECT_EQ (unit.getProgramName (bad), "") << bad;
    }
}

TEST (GorvelTube, ProgramChangeFromAnotherThreadWaitsForTheMessageThread)
{
    GorvelTubeProcessor unit;
    // A call from another thread records the program number at once but must not yet change
    // parameters; the tube stays at its default 0 until the message loop runs.
    std::thread other ([&] { unit.setCurrentProgram (4); });
    other.join();
    EXPECT_EQ (unit.getCurrentProgram(), 4);
    EXPECT_FLOAT_EQ (get (unit, "tube"), 0.0f) << "not applied off the message thread";

    // Program 4's row is tube 4, saturation 60 and hype 1, so all three show once the deferred
    // change has been applied.
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return get (unit, "tube") == 4.0f; }, 60000));
    EXPECT_NEAR (get (unit, "saturation"), 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ (get (unit, "hype"), 1.0f);
}

TEST (GorvelTube, TextsAndParsers)
{
    GorvelTubeProcessor unit;

    struct Text { const char* id; float value; const char* text; };
    // Percentages round to whole numbers (24.5 gives "25 %", 24.4 gives "24 %"), and dB values
    // show one decimal place. Choices show their names, and the source option shows its number.
    const Text texts[] = {
        { "saturation", 24.5f, "25 %" }, { "saturation", 24.4f, "24 %" }, { "saturation", 0.0f, "0 %" },
        { "air", 99.5f, "100 %" },       { "mix", 100.0f, "100 %" },      { "fatter", 12.3f, "12 %" },
        { "input", -3.5f, "-3.5 dB" },   { "input", 0.0f, "0.0 dB" },     { "input", 24.0f, "24.0 dB" },
        { "output", -24.0f, "-24.0 dB" }, { "output", 0.1f, "0.1 dB" },   { "output", -0.1f, "-0.1 dB" },
        { "source", 4, "VOCALS" },       { "load", 2, "CABLE" },          { "tube", 3, "6SN7" },
        { "subsource", 3, "3" },
    };
    for (const auto& t : texts)
    {
        auto& p = param (unit, t.id);
        // Text is requested the way a host asks: with a normalised value and room for 100
        // characters.
        EXPECT_EQ (p.getText (p.convertTo0to1 (t.value), 100), t.text) << t.id << " " << t.value;
    }
    // the plain text functions, away from the parameters' steps
    EXPECT_EQ (gtui::gorvelPercentText (-0.4f), "0 %");
    EXPECT_EQ (gtui::gorvelDbText (-0.04f), "0.0 dB");

    struct Parse { const char* id; const char* text; float value; };
    // Surrounding spaces, a plus sign and a typographic minus are accepted. Finite values outside
    // the range clamp, so 30 dB gives 24, 150 % gives 100 and -5 % gives 0. Text with no number,
    // "nan", "inf" or an overflow like 1e999 gives the parameter's default (input and output 0,
    // saturation 25), not a range end.
    const Parse parses[] = {
        { "input", "-3.5 dB", -3.5f },   { "input", "  6 dB ", 6.0f },   { "input", "+2.5", 2.5f },
        { "input", "\xe2\x88\x92" "6.0 dB", -6.0f },   // typographic minus
        { "input", "30 dB", 24.0f },     { "output", "-99", -24.0f },
        { "input", "loud", 0.0f },       { "input", "nan dB", 0.0f },    { "output", "1e999 dB", 0.0f },
        { "saturation", "24 %", 24.0f }, { "saturation", "37.3", 37.3f }, { "saturation", "", 25.0f },
        { "saturation", "inf", 25.0f },  { "air", "150 %", 100.0f },     { "mix", "-5 %", 0.0f },
        { "source", "DRUMS", 5.0f },     { "tube", "EL84", 4.0f },       { "load", "AMP", 1.0f },
    };
    for (const auto& t : parses)
    {
        auto& p = param (unit, t.id);
        // The parsed value comes back normalised; it is converted to plain units and must be
        // finite as well as close.
        const float v = p.convertFrom0to1 (p.getValueForText (juce::String::fromUTF8 (t.text)));
        EXPECT_TRUE (std::isfinite (v)) << t.id << " \"" << t.text << "\"";
        EXPECT_NEAR (v, t.value, 1e-4f) << t.id << " \"" << t.text << "\"";
    }

    // what a text says reads back as the same value
    for (float v : { -23.9f, -3.5f, 0.0f, 0.7f, 18.2f })
    {
        auto& p = param (unit, "output");
        const auto text = p.getText (p.convertTo0to1 (v), 100);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (text)), v, 1e-4f) << text;
    }
}

TEST (GorvelTube, StateRoundTripKeepsValuesAndProgram)
{
    GorvelTubeProcessor source;
    // Program 7 is chosen and then the values are scrambled, so the saved program number and the
    // saved values disagree.
    source.setCurrentProgram (7);
    scramble (source);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    const auto text = stateText (source);
    EXPECT_TRUE (text.contains ("program=\"7\"")) << text;
    EXPECT_TRUE (text.contains ("version=\"1.3.0\"")) << text;

    GorvelTubeProcessor restored;
    // The restored unit takes the program number without applying that program's row; its values
    // equal the scrambled ones.
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getCurrentProgram(), 7);
    EXPECT_EQ (allValues (restored), allValues (source));
}

TEST (GorvelTube, StateEdgeCases)
{
    GorvelTubeProcessor source;
    scramble (source);
    // The scrambled unit's tree is the template that each case below edits.
    auto tree = source.getState().copyState();

    // A program number past the table restores as the last program, without applying it.
    {
        auto t = tree.createCopy();
        t.setProperty ("program", 20, nullptr);
        const auto block = wrap (t.createXml()->toString (juce::XmlElement::TextFormat().singleLine()));
        GorvelTubeProcessor unit;
        unit.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (unit.getCurrentProgram(), 13);
        EXPECT_EQ (allValues (unit), allValues (source));
    }

    // The root tag is matched ignoring case; the state keeps working afterwards.
    {
        auto xml = tree.createXml();
        xml->setTagName ("gorveltube");
        xml->setAttribute ("program", 3);
        const auto block = wrap (xml->toString (juce::XmlElement::TextFormat().singleLine()));
        GorvelTubeProcessor unit;
        unit.setStateInformation (block.getData(), (int) block.getSize());
        // The program comes from the edited attribute, and the values come from the children as
        // usual.
        EXPECT_EQ (unit.getCurrentProgram(), 3);
        EXPECT_EQ (allValues (unit), allValues (source));
        // Saving again writes the canonical tag, whatever case it was read with.
        EXPECT_TRUE (stateText (unit).contains ("<GorvelTube "));
    }

    // Values that are not finite numbers restore as the parameter's default.
    {
        auto t = tree.createCopy();
        for (auto child : t)
        {
            const auto id = child.getProperty ("id").toString();
            if (id == "input") child.setProperty ("value", "nan", nullptr);
            if (id == "saturation") child.setProperty ("value", "inf", nullptr);
            if (id == "mix") child.setProperty ("value", "-inf", nullptr);
        }
        const auto block = wrap (t.createXml()->toString());
        GorvelTubeProcessor unit;
        unit.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (get (unit, "input"), 0.0f);
        EXPECT_FLOAT_EQ (get (unit, "saturation"), 25.0f);
        EXPECT_FLOAT_EQ (get (unit, "mix"), 100.0f);
        // Only the three non-finite values fall back to their defaults; the rest of the state
        // still loads.
        EXPECT_FLOAT_EQ (get (unit, "output"), get (source, "output")) << "the finite values still restore";
        EXPECT_FLOAT_EQ (get (unit, "air"), get (source, "air"));
    }

    // Exponents past 32 bits read as what they are (the framework's reader wrapped
    // "1e-4294967295" to 10), and a program number as a whole number within the programs.
    {
        auto t = tree.createCopy();
        // The lowest int as a program number restores as program 0, the first one.
        t.setProperty ("program", "-2147483648", nullptr);
        for (auto child : t)
        {
            const auto id = child.getProperty ("id").toString();
            if (id == "output") child.setProperty ("value", "1e-4294967295", nullptr);
            // 1e-4294967295 reads as 0, and 1e4294967296 overflows to non-finite, so input takes
            // its default 0 instead of clamping to 24.
            if (id == "input") child.setProperty ("value", "1e4294967296", nullptr);
        }
        const auto block = wrap (t.createXml()->toString());
        GorvelTubeProcessor unit;
        unit.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (get (unit, "output"), 0.0f);
        EXPECT_FLOAT_EQ (get (unit, "input"), 0.0f);
        EXPECT_EQ (unit.getCurrentProgram(), 0);
    }

    // Anything else leaves the unit as it was.
    GorvelTubeProcessor unit;
    // Program 9 is set so any later change to the program number would show.
    unit.setCurrentProgram (9);
    const auto before = allValues (unit);
    // Cutting the block in half leaves unfinished XML, so it fails to parse even though its length
    // field claims the full text.
    juce::MemoryBlock truncated = wrap (tree.createXml()->toString());
    truncated.setSize (truncated.getSize() / 2);
    juce::MemoryBlock lyingLength = wrap ("<GorvelTube program=\"2\"/>");
    // The second 32-bit word, where wrap wrote the text length, is replaced by the largest int.
    static_cast<juce::uint32*> (lyingLength.getData())[1] = 0x7fffffff;
    // A wrong root tag, text that is not XML, empty text, the truncated block, a four-byte block,
    // unwrapped text and an empty block must each be ignored.
    const juce::MemoryBlock bad[] = {
        wrap ("<Other program=\"2\"/>"), wrap ("not xml at all"), wrap (""), truncated,
        juce::MemoryBlock ("\x56\x43\x32\x21", 4), juce::MemoryBlock ("garbage that is not wrapped", 27),
        juce::MemoryBlock(),
    };
    for (const auto& b : bad)
    {
        unit.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_EQ (unit.getCurrentProgram(), 9);
        EXPECT_EQ (allValues (unit), before);
    }
    // A null pointer with a nonzero size must also be ignored.
    unit.setStateInformation (nullptr, 100);
    EXPECT_EQ (allValues (unit), before);

    // A length that claims more than there is reads only what is there.
    unit.setStateInformation (lyingLength.getData(), (int) lyingLength.getSize());
    EXPECT_EQ (unit.getCurrentProgram(), 2);
}

TEST (GorvelTube, LatencyIsTheOversamplersAtEveryRate)
{
    gtui::GorvelVoice voice;
    voice.prepareOversampler (64);
    // The reference latency comes from a lone voice after prepareOversampler(64).
    const int expected = voice.getLatency();
    EXPECT_GT (expected, 0);

    GorvelTubeProcessor unit;
    EXPECT_EQ (unit.getLatencySamples(), expected) << "published before the first preparation";
    // The unit reports the same latency before any preparation and at every rate, including 0 and
    // a negative rate, so its latency doesn't depend on the rate.
    for (double rate : { 8000.0, 44100.0, 192000.0, 0.0, -5.0 })
    {
        unit.prepareToPlay (rate, 512);
        EXPECT_EQ (unit.getLatencySamples(), expected) << rate;
    }
}
