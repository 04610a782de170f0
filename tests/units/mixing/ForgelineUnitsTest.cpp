// What the forgeline units owe the host, unit by unit: their parameters as listed, loading by
// identifier into a chain, the chain's XML, offline printing, channel layouts, the "in" switch,
// and finite output whatever comes in.
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "ForgelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace fltest;

namespace
{
    // One expected parameter, compared field by field with what the loaded unit reports.
    struct ParamSpec
    {
        const char* id;
        const char* name;
        char kind;            // 'b' switch, 'f' 0..1 position, 'c' choice
        // For a choice this is an item index, which the test divides by (items - 1) to get the
        // normalised default.
        float defaultRaw;     // position, item index, or 0/1
        juce::StringArray items;
    };

    // The expected answers for one unit: uri is what loading uses, stateType is the tag of its
    // saved XML (differing from name only for VARLO Q), and tail is in seconds.
    struct UnitSpec
    {
        const char* uri;
        const char* name;
        const char* stateType;
        double tail;
        std::vector<ParamSpec> params;
        std::vector<std::pair<const char*, float>> heavy;   // normalised values of a demanding setting
    };

    // The table is built once; its four rows match the Range(0, 4) used to instantiate the suite,
    // in row order.
    const std::vector<UnitSpec>& units()
    {
        static const std::vector<UnitSpec> table {
            { "orvotech://orvostress-comp", "ORVOSTRESSOR", "ORVOSTRESSOR", 0.0,
              { { "in", "In", 'b', 0.0f, {} },
                { "input", "Input", 'f', 0.35f, {} },
                { "attack", "Attack", 'f', 0.3f, {} },
                { "release", "Release", 'f', 0.4f, {} },
                { "output", "Output", 'f', 0.5f, {} },
                { "ratio", "Ratio", 'c', 3.0f, { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "RAD!" } } },
              { { "input", 1.0f }, { "attack", 0.0f }, { "release", 0.0f }, { "output", 1.0f }, { "ratio", 1.0f } } },
            { "orvotech://la-o-leveling-amp", "TAVIK", "TAVIK", 0.0,
              { { "in", "In", 'b', 0.0f, {} },
                { "thresh", "Thresh", 'f', 0.6f, {} },
                { "ratio", "Ratio", 'c', 1.0f, { "1.5:1", "2:1", "2.5:1", "3:1", "4:1", "6:1", "10:1" } },
                { "attack", "Attack", 'f', 0.35f, {} },
                { "release", "Release", 'f', 0.4f, {} },
                { "gain", "Gain", 'f', 0.25f, {} },
                { "opto", "Opto", 'b', 1.0f, {} } },
              { { "thresh", 0.0f }, { "ratio", 1.0f }, { "attack", 0.0f }, { "release", 0.0f }, { "gain", 1.0f }, { "opto", 0.0f } } },
            { "orvotech://6-band-eq", "VARLO Q", "VARLOQ", 0.0,
              { { "in", "In", 'b', 0.0f, {} },
                { "b80", "80 Hz", 'f', 0.5f, {} },
                { "b220", "220 Hz", 'f', 0.5f, {} },
                { "b500", "500 Hz", 'f', 0.5f, {} },
                { "b1k2", "1.2 kHz", 'f', 0.5f, {} },
                { "b3k2", "3.2 kHz", 'f', 0.5f, {} },
                { "b8k", "8 kHz", 'f', 0.5f, {} } },
              { { "b80", 1.0f }, { "b220", 0.0f }, { "b500", 1.0f }, { "b1k2", 0.0f }, { "b3k2", 1.0f }, { "b8k", 1.0f } } },
            { "orvotech://vintage-delay", "REDOLO", "REDOLO", 1.0,
              { { "in", "In", 'b', 0.0f, {} },
                { "time", "Time", 'f', 0.35f, {} },
                { "feedback", "Feedback", 'f', 0.35f, {} },
                { "mix", "Mix", 'f', 0.3f, {} },
                { "tone", "Tone", 'f', 0.5f, {} } },
              { { "time", 0.0f }, { "feedback", 1.0f }, { "mix", 1.0f }, { "tone", 1.0f } } },
        };
        return table;
    }

    // Matches on HostedAudioProcessorParameter::getParameterID, so it works on instances as the
    // host creates them; returns nullptr for an unknown id.
    juce::AudioProcessorParameter* param (juce::AudioProcessor& p, const juce::String& id)
    {
        for (auto* q : p.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (q))
                if (hosted->getParameterID() == id)
                    return q;
        return nullptr;
    }

