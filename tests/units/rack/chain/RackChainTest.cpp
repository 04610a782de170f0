// The rack units as the VST BOX hosts them: loaded by identifier, saved in the chain XML with
// their values, printed offline exactly as they play live in blocks of changing size, and
// processing without touching the heap.
#include "app/services/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"
#include "support/alloc/AllocationCounter.h"
#include "units/rack/common/RackTesting.h"
#include "units/rack/common/RackUnits.h"

#include <gtest/gtest.h>

using namespace racktest;

namespace
{
    // A saved chain names a built-in unit by its format, identifier and name.
    juce::PluginDescription byIdentifier (const RackUnitInfo& info)
    {
        // The built-in format is named "Internal", the identifier is the unit's uri, and the name
        // is the registry name rather than getName; for the Tape Saturator these two names differ
        // (SPOOLIX against Tape Saturator).
        juce::PluginDescription d;
        d.pluginFormatName = "Internal";
        d.fileOrIdentifier = info.uri;
        d.name = juce::String::fromUTF8 (info.registryName);
        return d;
    }

    // Scans the hosted parameters by index up to the parameter count and returns the first whose
    // ID matches, or null when none does.
    juce::HostedAudioProcessorParameter* hosted (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        for (int i = 0; i < instance.getParameters().size(); ++i)
            if (auto* p = instance.getHostedParameter (i); p != nullptr && p->getParameterID() == id)
                return p;
        return nullptr;
    }

    // Sets each dialled pair through the host path, so the table's values are normalised ones;
    // every dialled id must exist on the instance, because the result of hosted is used directly.
    void dialIn (juce::AudioPluginInstance& instance, const RackUnitInfo& info)
    {
        for (auto& [id, v] : info.dialled)
            hosted (instance, id)->setValueNotifyingHost (v);
    }

    // Collects the normalised values in getParameters order, so two instances compare equal only
    // with the same parameters, in the same order, holding the same values.
    std::vector<float> values (juce::AudioPluginInstance& instance)
    {
        std::vector<float> out;
        for (auto* p : instance.getParameters())
            out.push_back (p->getValue());
        return out;
    }

    // A take with some of everything: a sine, a DC step, an impulse and silence.
    juce::AudioBuffer<float> take (int n)
    {
        // With n = 96077, as used below: the DC step of 0.4 covers samples 32025 to 48037, silence
        // covers 48038 to 72056, and the 0.9 impulse falls inside it at 48138; n must be above 200
        // for that index to stay within the buffer.
        auto b = make (Signal::sine, 2, n);
        for (int c = 0; c < 2; ++c)
        {
            for (int k = n / 3; k < n / 2; ++k)
                b.setSample (c, k, 0.4f);
            b.clear (c, n / 2, n / 4);
            b.setSample (c, n / 2 + 100, 0.9f);
        }
        return b;
    }
}

