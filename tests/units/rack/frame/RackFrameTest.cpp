// What every rack unit shares: identity, parameters, buses and layouts, the per-block frame
// ("in" off passes audio bit for bit, channels past the second are left alone, the sample rate
// never falls below 8000 Hz) and the state with its refusals and repairs.
#include "units/rack/common/RackTesting.h"
#include "units/rack/common/RackUnits.h"

#include <gtest/gtest.h>

using namespace racktest;

TEST (RackFrame, IdentityAndFixedAnswers)
{
    // Runs once for each registered rack unit, on a fresh, unprepared processor.
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        auto unit = info.create();
        EXPECT_EQ (unit->getName(), juce::String::fromUTF8 (info.name));
        // A negative tail in the table means the tail length is not checked for that unit.
        if (info.tail >= 0.0)
        {
            EXPECT_EQ (unit->getTailLengthSeconds(), info.tail);
        }
        EXPECT_FALSE (unit->acceptsMidi());
        EXPECT_FALSE (unit->producesMidi());
        EXPECT_TRUE (unit->hasEditor());
        EXPECT_EQ (unit->getNumPrograms(), 1);
        EXPECT_EQ (unit->getCurrentProgram(), 0);
        EXPECT_EQ (unit->getProgramName (0), "");
        EXPECT_EQ (unit->getLatencySamples(), 0);
        EXPECT_EQ (unit->getBypassParameter(), nullptr);
        EXPECT_FALSE (unit->supportsDoublePrecisionProcessing());

        // These are ASSERTs because the lines below dereference bus 0 on both sides.
        ASSERT_EQ (unit->getBusCount (true), 1);
        ASSERT_EQ (unit->getBusCount (false), 1);
        EXPECT_EQ (unit->getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (unit->getBus (false, 0)->getName(), "Output");
        EXPECT_EQ (unit->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (unit->getBus (false, 0)->isEnabledByDefault());
    }
}

TEST (RackFrame, ParameterConventions)
{
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        auto unit = info.create();
        const auto& params = unit->getParameters();
        // The parameter list must match the table's ids one to one and in the same order.
        ASSERT_EQ (params.size(), (int) info.ids.size());

        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), info.ids[(size_t) i]);
            EXPECT_EQ (p->getVersionHint(), 1);
            EXPECT_FLOAT_EQ (p->getDefaultValue(), info.defaults[(size_t) i]) << info.ids[(size_t) i];
            EXPECT_FLOAT_EQ (p->getValue(), info.defaults[(size_t) i]);

            // Every float parameter is normalised 0–1 with steps of 0.0001 and no skew. Any other
            // parameter must be a bool.
            if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
            {
                EXPECT_EQ (f->range.start, 0.0f);
                EXPECT_EQ (f->range.end, 1.0f);
                EXPECT_FLOAT_EQ (f->range.interval, 0.0001f);
                EXPECT_EQ (f->range.skew, 1.0f);
                EXPECT_FALSE (f->range.symmetricSkew);
            }
            else
            {
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr) << info.ids[(size_t) i];
            }
        }

        // The first parameter is always the "In" switch: a bool with two steps. Its name is
        // fetched with a 100-character limit.
        auto* in = dynamic_cast<juce::AudioParameterBool*> (params[0]);
        ASSERT_NE (in, nullptr);
        EXPECT_EQ (in->getName (100), "In");
        EXPECT_EQ (params[0]->getNumSteps(), 2);
    }
}

TEST (RackFrame, AcceptsMonoOrStereoWithMatchingInput)
{
    using Set = juce::AudioChannelSet;
    // Only mono→mono and stereo→stereo are accepted. Mismatched widths, 5.1 and a disabled input
    // are all refused.
    const struct { Set in, out; bool ok; } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& info : rackUnits())
        for (const auto& c : cases)
        {
            // A fresh unit for each case, so an earlier layout cannot affect the answer.
            auto unit = info.create();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.in);
            layout.outputBuses.add (c.out);
            EXPECT_EQ (unit->checkBusesLayoutSupported (layout), c.ok)
                << info.name << ": " << c.in.getDescription() << " -> " << c.out.getDescription();
        }
}