    // Always switches "in" on; only a heavy setup also applies the unit's heavy normalised values.
    void setUp (juce::AudioProcessor& p, const UnitSpec& u, bool heavy)
    {
        param (p, "in")->setValueNotifyingHost (1.0f);
        if (heavy)
            for (auto& [id, v] : u.heavy)
                param (p, id)->setValueNotifyingHost (v);
    }

    // Builds a unit straight from the built-in table without a chain, and returns nullptr for an
    // unknown uri. The layout is configured for the requested channel count before prepareToPlay.
    std::unique_ptr<juce::AudioPluginInstance> hosted (const UnitSpec& u, double rate = 48000.0, int block = 512, int channels = 2)
    {
        auto* entry = findBuiltinFxByUri (u.uri);
        if (entry == nullptr)
            return nullptr;
        auto unit = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        if (unit != nullptr)
        {
            PluginChain::configureLayout (*unit, channels, rate, block);
            unit->prepareToPlay (rate, block);
        }
        return unit;
    }

    juce::PluginDescription byIdentifier (const char* uri)
    {
        juce::PluginDescription d;
        d.pluginFormatName = "Internal";
        d.fileOrIdentifier = uri;
        return d;
    }

    // Something like programme material: two tones, noise and an envelope.
    juce::AudioBuffer<float> programme (int channels, int samples, double rate, float level = 0.5f)
    {
        juce::AudioBuffer<float> b (channels, samples);
        juce::Random random (42);
        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < samples; ++k)
            {
                const double t = k / rate;
                const double env = 0.55 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.3 * t);
                const double v = 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 20 * c) * t)
                               + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * t)
                               + 0.1 * (random.nextDouble() * 2.0 - 1.0);
                b.setSample (c, k, level * (float) (env * v));
            }
        return b;
    }

    // Compares the first `channels` channels over a's length using memcmp, so NaNs with the same
    // bits count as equal where == would not.
    bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
    {
        for (int c = 0; c < channels; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Scans channel by channel and returns the sample index of the first non-finite value, or -1
    // if there is none.
    int firstNonFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = 0; k < b.getNumSamples(); ++k)
                if (! std::isfinite (b.getSample (c, k)))
                    return k;
        return -1;
    }

    struct Units : ::testing::TestWithParam<size_t>
    {
        const UnitSpec& unit() const { return units()[GetParam()]; }
    };

    // Spaces are removed because gtest parameter names may contain only letters, digits and
    // underscores; "VARLO Q" becomes "VARLOQ".
    std::string unitName (const ::testing::TestParamInfo<size_t>& info)
    {
        return juce::String (units()[info.param].name).removeCharacters (" ").toStdString();
    }
}

TEST_P (Units, ParametersNameStateAndFixedAnswers)
{
    const auto& u = unit();
    auto p = hosted (u);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), u.name);
    EXPECT_EQ (p->getTailLengthSeconds(), u.tail);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getBypassParameter(), nullptr);
    // hosted defaults to two channels.
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    ASSERT_EQ (p->getParameters().size(), (int) u.params.size());
    for (size_t i = 0; i < u.params.size(); ++i)
    {
        const auto& s = u.params[i];
        auto* q = p->getHostedParameter ((int) i);
        EXPECT_EQ (q->getParameterID(), s.id);
        EXPECT_EQ (q->getName (100), s.name);
        EXPECT_EQ (q->getLabel(), "");
        EXPECT_TRUE (q->isAutomatable());
        // For example, ORVOSTRESSOR's ratio default is 3 / (8 - 1), about 0.4286, and TAVIK's is 1
        // / (7 - 1), about 0.1667.
        const float normalisedDefault = s.kind == 'c' ? s.defaultRaw / (float) (s.items.size() - 1) : s.defaultRaw;
        EXPECT_FLOAT_EQ (q->getDefaultValue(), normalisedDefault) << s.id;
        EXPECT_FLOAT_EQ (q->getValue(), normalisedDefault) << s.id;
        EXPECT_EQ (q->isBoolean(), s.kind == 'b') << s.id;
        if (s.kind == 'c')
        {
            EXPECT_EQ (q->getAllValueStrings(), s.items) << s.id;
        }
        if (s.kind == 'f')
        {
            // Float positions report the default number of steps.
            EXPECT_EQ (q->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps()) << s.id;
        }
    }

    juce::MemoryBlock state;
    p->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), u.stateType);
    EXPECT_EQ (xml->getNumChildElements(), (int) u.params.size());
}