TEST (RackChain, EveryUnitLoadsByItsIdentifier)
{
    PluginHost host;
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.uri);
        // A fresh chain for each unit, so slot 0 is always the unit under test until the second
        // load below.
        PluginChain chain (&host);
        chain.prepare (48000, 512);
        // load reports success as an empty string; anything else fails here and shows the returned
        // text.
        ASSERT_EQ (chain.load (byIdentifier (info)), "");
        ASSERT_EQ (chain.getNumSlots(), 1);
        EXPECT_EQ (chain.getSlotName (0), juce::String::fromUTF8 (info.registryName));

        auto& instance = *chain.getInstance (0);
        EXPECT_EQ (instance.getName(), juce::String::fromUTF8 (info.name));
        EXPECT_EQ (instance.getPluginDescription().fileOrIdentifier, info.uri);
        EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
        EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
        EXPECT_EQ (instance.getLatencySamples(), 0);
        // Parameters must appear in exactly the table's ids order; "in" is first, which the
        // allocation test relies on when it toggles index 0.
        ASSERT_EQ (instance.getParameters().size(), (int) info.ids.size());
        for (size_t i = 0; i < info.ids.size(); ++i)
            EXPECT_EQ (instance.getHostedParameter ((int) i)->getParameterID(), info.ids[i]);

        // the registry's own description finds the same unit
        BuiltinFxFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        // The format must describe the uri as exactly one type; loading that description into the
        // same chain adds a second slot, so the count becomes 2.
        format.findAllTypesForFile (found, info.uri);
        ASSERT_EQ (found.size(), 1);
        ASSERT_EQ (chain.load (*found[0]), "");
        EXPECT_EQ (chain.getNumSlots(), 2);
    }

    // the registry name, not the unit's own, finds the Tape Saturator
    juce::PluginDescription byName;
    // The identifier is one the registry does not list, so only the name can make the match; the
    // expectations require a lowercase name with surrounding spaces to find the unit and its
    // getName text to find nothing.
    byName.pluginFormatName = "Internal";
    byName.fileOrIdentifier = "orvotech://tape-saturator-old";
    byName.name = " spoolix ";
    EXPECT_NE (findBuiltinFx (byName), nullptr);
    byName.name = "Tape Saturator";
    EXPECT_EQ (findBuiltinFx (byName), nullptr);
}

TEST (RackChain, ChainXmlRoundTripKeepsTheValues)
{
    PluginHost host;
    PluginChain source (&host);
    for (const auto& info : rackUnits())
    {
        // Every unit loads into one chain in table order, so slot i holds rackUnits()[i]; the
        // checks below index both chains by that position.
        ASSERT_EQ (source.load (byIdentifier (info)), "");
        dialIn (*source.getInstance (source.getNumSlots() - 1), info);
    }
    // Slot 2 is the De-Ess; switching its "in" off checks that a switched-out state survives the
    // round trip.
    hosted (*source.getInstance (2), "in")->setValueNotifyingHost (0.0f);
    // Slot 4 is the Dimension; it is the only slot expected to come back bypassed.
    source.setBypassed (4, true);

    const auto xml = source.createXml();
    ASSERT_NE (xml, nullptr);
    // The XML goes to single-line text without a header and is parsed back through
    // untrusted::parseXml, so the restore reads text as a saved file would hold it, not the
    // in-memory element.
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto reread = untrusted::parseXml (text);
    ASSERT_NE (reread, nullptr);

    PluginChain restored (&host);
    restored.restoreFromXml (*reread);
    ASSERT_EQ (restored.getNumSlots(), (int) rackUnits().size());
    for (int i = 0; i < restored.getNumSlots(); ++i)
    {
        SCOPED_TRACE (rackUnits()[(size_t) i].uri);
        EXPECT_EQ (restored.getSlotName (i), juce::String::fromUTF8 (rackUnits()[(size_t) i].registryName));
        EXPECT_EQ (restored.isBypassed (i), i == 4);
        EXPECT_EQ (values (*restored.getInstance (i)), values (*source.getInstance (i)));
        // Each unit's dialled values differ from its defaults, so this fails if a restore quietly
        // falls back to the defaults.
        EXPECT_NE (values (*restored.getInstance (i)), std::vector<float> (rackUnits()[(size_t) i].defaults));
    }
    EXPECT_EQ (hosted (*restored.getInstance (2), "in")->getValue(), 0.0f);
}