TEST (RackFrame, InOffPassesAudioBitForBit)
{
    for (const auto& info : rackUnits())
        for (int channels : { 1, 2 })
            for (auto s : { Signal::sine, Signal::dc, Signal::impulse, Signal::tone8k })
            {
                SCOPED_TRACE (juce::String (info.name) + ", " + juce::String (channels) + " ch, " + nameOf (s));
                // "in" = 0 is appended after the dialled values. Because values are set in order,
                // it is the last word even if the dialled list touches "in".
                auto values = info.dialled;
                values.push_back ({ "in", 0.0f });
                auto processor = info.create();
                // The mono case changes both buses, since mismatched layouts are refused.
                if (channels == 1)
                {
                    processor->setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono());
                    processor->setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono());
                }
                for (auto& [id, v] : values)
                    set (*processor, id, v);
                processor->prepareToPlay (48000, 512);

                // 3000 is not a multiple of 512. The output is compared with the exact input, so
                // any change at all fails.
                const auto input = make (s, channels, 3000);
                auto output = input;
                run (*processor, output, 512);
                EXPECT_TRUE (identical (output, input));
            }
}

TEST (RackFrame, ChannelsPastTheSecondAreLeftAlone)
{
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        auto unit = info.create();
        for (auto& [id, v] : info.dialled)
            set (*unit, id, v);
        unit->prepareToPlay (48000, 512);

        // Three channels of sine, with channel 2 overwritten by an 8 kHz tone that must come out
        // unchanged, sample for sample.
        auto buffer = make (Signal::sine, 3, 2048);
        const auto third = make (Signal::tone8k, 1, 2048);
        buffer.copyFrom (2, 0, third, 0, 0, 2048);
        run (*unit, buffer, 512);
        for (int k = 0; k < 2048; ++k)
            ASSERT_EQ (buffer.getSample (2, k), third.getSample (0, k)) << "sample " << k;

        // the first two are processed
        const auto original = make (Signal::sine, 2, 2048);
        EXPECT_GT (maxError (buffer, 0, channel (original, 0)), 1.0e-6);
    }
}

TEST (RackFrame, SampleRateNeverFallsBelow8000)
{
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        auto unit = info.create();
        // Before any prepare, the DSP rate reads 48000.
        EXPECT_EQ (info.dspRate (*unit), 48000.0f);
        // Zero, negative and sub-8000 rates all clamp to 8000.
        for (double rate : { 0.0, -44100.0, 4000.0, 7999.0 })
        {
            unit->prepareToPlay (rate, 512);
            EXPECT_EQ (info.dspRate (*unit), 8000.0f) << rate;
        }
        // A valid rate passes through as given.
        unit->prepareToPlay (44100.0, 512);
        EXPECT_EQ (info.dspRate (*unit), 44100.0f);

        // and it plays at 8000 Hz without trouble
        unit->prepareToPlay (0.0, 512);
        // The test signal is generated for 8000 Hz, matching the clamped rate.
        auto buffer = make (Signal::sine, 2, 2000, 8000.0);
        run (*unit, buffer, 256);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2000; ++k)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, k)));
    }
}

TEST (RackFrame, StateRoundTripKeepsEveryValue)
{
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        auto source = info.create();
        for (auto& [id, v] : info.dialled)
            set (*source, id, v);
        // "in" is turned off so the switch is carried through the state as well.
        set (*source, "in", 0.0f);
        const auto state = stateOf (*source);

        // JUCE's XML-in-memory-block with the state type as root and one PARAM per parameter
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), info.stateType);
        EXPECT_EQ (xml->getNumChildElements(), (int) info.ids.size());
        for (auto* child : xml->getChildIterator())
            EXPECT_EQ (child->getTagName(), "PARAM");

        auto restored = info.create();
        restored->setStateInformation (state.getData(), (int) state.getSize());
        for (int i = 0; i < (int) info.ids.size(); ++i)
            EXPECT_FLOAT_EQ (restored->getParameters()[i]->getValue(), source->getParameters()[i]->getValue()) << info.ids[(size_t) i];
        // The "In" switch must come back exactly off.
        EXPECT_EQ (restored->getParameters()[0]->getValue(), 0.0f);

        // the restored unit saves the same state again
        EXPECT_EQ (stateOf (*restored), state);
    }
}