TEST_P (Units, LoadsByIdentifierAndSurvivesTheChainXml)
{
    const auto& u = unit();
    PluginHost host;
    PluginChain chain (&host);
    chain.prepare (44100.0, 256);
    ASSERT_EQ (chain.load (byIdentifier (u.uri)), "");
    // Two instances of the same unit fill slots 0 and 1.
    ASSERT_EQ (chain.load (byIdentifier (u.uri)), "");
    EXPECT_EQ (chain.getSlotName (0), u.name);
    auto* first = chain.getInstance (0);
    EXPECT_EQ (first->getName(), u.name);
    EXPECT_EQ (first->getPluginDescription().fileOrIdentifier, u.uri);
    EXPECT_EQ (chain.totalLatency.load(), 0);

    // Slot 0 gets the heavy setting, while slot 1 gets a single moved position and is then
    // bypassed, so the XML has to carry different states and a bypass flag.
    setUp (*first, u, true);
    auto* second = chain.getInstance (1);
    param (*second, "in")->setValueNotifyingHost (1.0f);
    param (*second, u.params[1].id)->setValueNotifyingHost (0.123f);
    chain.setBypassed (1, true);

    auto xml = chain.createXml();
    ASSERT_NE (xml, nullptr);
    PluginChain restored (&host);
    restored.prepare (44100.0, 256);
    // The restored chain must rebuild both slots, the bypass flag and every normalised value from
    // the XML alone.
    restored.restoreFromXml (*xml);
    ASSERT_EQ (restored.getNumSlots(), 2);
    EXPECT_TRUE (restored.isBypassed (1));
    for (int s = 0; s < 2; ++s)
    {
        auto* a = chain.getInstance (s);
        auto* b = restored.getInstance (s);
        EXPECT_EQ (b->getName(), u.name);
        ASSERT_EQ (a->getParameters().size(), b->getParameters().size());
        for (int i = 0; i < a->getParameters().size(); ++i)
            EXPECT_EQ (b->getParameters()[i]->getValue(), a->getParameters()[i]->getValue()) << "slot " << s << " parameter " << i;
    }

    // both chains now sound the same
    auto x = programme (2, 44100, 44100.0);
    auto y = x;
    // One second in 256-sample views that share the buffers' memory; 44100 = 172 * 256 + 68, so
    // the last view is 68 samples long.
    for (int start = 0; start < x.getNumSamples(); start += 256)
    {
        const int len = std::min (256, x.getNumSamples() - start);
        juce::AudioBuffer<float> vx (x.getArrayOfWritePointers(), 2, start, len), vy (y.getArrayOfWritePointers(), 2, start, len);
        chain.process (vx);
        restored.process (vy);
    }
    EXPECT_TRUE (bitEqual (x, y, 2));
}

TEST_P (Units, OfflinePrintEqualsLiveInBlocksOfAnySize)
{
    const auto& u = unit();
    for (bool heavy : { false, true })
    {
        PluginHost host;
        PluginChain chain (&host);
        chain.prepare (48000.0, 512);
        ASSERT_EQ (chain.load (byIdentifier (u.uri)), "");
        setUp (*chain.getInstance (0), u, heavy);

        // Three seconds: 144000 samples per channel.
        const auto source = programme (2, 48000 * 3, 48000.0);
        auto live = source;
        // The ten sizes cycle, including 1 and several odd sizes, and the last block is cut to
        // whatever remains.
        const int sizes[] = { 512, 1, 7, 64, 300, 512, 2, 511, 128, 33 };
        int start = 0;
        for (int i = 0; start < live.getNumSamples(); ++i)
        {
            const int len = std::min (sizes[i % 10], live.getNumSamples() - start);
            juce::AudioBuffer<float> view (live.getArrayOfWritePointers(), 2, start, len);
            chain.process (view);
            start += len;
        }

        auto printed = source;
        // The print must match the live result even though this chain has already processed the
        // same material.
        chain.renderOffline (printed, 48000.0);
        if (heavy)
        {
            // A heavy setting has to change the sound, so that matching live output is not
            // trivial.
            EXPECT_FALSE (bitEqual (printed, source, 2));
        }
        EXPECT_TRUE (bitEqual (printed, live, 2)) << "heavy " << heavy;
    }
}

