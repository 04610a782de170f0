// The tube unit as the VST BOX hosts it: loaded by its identifier, saved in the chain XML and
// printed offline exactly as it plays live.
#include "GorvelTubeTesting.h"
#include "app/UntrustedText.h"
#include "host/BuiltinFxFormat.h"
#include "host/PluginChain.h"
#include "host/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
    // A saved chain names a built-in unit by its format and identifier only.
    juce::PluginDescription byIdentifier()
    {
        juce::PluginDescription d;
        d.pluginFormatName = "Internal";
        d.fileOrIdentifier = "orvotech://gorvel-tube";
        d.name = "GORVEL TUBE";
        return d;
    }

    juce::HostedAudioProcessorParameter* hosted (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        for (int i = 0; i < instance.getParameters().size(); ++i)
            if (auto* p = instance.getHostedParameter (i); p != nullptr && p->getParameterID() == id)
                return p;
        return nullptr;
    }

    std::vector<float> values (juce::AudioPluginInstance& instance)
    {
        std::vector<float> out;
        for (auto* p : instance.getParameters())
            out.push_back (p->getValue());
        return out;
    }

    // Program 3 with the musician's own touches on top.
    void dialIn (juce::AudioPluginInstance& instance)
    {
        instance.setCurrentProgram (3);
        for (auto [id, value] : { std::pair { "source", 5.0f / 6.0f }, std::pair { "subsource", 1.0f / 3.0f },
                                  std::pair { "load", 0.5f }, std::pair { "input", 0.6f } })
            hosted (instance, id)->setValueNotifyingHost (value);
    }
}

TEST (GorvelTubeChain, LoadsByIdentifier)
{
    PluginHost host;
    PluginChain chain (&host);
    chain.prepare (48000, 512);
    ASSERT_EQ (chain.load (byIdentifier()), "");
    ASSERT_EQ (chain.getNumSlots(), 1);
    EXPECT_EQ (chain.getSlotName (0), "GORVEL TUBE");

    auto& instance = *chain.getInstance (0);
    EXPECT_EQ (instance.getPluginDescription().fileOrIdentifier, "orvotech://gorvel-tube");
    EXPECT_EQ (instance.getPluginDescription().uniqueId, (int) 0x4f677674);   // 'Ogvt'
    EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
    ASSERT_EQ (instance.getParameters().size(), 12);
    for (const char* id : { "power", "source", "subsource", "input", "load", "tube", "saturation", "air",
                            "fatter", "hype", "mix", "output" })
        EXPECT_NE (hosted (instance, id), nullptr) << id;
    EXPECT_EQ (instance.getNumPrograms(), 14);
    EXPECT_EQ (instance.getProgramName (13), juce::String::fromUTF8 ("Guitar \xe2\x80\xba Fat Lead"));

    gtui::GorvelVoice voice;
    voice.prepareOversampler (64);
    EXPECT_GT (voice.getLatency(), 0);
    EXPECT_EQ (instance.getLatencySamples(), voice.getLatency());
    EXPECT_EQ (chain.totalLatency.load(), voice.getLatency());

    // the registry's own description finds the same unit
    BuiltinFxFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "orvotech://gorvel-tube");
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "GORVEL TUBE");
    ASSERT_EQ (chain.load (*found[0]), "");
    EXPECT_EQ (chain.totalLatency.load(), 2 * voice.getLatency());
}

TEST (GorvelTubeChain, ChainXmlRoundTrip)
{
    PluginHost host;
    PluginChain source (&host);
    ASSERT_EQ (source.load (byIdentifier()), "");
    ASSERT_EQ (source.load (byIdentifier()), "");
    dialIn (*source.getInstance (0));
    source.getInstance (1)->setCurrentProgram (11);
    source.setBypassed (1, true);

    const auto xml = source.createXml();
    ASSERT_NE (xml, nullptr);
    // saved as one line of text inside the project, read back through the same path
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto reread = untrusted::parseXml (text);
    ASSERT_NE (reread, nullptr);

    PluginChain restored (&host);
    restored.restoreFromXml (*reread);
    ASSERT_EQ (restored.getNumSlots(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (restored.getSlotName (i), "GORVEL TUBE");
        EXPECT_EQ (restored.isBypassed (i), i == 1);
        EXPECT_EQ (restored.getInstance (i)->getCurrentProgram(), source.getInstance (i)->getCurrentProgram());
        EXPECT_EQ (values (*restored.getInstance (i)), values (*source.getInstance (i))) << "slot " << i;
    }
    EXPECT_EQ (restored.getInstance (0)->getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ (hosted (*restored.getInstance (0), "source")->getValue(), 5.0f / 6.0f);
}

TEST (GorvelTubeChain, OfflinePrintEqualsLivePlayback)
{
    PluginHost host;
    PluginChain live (&host), offline (&host);
    for (auto* chain : { &live, &offline })
    {
        chain->prepare (48000, 512);
        ASSERT_EQ (chain->load (byIdentifier()), "");
        dialIn (*chain->getInstance (0));
        chain->prepare (48000, 512);
    }
    const int latency = live.totalLatency.load();
    ASSERT_GT (latency, 0);

    const int n = 48000 * 3 + 123;
    const auto take = vzdtest::gorvel::signal (2, n, 48000, 0.7f, 110.0);

    // live: blocks of 512 through the chain, fed past the end so the delayed tail comes out too
    juce::AudioBuffer<float> played (2, n + latency + 512);
    played.clear();
    for (int c = 0; c < 2; ++c)
        played.copyFrom (c, 0, take, c, 0, n);
    for (int start = 0; start + 512 <= played.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (played.getArrayOfWritePointers(), 2, start, 512);
        live.process (view);
    }

    auto printed = take;
    offline.renderOffline (printed, 48000);
    ASSERT_EQ (printed.getNumSamples(), n);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
            ASSERT_EQ (printed.getSample (c, k), played.getSample (c, k + latency)) << "channel " << c << ", sample " << k;
    EXPECT_GT (printed.getMagnitude (0, n), 0.05f);
}
