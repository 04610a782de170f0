// The frame every forgeline unit shares, checked on a small probe unit built on it: parameter
// conventions, the "in" switch, the block skeleton, channel layouts and the saved state.
#include "units/UnitTesting.h"
#include "units/mixing/forgeline/ForgelineProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    using namespace forgeline;
    using vzdtest::units::identical;

    // Scales by (1 + gain) and adds a per-channel sample counter, so that a frozen or advanced
    // DSP state shows in the output.
    class ProbeUnit final : public ForgelineProcessor
    {
    public:
        // Name and state type are both "PROBE"; the raw handles for gain and ratio are looked up
        // once here, so processDsp reads them without a search by id.
        ProbeUnit() : ForgelineProcessor ("PROBE", "PROBE", layout())
        {
            gain = rawParameter ("gain");
            ratio = rawParameter ("ratio");
        }

        // Parameter order here fixes the indices the tests use: 0 in, 1 gain, 2 ratio, 3 mix, 4
        // flag; ratio defaults to item 1 of three, and flag is the only switch that defaults to
        // on.
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            ParameterVector v;
            v.push_back (makeBoolParameter (pid ("in"), "In", false));
            v.push_back (makeFloatParameter (pid ("gain"), "Gain", positionRange(), 0.25f));
            v.push_back (makeRatioChoiceParameter (pid ("ratio"), { "1:1", "2:1", "4:1" }, 1));
            v.push_back (makeMixParameter (pid ("mix"), positionRange(), 0.5f));
            v.push_back (makeBoolParameter (pid ("flag"), "Flag", true));
            return makeParameterVector (v.begin(), v.end());
        }

        // Both counters restart at zero on every prepare, so the counter values seen by the tests
        // count only samples processed since the last prepareToPlay.
        void prepareDsp (double sampleRate) override
        {
            preparedRate = sampleRate;
            counter[0] = counter[1] = 0;
        }

        // lastIndex is written before any sample loop, so it changes only when processDsp is
        // actually called. Example: with gain 0.25 and counter[1] at 1, an input x becomes x *
        // 1.25 + 0.001.
        void processDsp (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override
        {
            lastIndex = ratio.index();
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* x = buffer.getWritePointer (ch);
                for (int k = 0; k < numSamples; ++k)
                    x[k] = x[k] * (1.0f + gain.get()) + 0.001f * (float) counter[ch]++;
            }
        }

        RawParameter gain, ratio;
        // Two entries only; the skeleton test shows processDsp being handed no more than two
        // channels.
        int counter[2] {};
        // -1 stays in place until processDsp first runs, which is how the tests tell that the
        // frame skipped it.
        int lastIndex = -1;
        double preparedRate = 0;
    };

    // Linear search by paramID over the parameters that carry an id; returns nullptr when no
    // parameter has that id.
    juce::AudioProcessorParameter* param (juce::AudioProcessor& p, const juce::String& id)
    {
        for (auto* q : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (q))
                if (withId->paramID == id)
                    return q;
        return nullptr;
    }

    // Every seventh sample is one of six awkward values (NaN, +inf, -inf, a denormal, -0, a value
    // near the float maximum), rotated by channel. For example, k = 0 on channel 0 gives NaN, and
    // k = 7 on channel 1 gives specials[2], which is -inf. All other samples follow a slow sine
    // offset by 31 samples per channel.
    void fillAwkward (juce::AudioBuffer<float>& b)
    {
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1.0e-40f, -0.0f, 3.0e38f };
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int k = 0; k < b.getNumSamples(); ++k)
                b.setSample (c, k, k % 7 == 0 ? specials[(k / 7 + c) % 6] : std::sin (0.01f * (float) (k + 31 * c)));
    }

    // copyXmlToBinary writes two 32-bit header words, the second holding the text length, followed
    // by the XML text; the junk test later damages exactly that layout.
    juce::MemoryBlock stateOf (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        auto xml = juce::parseXML (xmlText);
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    void restore (juce::AudioProcessor& p, const juce::String& xmlText)
    {
        const auto block = stateOf (xmlText);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Reads the denormalised value: a float's position, a choice's item index, or 0/1 for a
    // switch.
    float rawOf (ProbeUnit& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    // Counts value-change callbacks and keeps the last normalised value; gesture callbacks are
    // ignored.
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        float last = -1;
        void parameterValueChanged (int, float v) override { ++changes; last = v; }
        void parameterGestureChanged (int, bool) override {}
    };
}

TEST (ForgelineFrame, ParameterConventionsBusesAndFixedAnswers)
{
    ProbeUnit unit;
    EXPECT_EQ (unit.getName(), "PROBE");
    EXPECT_EQ (unit.getStateType(), "PROBE");

    const auto& ps = unit.getParameters();
    ASSERT_EQ (ps.size(), 5);
    const char* ids[] = { "in", "gain", "ratio", "mix", "flag" };
    const char* names[] = { "In", "Gain", "Ratio", "Mix", "Flag" };
    for (int i = 0; i < 5; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (ps[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, ids[i]);
        // Every parameter carries version hint 1.
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), names[i]);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    auto* in = dynamic_cast<juce::AudioParameterBool*> (ps[0]);
    ASSERT_NE (in, nullptr);
    EXPECT_FALSE (in->get());
    // A fresh unit starts out of circuit, because "in" defaults to off.
    EXPECT_EQ (ps[0]->getDefaultValue(), 0.0f);

    auto* gain = dynamic_cast<juce::AudioParameterFloat*> (ps[1]);
    ASSERT_NE (gain, nullptr);
    // positionRange is 0 to 1, continuous and linear, so a position's raw value equals its
    // normalised value.
    EXPECT_EQ (gain->range.start, 0.0f);
    EXPECT_EQ (gain->range.end, 1.0f);
    EXPECT_EQ (gain->range.interval, 0.0f);
    EXPECT_EQ (gain->range.skew, 1.0f);
    EXPECT_FLOAT_EQ (ps[1]->getDefaultValue(), 0.25f);

    auto* ratio = dynamic_cast<juce::AudioParameterChoice*> (ps[2]);
    ASSERT_NE (ratio, nullptr);
    EXPECT_EQ (ratio->getIndex(), 1);
    // The raw value of a choice is its item index (1), not the normalised 1 / (3 - 1) = 0.5.
    EXPECT_EQ (rawOf (unit, "ratio"), 1.0f);

    ASSERT_EQ (unit.getBusCount (true), 1);
    ASSERT_EQ (unit.getBusCount (false), 1);
    EXPECT_EQ (unit.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (unit.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (unit.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (unit.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (unit.getBus (true, 0)->isEnabledByDefault());

    EXPECT_EQ (unit.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (unit.getLatencySamples(), 0);
    EXPECT_FALSE (unit.acceptsMidi());
    EXPECT_FALSE (unit.producesMidi());
    EXPECT_FALSE (unit.isMidiEffect());
    EXPECT_FALSE (unit.supportsMPE());
    // The frame provides no editor, which is why a host falls back to a generic one.
    EXPECT_FALSE (unit.hasEditor());
    EXPECT_EQ (unit.createEditor(), nullptr);
    EXPECT_EQ (unit.getNumPrograms(), 1);
    EXPECT_EQ (unit.getCurrentProgram(), 0);
    EXPECT_EQ (unit.getProgramName (0), "");
    // The "in" switch is an ordinary parameter and is not reported as the bypass parameter.
    EXPECT_EQ (unit.getBypassParameter(), nullptr);
    EXPECT_FALSE (unit.supportsDoublePrecisionProcessing());

    // prepareToPlay hands the rate on to prepareDsp, and preparing leaves the latency at 0.
    unit.prepareToPlay (44100.0, 256);
    EXPECT_EQ (unit.preparedRate, 44100.0);
    EXPECT_EQ (unit.getLatencySamples(), 0);
}

TEST (ForgelineFrame, OffPassesEverythingBitForBitAndFreezesTheState)
{
    ProbeUnit unit;
    unit.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> block (2, 300), original (2, 300);
    fillAwkward (block);
    original.makeCopyOf (block);
    // With "in" off, even NaN, infinities and denormals come back bit for bit, and processDsp
    // never runs, so the counter stays at 0.
    unit.processBlock (block, midi);
    EXPECT_TRUE (identical (block, original));
    EXPECT_EQ (unit.counter[0], 0);

    // on, then off again: the counter stops where it was and continues from there
    param (unit, "in")->setValueNotifyingHost (1.0f);
    // A cleared input turns the output into 0.001 * counter alone, so sample 299 of channel 0
    // reads 0.001 * 299 = 0.299.
    block.clear();
    unit.processBlock (block, midi);
    EXPECT_EQ (unit.counter[0], 300);
    EXPECT_EQ (unit.counter[1], 300);
    EXPECT_FLOAT_EQ (block.getSample (0, 299), 0.299f);

    // Switching off neither resets nor advances the counter: it holds at 300 across a whole off
    // block.
    param (unit, "in")->setValueNotifyingHost (0.0f);
    fillAwkward (block);
    original.makeCopyOf (block);
    unit.processBlock (block, midi);
    EXPECT_TRUE (identical (block, original));
    EXPECT_EQ (unit.counter[0], 300);

    // Switching back on does not call prepareDsp again, so the first sample continues from counter
    // 300 (0.3) and channel 1 ends at 600.
    param (unit, "in")->setValueNotifyingHost (1.0f);
    block.clear();
    unit.processBlock (block, midi);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.3f);
    EXPECT_EQ (unit.counter[1], 600);
}

TEST (ForgelineFrame, BlockSkeletonEmptyBlocksAndExtraChannels)
{
    ProbeUnit unit;
    unit.prepareToPlay (48000.0, 512);
    param (unit, "in")->setValueNotifyingHost (1.0f);
    // A normalised 1.0 selects the last of the three items, which is index 2.
    param (unit, "ratio")->setValueNotifyingHost (1.0f);
    juce::MidiBuffer midi;

    // A block with zero samples and a block with zero channels must both return before processDsp,
    // so lastIndex stays -1 and counter[0] stays 0.
    juce::AudioBuffer<float> none (2, 0);
    unit.processBlock (none, midi);
    juce::AudioBuffer<float> noChannels (0, 64);
    unit.processBlock (noChannels, midi);
    EXPECT_EQ (unit.lastIndex, -1);
    EXPECT_EQ (unit.counter[0], 0);

    // Only the first two of the four channels reach processDsp; channels 2 and 3 must stay
    // byte-identical, including their NaNs.
    juce::AudioBuffer<float> four (4, 128), original (4, 128);
    fillAwkward (four);
    original.makeCopyOf (four);
    unit.processBlock (four, midi);
    EXPECT_EQ (unit.lastIndex, 2);   // the choice's item index, read once per block
    EXPECT_EQ (unit.counter[0], 128);
    EXPECT_EQ (unit.counter[1], 128);
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ (std::memcmp (four.getReadPointer (c), original.getReadPointer (c), 128 * sizeof (float)), 0) << c;
    // At k = 1 on channel 1 the counter is 1 and gain is at its default 0.25, so the expected
    // value is x * 1.25 + 0.001.
    EXPECT_FLOAT_EQ (four.getSample (1, 1), original.getSample (1, 1) * 1.25f + 0.001f);

    // A mono block advances only counter[0], from 128 to 138, and counter[1] keeps its 128.
    juce::AudioBuffer<float> mono (1, 10);
    mono.clear();
    unit.processBlock (mono, midi);
    EXPECT_EQ (unit.counter[0], 138);
    EXPECT_EQ (unit.counter[1], 128);
}

TEST (ForgelineFrame, MonoAndStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    // A layout is accepted only when input equals output and that set is mono or stereo; disabled
    // buses are refused.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        // A fresh unit for each case, so a layout accepted earlier cannot carry over into a later
        // case.
        ProbeUnit unit;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (unit.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
        // setBusesLayout must give the same answer as checkBusesLayoutSupported.
        EXPECT_EQ (unit.setBusesLayout (layout), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ (unit.getTotalNumOutputChannels(), c.out.size());
        }
    }
}

TEST (ForgelineFrame, SavedStateRoundTripAndItsFormat)
{
    ProbeUnit source;
    param (source, "in")->setValueNotifyingHost (1.0f);
    param (source, "gain")->setValueNotifyingHost (0.123456f);
    // A normalised 1.0 on the three-item choice selects item 2.
    param (source, "ratio")->setValueNotifyingHost (1.0f);
    param (source, "mix")->setValueNotifyingHost (0.0f);
    param (source, "flag")->setValueNotifyingHost (0.0f);

    juce::MemoryBlock state;
    source.getStateInformation (state);

    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROBE");
    // One child element per parameter, five in all.
    ASSERT_EQ (xml->getNumChildElements(), 5);
    float v = -1;
    EXPECT_TRUE (readLegacyParam (xml.get(), "ratio", v));
    EXPECT_EQ (v, 2.0f);   // a choice is stored as its item index
    EXPECT_TRUE (readLegacyParam (xml.get(), "in", v));
    EXPECT_EQ (v, 1.0f);

    ProbeUnit restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // The round trip is compared with exact equality, so even the uneven gain 0.123456 must come
    // back without any rounding.
    for (auto* id : { "in", "gain", "ratio", "mix", "flag" })
        EXPECT_EQ (rawOf (restored, id), rawOf (source, id)) << id;
    EXPECT_EQ (rawOf (restored, "gain"), 0.123456f);
}

TEST (ForgelineFrame, RestoreRulesForTagsMissingValuesAndJunk)
{
    // Moves three parameters away from their defaults, so a restore that changes nothing still
    // shows as 0.9, 0.1 and 0.
    const auto moved = [] (ProbeUnit& u)
    {
        param (u, "gain")->setValueNotifyingHost (0.9f);
        param (u, "mix")->setValueNotifyingHost (0.1f);
        param (u, "flag")->setValueNotifyingHost (0.0f);
    };

    {   // a state of another unit is ignored
        ProbeUnit u;
        moved (u);
        // The tag does not match this unit's state type, so the whole state is ignored, including
        // a gain that would be valid.
        restore (u, "<ORVOSTRESSOR><PARAM id=\"gain\" value=\"0.5\"/></ORVOSTRESSOR>");
        EXPECT_FLOAT_EQ (rawOf (u, "gain"), 0.9f);
    }
    {   // the tag may differ in case; parameters it leaves out return to their defaults
        ProbeUnit u;
        moved (u);
        restore (u, "<probe><PARAM id=\"gain\" value=\"0.75\"/></probe>");
        EXPECT_FLOAT_EQ (rawOf (u, "gain"), 0.75f);
        EXPECT_FLOAT_EQ (rawOf (u, "mix"), 0.5f);
        EXPECT_EQ (rawOf (u, "flag"), 1.0f);
        // Parameters that are not listed go back to their defaults (mix 0.5, flag 1, in 0) rather
        // than keeping the moved values.
        EXPECT_EQ (rawOf (u, "in"), 0.0f);

        juce::MemoryBlock again;
        // A restore under a lower-case tag still saves under the exact state type.
        u.getStateInformation (again);
        EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize())->getTagName(), "PROBE");
    }
    {   // stored values that are not numbers a DSP can use fall back to the defaults
        ProbeUnit u;
        moved (u);
        // nan, inf, -inf, and 1e999 (which is beyond float range) each fall back to that
        // parameter's default; ratio's default is item 1.
        restore (u, "<PROBE><PARAM id=\"in\" value=\"nan\"/><PARAM id=\"gain\" value=\"inf\"/>"
                    "<PARAM id=\"mix\" value=\"-inf\"/><PARAM id=\"ratio\" value=\"1e999\"/></PROBE>");
        EXPECT_EQ (rawOf (u, "in"), 0.0f);
        EXPECT_FLOAT_EQ (rawOf (u, "gain"), 0.25f);
        EXPECT_FLOAT_EQ (rawOf (u, "mix"), 0.5f);
        EXPECT_EQ (rawOf (u, "ratio"), 1.0f);
        for (auto* p : u.getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue()));
    }
    {   // exponents past 32 bits: the framework's reader wrapped them ("1e4294967296" read as 1,
        // "1e-4294967295" as 10); they read as what they are
        ProbeUnit u;
        moved (u);
        // 1e4294967296 is infinite as a float, so gain falls back to its 0.25 default.
        // 5e-4294967295 is a finite value that underflows to 0, so mix becomes 0. The last value
        // also falls back to ratio's default of 1.
        restore (u, "<PROBE><PARAM id=\"gain\" value=\"1e4294967296\"/><PARAM id=\"mix\" value=\"5e-4294967295\"/>"
                    "<PARAM id=\"ratio\" value=\"1e99999999999\"/></PROBE>");
        EXPECT_FLOAT_EQ (rawOf (u, "gain"), 0.25f);
        EXPECT_EQ (rawOf (u, "mix"), 0.0f);
        EXPECT_EQ (rawOf (u, "ratio"), 1.0f);
        for (auto* p : u.getParameters())
            EXPECT_TRUE (std::isfinite (p->getValue()));
    }
    {   // values out of range are held at the range's ends
        ProbeUnit u;
        // Gain 7 is held at the top of its range, 1, and ratio -3 is held at item 0.
        restore (u, "<PROBE><PARAM id=\"gain\" value=\"7\"/><PARAM id=\"ratio\" value=\"-3\"/></PROBE>");
        EXPECT_EQ (rawOf (u, "gain"), 1.0f);
        EXPECT_EQ (rawOf (u, "ratio"), 0.0f);
    }
    {   // data that is no saved state at all changes nothing
        ProbeUnit u;
        moved (u);
        const char junk[] = "definitely not a state";
        u.setStateInformation (junk, (int) sizeof (junk));
        u.setStateInformation (nullptr, 0);
        juce::MemoryBlock truncated = stateOf ("<PROBE><PARAM id=\"gain\" value=\"0.1\"/></PROBE>");
        // 12 bytes cover the two header words and only 4 bytes of the XML text.
        u.setStateInformation (truncated.getData(), 12);
        juce::MemoryBlock noLength = stateOf ("<PROBE><PARAM id=\"gain\" value=\"0.1\"/></PROBE>");
        // Zeroes the second header word, the stored text length.
        static_cast<juce::uint32*> (noLength.getData())[1] = 0;
        u.setStateInformation (noLength.getData(), (int) noLength.getSize());
        // None of the four broken inputs touched the moved gain.
        EXPECT_FLOAT_EQ (rawOf (u, "gain"), 0.9f);
    }
}

TEST (ForgelineFrame, ReadLegacyParam)
{
    // The children cover a duplicate id under a lower-case "param" tag, a missing value, an id
    // whose case differs, a non-PARAM tag, an overflowing exponent, a word, a padded tiny
    // negative, and a value beyond float range.
    auto xml = juce::parseXML ("<OLD><param id=\"gain\" value=\"0.4\"/><PARAM id=\"gain\" value=\"0.9\"/>"
                               "<PARAM id=\"bare\"/><PARAM id=\"Case\" value=\"2\"/><OTHER id=\"other\" value=\"3\"/>"
                               "<PARAM id=\"wrapped\" value=\"1e4294967296\"/><PARAM id=\"word\" value=\"loud\"/>"
                               "<PARAM id=\"tiny\" value=\" -2.5e-4294967296 \"/><PARAM id=\"huge\" value=\"1e300\"/></OLD>");
    ASSERT_NE (xml, nullptr);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Row { const char* id; bool found; float value; };
    // The first "gain" child is the lower-case "param" element, so tag names match regardless of
    // case while ids must match exactly. The padded "tiny" value shows that spaces are accepted
    // and that the value underflows to -0.
    const Row rows[] = {
        { "gain", true, 0.4f },      // the first of two children with the id
        { "bare", true, 0.0f },      // a child without a value reads 0
        { "Case", true, 2.0f },
        { "wrapped", true, nan },    // no finite number (the framework's reader read 1)
        { "word", true, nan },
        { "tiny", true, -0.0f },
        { "huge", true, nan },       // no float
        { "case", false, -5.0f },    // ids compare exactly
        { "other", false, -5.0f },   // only "PARAM" children count
        { "none", false, -5.0f },
    };
    for (const auto& r : rows)
    {
        // out starts at -5 so that a call that finds nothing can be seen leaving it untouched.
        float out = -5.0f;
        EXPECT_EQ (readLegacyParam (xml.get(), r.id, out), r.found) << r.id;
        if (std::isnan (r.value))
            EXPECT_TRUE (std::isnan (out)) << r.id;
        else
            EXPECT_FLOAT_EQ (out, r.value) << r.id;
    }

    float out = -5.0f;
    // A null element returns false and leaves out as it was.
    EXPECT_FALSE (readLegacyParam (nullptr, "gain", out));
    EXPECT_EQ (out, -5.0f);
}

TEST (ForgelineFrame, SetBoolParameterValueNotifiesOnlyOnAChange)
{
    ProbeUnit unit;
    Counter counter;
    auto* flag = param (unit, "flag");
    flag->addListener (&counter);

    // flag defaults to on, so setting it on again must send no notification.
    unit.setBoolParameterValue ("flag", true);   // already on
    EXPECT_EQ (counter.changes, 0);
    unit.setBoolParameterValue ("flag", false);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (counter.last, 0.0f);
    EXPECT_EQ (rawOf (unit, "flag"), 0.0f);
    unit.setBoolParameterValue ("flag", false);
    EXPECT_EQ (counter.changes, 1);

    // Neither a non-switch id nor an unknown id changes anything; gain keeps its 0.25 default.
    unit.setBoolParameterValue ("gain", true);   // not a switch
    unit.setBoolParameterValue ("nothing", true);
    EXPECT_FLOAT_EQ (rawOf (unit, "gain"), 0.25f);
    // The listener must be removed before counter, declared after unit, is destroyed ahead of it.
    flag->removeListener (&counter);
}
