// BRISALO as the VST BOX hosts it: loaded by its identifier, saved in the chain XML with its
// program and theme, and printed offline exactly as it plays live.
#include "BrisaloTesting.h"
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
        d.fileOrIdentifier = "orvotech://brisalo-vox";
        d.name = "BRISALO";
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

    // "TikTok / Reels Loud" with the musician's own touches on top.
    void dialIn (juce::AudioPluginInstance& instance)
    {
        instance.setCurrentProgram (15);
        for (auto [id, value] : { std::pair { "warmth", 0.7f }, std::pair { "mix", 0.8f }, std::pair { "tubeTone", 0.3f } })
            hosted (instance, id)->setValueNotifyingHost (value);
    }

    // The unit's state with the editor's theme set, as the editor would leave it.
    void setDarkTheme (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("dark", 1);
        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        instance.setStateInformation (edited.getData(), (int) edited.getSize());
    }

    bool isDark (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr && xml->getBoolAttribute ("dark", false);
    }

    int oversamplerLatency()
    {
        juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        reference.initProcessing (512);
        return juce::roundToInt (reference.getLatencyInSamples());
    }
}

TEST (BrisaloChain, LoadsByIdentifier)
{
    PluginHost host;
    PluginChain chain (&host);
    chain.prepare (48000, 512);
    ASSERT_EQ (chain.load (byIdentifier()), "");
    ASSERT_EQ (chain.getNumSlots(), 1);
    EXPECT_EQ (chain.getSlotName (0), "BRISALO");

    auto& instance = *chain.getInstance (0);
    EXPECT_EQ (instance.getPluginDescription().fileOrIdentifier, "orvotech://brisalo-vox");
    EXPECT_EQ (instance.getPluginDescription().uniqueId, (int) 0x4272736c);   // 'Brsl'
    EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
    ASSERT_EQ (instance.getParameters().size(), 14);
    for (const char* id : { "mode", "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone", "tubeMix", "depth",
                            "phoneTranslate", "phoneCheck", "mix", "outputGain", "ceilingOn", "bypass" })
        EXPECT_NE (hosted (instance, id), nullptr) << id;
    EXPECT_EQ (instance.getNumPrograms(), 19);
    EXPECT_EQ (instance.getProgramName (18), "Instagram Story Voice-over");
    ASSERT_NE (instance.getBypassParameter(), nullptr);
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.getBypassParameter())->getParameterID(), "bypass");

    // the latency is the 2x oversampler's, reported once the unit is prepared
    EXPECT_GT (oversamplerLatency(), 0);
    EXPECT_EQ (instance.getLatencySamples(), oversamplerLatency());
    EXPECT_EQ (chain.totalLatency.load(), oversamplerLatency());

    // it plays
    juce::AudioBuffer<float> audio = vzdtest::brisalo::signal (2, 4096, 48000, 0.5f);
    for (int start = 0; start < 4096; start += 512)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, 512);
        chain.process (view);
    }
    EXPECT_TRUE (vzdtest::brisalo::allFinite (audio));
    EXPECT_GT (audio.getMagnitude (0, 2048, 2048), 0.05f);
}

TEST (BrisaloChain, ChainXmlRoundTripKeepsProgramValuesAndTheme)
{
    PluginHost host;
    PluginChain source (&host);
    ASSERT_EQ (source.load (byIdentifier()), "");
    ASSERT_EQ (source.load (byIdentifier()), "");
    dialIn (*source.getInstance (0));
    setDarkTheme (*source.getInstance (0));
    source.getInstance (1)->setCurrentProgram (10);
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
        EXPECT_EQ (restored.getSlotName (i), "BRISALO");
        EXPECT_EQ (restored.isBypassed (i), i == 1);
        EXPECT_EQ (restored.getInstance (i)->getCurrentProgram(), source.getInstance (i)->getCurrentProgram());
        EXPECT_EQ (values (*restored.getInstance (i)), values (*source.getInstance (i))) << "slot " << i;
    }
    EXPECT_EQ (restored.getInstance (0)->getCurrentProgram(), 15);
    EXPECT_EQ (restored.getInstance (1)->getCurrentProgram(), 10);
    EXPECT_FLOAT_EQ (hosted (*restored.getInstance (0), "warmth")->getValue(), 0.7f);
    EXPECT_TRUE (isDark (*restored.getInstance (0)));
    EXPECT_FALSE (isDark (*restored.getInstance (1)));
}

TEST (BrisaloChain, OfflinePrintEqualsLivePlayback)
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
    const auto take = vzdtest::brisalo::signal (2, n, 48000, 0.7f, 110.0);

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