TEST_P (Units, MonoProcessesLikeEitherSideOfStereo)
{
    const auto& u = unit();
    auto stereo = hosted (u, 44100.0, 512, 2);
    auto mono = hosted (u, 44100.0, 512, 1);
    ASSERT_EQ (mono->getTotalNumInputChannels(), 1);
    ASSERT_EQ (mono->getTotalNumOutputChannels(), 1);
    setUp (*stereo, u, true);
    setUp (*mono, u, true);

    auto s = programme (2, 44100, 44100.0);
    auto m = juce::AudioBuffer<float> (1, 44100);
    // The mono unit gets stereo's channel 1, and its output must match stereo's channel 1 bit for
    // bit.
    m.copyFrom (0, 0, s, 1, 0, 44100);
    run (*stereo, s);
    run (*mono, m);
    EXPECT_EQ (std::memcmp (m.getReadPointer (0), s.getReadPointer (1), 44100 * sizeof (float)), 0);

    // only mono and stereo, the same in as out
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (stereo->checkBusesLayoutSupported (layout));
    // set replaces bus 0 rather than adding a second bus.
    layout.inputBuses.set (0, juce::AudioChannelSet::createLCR());
    layout.outputBuses.set (0, juce::AudioChannelSet::createLCR());
    EXPECT_FALSE (stereo->checkBusesLayoutSupported (layout));
}

TEST_P (Units, OutOfCircuitEvenAHeavySettingLeavesEverySampleAlone)
{
    const auto& u = unit();
    auto p = hosted (u);
    setUp (*p, u, true);
    // The heavy values stay in place; only "in" is turned off.
    param (*p, "in")->setValueNotifyingHost (0.0f);

    // Three channels at level 2, so peaks exceed 1, and every fifth sample is overwritten on a
    // rotating channel. For example, k = 5 puts NaN on channel 2, and k = 10 puts 1e-41 on channel
    // 1.
    auto b = programme (3, 4096, 48000.0, 2.0f);
    for (int k = 0; k < 4096; k += 5)
        b.setSample (k % 3, k, k % 2 ? std::numeric_limits<float>::quiet_NaN() : 1.0e-41f);
    const auto original = b;
    run (*p, b, 500);
    EXPECT_TRUE (bitEqual (b, original, 3));
}

// Loud, silent, denormal and broken input at the rates a device runs at: the output stays a
// number, and good input afterwards gives sound again.
TEST_P (Units, OutputStaysFiniteWhateverComesIn)
{
    const auto& u = unit();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each signal is a function of channel and sample index; in "broken", NaN takes precedence
    // over +inf, which takes precedence over -inf.
    const std::vector<std::pair<const char*, std::function<float (int, int)>>> signals {
        { "loud", [] (int c, int k) { return (k / 100) % 2 ? 1.0e6f * (c ? -1.0f : 1.0f) : 900.0f * std::sin (0.05f * (float) k); } },
        { "huge", [] (int, int k) { return k % 3 ? 3.0e38f : -3.0e38f; } },
        { "silent", [] (int, int) { return 0.0f; } },
        { "denormal", [] (int c, int k) { return (k % 2 ? 1.0e-40f : -3.0e-39f) * (float) (c + 1); } },
        { "broken", [nan, inf] (int c, int k) { return k % 13 == 0 ? nan : k % 17 == 0 ? inf : k % 19 == c ? -inf : 0.5f * std::sin (0.02f * (float) k); } },
        { "programme", [] (int c, int k) { return 0.4f * std::sin (0.013f * (float) k + (float) c); } },
    };

    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
        for (bool heavy : { false, true })
        {
            // A fresh unit for each rate and setting, but the six signals go through it in order,
            // so "programme" follows the broken input.
            auto p = hosted (u, rate, 512);
            setUp (*p, u, heavy);
            for (const auto& [what, fill] : signals)
            {
                // Half a second per signal, for example 4000 samples at 8 kHz.
                juce::AudioBuffer<float> b (2, (int) rate / 2);
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < b.getNumSamples(); ++k)
                        b.setSample (c, k, fill (c, k));
                run (*p, b, 512);
                ASSERT_EQ (firstNonFinite (b), -1) << what << " at " << rate << (heavy ? ", heavy" : "");
                if (juce::String (what) == "programme")
                {
                    // A peak above 0.01 in the second half shows that sound comes back after the
                    // broken signals.
                    EXPECT_GT (peak (b, 0, b.getNumSamples() / 2, b.getNumSamples()), 0.01) << rate;
                }
            }
        }
}

// Row indices 0 to 3 of units() become the test parameters, named by unitName.
INSTANTIATE_TEST_SUITE_P (Forgeline, Units, ::testing::Range<size_t> (0, 4), unitName);