TEST (RackChain, DamagedValueInASavedChainRestoresTheDefault)
{
    PluginHost host;
    PluginChain source (&host);
    const auto& info = rackUnits()[1];   // the Gate
    ASSERT_EQ (source.load (byIdentifier (info)), "");
    dialIn (*source.getInstance (0), info);

    // a project edited elsewhere: the unit's stored threshold became "nan"
    juce::MemoryBlock state;
    // The state goes from binary to XML; any child whose id is threshold gets the value "nan";
    // then it goes back to binary and is set on the unit before the chain is saved.
    source.getInstance (0)->getStateInformation (state);
    auto unitXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (unitXml, nullptr);
    for (auto* p : unitXml->getChildIterator())
        if (p->getStringAttribute ("id") == "threshold")
            p->setAttribute ("value", "nan");
    state.reset();
    juce::AudioProcessor::copyXmlToBinary (*unitXml, state);
    source.getInstance (0)->setStateInformation (state.getData(), (int) state.getSize());

    const auto xml = source.createXml();
    PluginChain restored (&host);
    restored.restoreFromXml (*xml);
    ASSERT_EQ (restored.getNumSlots(), 1);
    // 0.35 is the Gate's default threshold from the table, while range keeps its dialled 0.8: only
    // the damaged value may fall back.
    EXPECT_FLOAT_EQ (hosted (*restored.getInstance (0), "threshold")->getValue(), 0.35f);
    EXPECT_FLOAT_EQ (hosted (*restored.getInstance (0), "range")->getValue(), 0.8f);
}

TEST (RackChain, OfflinePrintEqualsLivePlayback)
{
    PluginHost host;
    // Two seconds plus 77 samples, so the length is a multiple of no block size used below.
    const int n = 48000 * 2 + 77;
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.uri);
        PluginChain live (&host), offline (&host);
        // Both chains go through the same steps in the same order (prepare, load, dial, prepare
        // again), so any difference between them can come only from how the audio is cut into
        // blocks.
        for (auto* chain : { &live, &offline })
        {
            chain->prepare (48000, 512);
            ASSERT_EQ (chain->load (byIdentifier (info)), "");
            dialIn (*chain->getInstance (0), info);
            chain->prepare (48000, 512);
        }
        ASSERT_EQ (live.totalLatency.load(), 0);

        const auto original = take (n);
        auto played = original;
        size_t k = 0;
        // One round of these sizes is 1790 samples; 96077 is 53 rounds plus 1207, taken as 512,
        // 17, 300 and 1, then 377 where jmin clips the 511.
        const std::vector<int> sizes { 512, 17, 300, 1, 511, 64, 256, 129 };
        for (int start = 0; start < n; ++k)
        {
            const int len = juce::jmin (sizes[k % sizes.size()], n - start);
            // The view points into played's channels at an offset, so the live chain processes
            // played in place.
            juce::AudioBuffer<float> view (played.getArrayOfWritePointers(), 2, start, len);
            live.process (view);
            start += len;
        }

        auto printed = original;
        // One offline call over the whole take must keep its length and match the live result bit
        // for bit.
        offline.renderOffline (printed, 48000);
        ASSERT_EQ (printed.getNumSamples(), n);
        EXPECT_TRUE (identical (printed, played));
        // The dialled setting must actually change the take, so a pass-through unit cannot satisfy
        // the equality above.
        EXPECT_FALSE (identical (printed, original)) << "the unit changed the take";
    }
}