TEST (RackFrame, ForeignOrBrokenStatesChangeNothing)
{
    const auto& units = rackUnits();
    for (size_t u = 0; u < units.size(); ++u)
    {
        const auto& info = units[u];
        // Each unit is offered its neighbour's state, wrapping round so the last unit is offered
        // the first one's.
        const auto& other = units[(u + 1) % units.size()];
        SCOPED_TRACE (info.name);

        auto donor = other.create();
        for (auto& [id, v] : other.dialled)
            set (*donor, id, v);
        set (*donor, "in", 0.0f);
        const auto foreign = stateOf (*donor);

        auto unit = info.create();
        const auto before = stateOf (*unit);
        unit->setStateInformation (foreign.getData(), (int) foreign.getSize());
        // A state saved by another unit type must change nothing at all.
        EXPECT_EQ (stateOf (*unit), before) << "took " << other.name << "'s state";

        // Junk text including its trailing NUL, a null pointer of size 0, and half of a real
        // foreign state. None may change the unit's saved state.
        const char junk[] = "not a state at all";
        unit->setStateInformation (junk, (int) sizeof (junk));
        unit->setStateInformation (nullptr, 0);
        auto truncated = stateOf (*donor);
        truncated.setSize (truncated.getSize() / 2);
        unit->setStateInformation (truncated.getData(), (int) truncated.getSize());
        EXPECT_EQ (stateOf (*unit), before);
    }
}

TEST (RackFrame, RootTagIsMatchedIgnoringCase)
{
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        // The root tag is lowercased to check that matching ignores case.
        const auto tag = juce::String (info.stateType).toLowerCase();
        const auto id = info.dialled.front().first;
        // 0.8125 is 13/16, exactly representable in a float, so the read-back comparison can be
        // exact.
        const auto state = stateFromXml ("<" + tag + "><PARAM id=\"" + id + "\" value=\"0.8125\"/></" + tag + ">");
        auto unit = info.create();
        unit->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FLOAT_EQ (param (*unit, id)->getValue(), 0.8125f);

        // the unit keeps its own spelling of the type
        auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (*unit).getData(), (int) stateOf (*unit).getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), info.stateType);
    }
}

TEST (RackFrame, NotANumberInAStateRestoresTheDefault)
{
    for (const auto& info : rackUnits())
        // "1e4294967296": the framework's reader wraps its exponent to 0 and reads 1
        for (const char* bad : { "nan", "inf", "-inf", "1e999", "1e99999999999", "1e4294967296", "0x1p3", "loud" })
        {
            SCOPED_TRACE (juce::String (info.name) + ", " + bad);
            juce::String xml = juce::String ("<") + info.stateType + ">";
            for (size_t i = 0; i < info.ids.size(); ++i)
                xml << "<PARAM id=\"" << info.ids[i] << "\" value=\"" << bad << "\"/>";
            xml << "</" << info.stateType << ">";
            const auto state = stateFromXml (xml);

            auto unit = info.create();
            for (auto& [id, v] : info.dialled)
                set (*unit, id, v);
            // Dialled values are set first, so restoring the defaults shows that the load actively
            // reset each parameter.
            unit->setStateInformation (state.getData(), (int) state.getSize());
            for (size_t i = 0; i < info.ids.size(); ++i)
            {
                auto* p = unit->getParameters()[(int) i];
                EXPECT_FLOAT_EQ (p->getValue(), info.defaults[i]) << info.ids[i];
            }

            // and the unit plays finite audio afterwards
            unit->prepareToPlay (48000, 512);
            auto buffer = make (Signal::sine, 2, 1024);
            run (*unit, buffer, 512);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 1024; ++k)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, k)));
        }
}

TEST (RackFrame, NonFiniteParameterValuesPlayAsTheDefault)
{
    // a host that writes a nonsense value straight into a parameter gets the default sound
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.name);
        auto reference = info.create();
        auto poisoned = info.create();
        for (auto* unit : { reference.get(), poisoned.get() })
            unit->prepareToPlay (48000, 512);
        // NaN goes into every parameter except index 0, the "In" switch, which keeps the unit
        // processing.
        for (size_t i = 1; i < info.ids.size(); ++i)
            poisoned->getParameters()[(int) i]->setValue (std::numeric_limits<float>::quiet_NaN());

        auto a = make (Signal::sine, 2, 2048);
        auto b = a;
        // Both units get the same sine in 512-sample blocks. The outputs must match bit for bit.
        run (*reference, a, 512);
        run (*poisoned, b, 512);
        EXPECT_TRUE (identical (a, b));
    }
}
