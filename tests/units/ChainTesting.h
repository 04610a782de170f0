#pragma once
// Helpers for the tests of built-in units as the VST BOX hosts them: a unit named as a saved
// chain names it, its hosted parameters by id, a chain kept in a project and read back, and a
// chain played live against its offline print.
#include "app/services/UntrustedText.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vzdtest::chain
{
    // A saved chain names a built-in unit by its format and identifier only.
    inline juce::PluginDescription byIdentifier (const juce::String& uri, const juce::String& name = {})
    {
        juce::PluginDescription d;
        d.pluginFormatName = "Internal";
        d.fileOrIdentifier = uri;
        d.name = name;
        return d;
    }

    inline juce::HostedAudioProcessorParameter* hosted (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        for (int i = 0; i < instance.getParameters().size(); ++i)
            if (auto* p = instance.getHostedParameter (i); p != nullptr && p->getParameterID() == id)
                return p;
        return nullptr;
    }

    // Every parameter's normalised value, in order.
    inline std::vector<float> values (juce::AudioPluginInstance& instance)
    {
        std::vector<float> out;
        for (auto* p : instance.getParameters())
            out.push_back (p->getValue());
        return out;
    }

    // What a loaded unit shows the host.
    struct HostedUnit
    {
        juce::String uri, name;
        int uniqueId;
        std::vector<const char*> parameterIds;
    };

    // The unit in the slot is the one described: its name, identifier, id, a stereo bus in and
    // out and every parameter listed.
    inline void expectHostedAs (PluginChain& chain, int slot, const HostedUnit& unit)
    {
        EXPECT_EQ (chain.getSlotName (slot), unit.name);
        auto& instance = *chain.getInstance (slot);
        EXPECT_EQ (instance.getPluginDescription().fileOrIdentifier, unit.uri);
        EXPECT_EQ (instance.getPluginDescription().uniqueId, unit.uniqueId);
        EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
        EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
        ASSERT_EQ (instance.getParameters().size(), (int) unit.parameterIds.size());
        for (const char* id : unit.parameterIds)
            EXPECT_NE (hosted (instance, id), nullptr) << id;
    }

    // The chain kept in a project and read back: its XML saved as one line of text inside the
    // project and restored through the same path the project's text takes.
    inline void restoreThroughProject (const PluginChain& source, PluginChain& restored)
    {
        const auto xml = source.createXml();
        ASSERT_NE (xml, nullptr);
        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        const auto reread = untrusted::parseXml (text);
        ASSERT_NE (reread, nullptr);
        restored.restoreFromXml (*reread);
    }

    // Every slot came back as it was saved: the same unit, program and parameter values, and
    // only the given slot bypassed (-1: none).
    inline void expectSlotsAsSaved (PluginChain& restored, PluginChain& source, int bypassedSlot)
    {
        ASSERT_EQ (restored.getNumSlots(), source.getNumSlots());
        for (int i = 0; i < source.getNumSlots(); ++i)
        {
            EXPECT_EQ (restored.getSlotName (i), source.getSlotName (i));
            EXPECT_EQ (restored.isBypassed (i), i == bypassedSlot);
            EXPECT_EQ (restored.getInstance (i)->getCurrentProgram(), source.getInstance (i)->getCurrentProgram());
            EXPECT_EQ (values (*restored.getInstance (i)), values (*source.getInstance (i))) << "slot " << i;
        }
    }

    // The take played live through the chain in blocks of up to 512 samples, followed by
    // `tail` samples of silence so that a delayed tail comes out too.
    inline juce::AudioBuffer<float> playLive (PluginChain& chain, const juce::AudioBuffer<float>& take, int tail = 0)
    {
        const int channels = take.getNumChannels(), n = take.getNumSamples();
        juce::AudioBuffer<float> played (channels, n + tail);
        played.clear();
        for (int c = 0; c < channels; ++c)
            played.copyFrom (c, 0, take, c, 0, n);
        for (int start = 0; start < played.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (played.getArrayOfWritePointers(), channels, start,
                                           juce::jmin (512, played.getNumSamples() - start));
            chain.process (view);
        }
        return played;
    }

    // Every printed sample equals the one played live `latency` samples later.
    inline ::testing::AssertionResult printMatchesLive (const juce::AudioBuffer<float>& printed,
                                                        const juce::AudioBuffer<float>& played, int latency)
    {
        for (int c = 0; c < printed.getNumChannels(); ++c)
            for (int k = 0; k < printed.getNumSamples(); ++k)
                if (printed.getSample (c, k) != played.getSample (c, k + latency))
                    return ::testing::AssertionFailure() << "channel " << c << ", sample " << k << ": printed "
                                                         << printed.getSample (c, k) << ", played "
                                                         << played.getSample (c, k + latency);
        return ::testing::AssertionSuccess();
    }

    // One unit with latency, dialled in, in a live chain and in an offline one: the offline print
    // of the take equals what plays live, the unit's latency later, and is not silent.
    inline void expectOfflinePrintEqualsLive (const juce::PluginDescription& unit,
                                              const std::function<void (juce::AudioPluginInstance&)>& dialIn,
                                              const juce::AudioBuffer<float>& take)
    {
        PluginHost host;
        PluginChain live (&host), offline (&host);
        for (auto* chain : { &live, &offline })
        {
            chain->prepare (48000, 512);
            ASSERT_EQ (chain->load (unit), "");
            dialIn (*chain->getInstance (0));
            chain->prepare (48000, 512);
        }
        const int latency = live.totalLatency.load();
        ASSERT_GT (latency, 0);

        const int n = take.getNumSamples();
        const auto played = playLive (live, take, latency + 512);
        auto printed = take;
        offline.renderOffline (printed, 48000);
        ASSERT_EQ (printed.getNumSamples(), n);
        ASSERT_TRUE (printMatchesLive (printed, played, latency));
        EXPECT_GT (printed.getMagnitude (0, n), 0.05f);
    }
}