TEST (RackChain, ProcessingMakesNoHeapAllocation)
{
    for (const auto& info : rackUnits())
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (info.uri) + ", " + juce::String (channels) + " ch");
            const auto* entry = findBuiltinFxByUri (info.uri);
            ASSERT_NE (entry, nullptr);
            // Built straight from the registry entry, outside any chain, so both buses can be set
            // to mono or stereo before preparation.
            auto instance = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            instance->setChannelLayoutOfBus (true, 0, set);
            instance->setChannelLayoutOfBus (false, 0, set);
            instance->setRateAndBufferSizeDetails (48000, 1024);
            instance->prepareToPlay (48000, 1024);

            auto input = make (Signal::sine, channels, 1024);
            juce::AudioBuffer<float> buffer (channels, 1024);
            juce::MidiBuffer midi;
            int allocations = 0;
            for (int i = 0; i < 200; ++i)
            {
                // every parameter moves while the unit plays, "in" switches now and then
                for (int p = 1; p < instance->getParameters().size(); ++p)
                    instance->getParameters()[p]->setValueNotifyingHost ((float) ((i * (p + 3)) % 101) / 100.0f);
                // "in" goes off at blocks 0, 80 and 160 and on at 40 and 120, so the unit starts
                // switched out and crosses both transitions.
                if (i % 40 == 0)
                    instance->getParameters()[0]->setValueNotifyingHost (i % 80 == 0 ? 0.0f : 1.0f);

                // Block lengths run from 1 to 1024: i = 0 gives 1, i = 28 gives 1 + 1036 mod 1024
                // = 13.
                const int len = 1 + (i * 37) % 1024;
                for (int c = 0; c < channels; ++c)
                    buffer.copyFrom (c, 0, input, c, 0, len);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, len);

                // Only processBlock is inside the counting window; the parameter changes and the
                // copying above are outside it.
                vzdtest::startCountingAllocations();
                instance->processBlock (view, midi);
                allocations += vzdtest::stopCountingAllocations();
            }
            // reset is counted as well and must not allocate either.
            vzdtest::startCountingAllocations();
            instance->reset();
            allocations += vzdtest::stopCountingAllocations();
            EXPECT_EQ (allocations, 0);
        }
}

TEST (RackChain, EmptyBuffersNeverReachTheUnit)
{
    // the registry's O'Master comes wrapped: an empty buffer leaves its meter at the last value
    const auto* entry = findBuiltinFxByUri ("orvotech://omaster");
    ASSERT_NE (entry, nullptr);
    auto processor = entry->factory();
    // The factory's processor must cast to the concrete O'Master processor, or its meter could not
    // be read.
    auto* unit = dynamic_cast<vxui::OMasterUnit::OMasterProcessor*> (processor.get());
    ASSERT_NE (unit, nullptr);
    processor->prepareToPlay (48000, 512);

    auto buffer = make (Signal::sineLoud, 2, 512);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    // The reference is the peak after one full-scale 100 Hz block.
    const float loud = unit->outputPeak.load();
    ASSERT_GT (loud, 0.5f);

    // Two channels with zero samples, then zero channels with 64 samples; after both, the peak
    // must equal the earlier reading exactly.
    juce::AudioBuffer<float> empty (2, 0);
    processor->processBlock (empty, midi);
    juce::AudioBuffer<float> none (0, 64);
    processor->processBlock (none, midi);
    EXPECT_EQ (unit->outputPeak.load(), loud);
}

TEST (RackChain, NonFiniteInputEntersAsSilenceAndTheUnitPlaysOn)
{
    for (const auto& info : rackUnits())
    {
        SCOPED_TRACE (info.uri);
        const auto* entry = findBuiltinFxByUri (info.uri);
        ASSERT_NE (entry, nullptr);
        auto instance = createBuiltinInstance (entry->factory(), makeBuiltinDescription (*entry));
        instance->setRateAndBufferSizeDetails (48000, 512);
        instance->prepareToPlay (48000, 512);
        dialIn (*instance, info);

        auto audio = make (Signal::sine, 2, 48000);
        // Bad samples: NaN on the left at 700, +inf on the right at 701, and -inf on the left at
        // 9000.
        audio.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
        audio.setSample (1, 701, std::numeric_limits<float>::infinity());
        audio.setSample (0, 9000, -std::numeric_limits<float>::infinity());
        juce::MidiBuffer midi;
        // 48000 samples are 93 blocks of 512 and a last block of 384.
        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, juce::jmin (512, audio.getNumSamples() - start));
            instance->processBlock (view, midi);
        }
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < audio.getNumSamples(); ++k)
                ASSERT_TRUE (std::isfinite (audio.getSample (c, k))) << "channel " << c << ", sample " << k;
        // the unit still plays the tone after the bad samples
        EXPECT_GT (audio.getRMSLevel (0, 40000, 8000), 0.01f);
    }
}
