// BRISALO as the VST BOX hosts it: loaded by its identifier, saved in the chain XML with its
// program and theme, and printed offline exactly as it plays live.
#include "BrisaloTesting.h"
#include "host/BuiltinFxFormat.h"
#include "units/ChainTesting.h"

#include <gtest/gtest.h>

namespace
{
    using namespace vzdtest::chain;

    // Built once and shared: every test below loads the unit through this identifier, including
    // the offline print comparison.
    const auto brisaloId = byIdentifier ("orvotech://brisalo-vox", "BRISALO");

    // "TikTok / Reels Loud" with the musician's own touches on top.
    void dialIn (juce::AudioPluginInstance& instance)
    {
        // The program goes in before the three values so that they sit on top of it; the
        // round-trip test then expects program 15 and warmth 0.7 to come back together.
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
        // The theme rides as an attribute on the state's root element, and isDark reads it back
        // from that same place, so it travels with any copy of the state.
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
        // A state that fails to parse counts as day, just like one that has no "dark" attribute.
        return xml != nullptr && xml->getBoolAttribute ("dark", false);
    }

    int oversamplerLatency()
    {
        // Two channels, factor 1 (a single 2x stage), half-band polyphase IIR, maximum quality and
        // integer latency; the unit's reported latency must equal this reference's.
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
    // load answers with an error text, so an empty string means the unit loaded.
    ASSERT_EQ (chain.load (brisaloId), "");
    ASSERT_EQ (chain.getNumSlots(), 1);
    ASSERT_NO_FATAL_FAILURE (expectHostedAs (chain, 0, { "orvotech://brisalo-vox", "BRISALO", (int) 0x4272736c,   // 'Brsl'
                                                         { "mode", "brightness", "warmth", "tubeDrive", "tubeBias", "tubeTone",
                                                           "tubeMix", "depth", "phoneTranslate", "phoneCheck", "mix",
                                                           "outputGain", "ceilingOn", "bypass" } }));

    auto& instance = *chain.getInstance (0);
    EXPECT_EQ (instance.getNumPrograms(), 19);
    EXPECT_EQ (instance.getProgramName (18), "Instagram Story Voice-over");
    ASSERT_NE (instance.getBypassParameter(), nullptr);
    EXPECT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (instance.getBypassParameter())->getParameterID(), "bypass");

    // the latency is the 2x oversampler's, reported once the unit is prepared
    EXPECT_GT (oversamplerLatency(), 0);
    // The instance reports the reference latency, and with a single slot the chain's total must
    // equal it as well.
    EXPECT_EQ (instance.getLatencySamples(), oversamplerLatency());
    EXPECT_EQ (chain.totalLatency.load(), oversamplerLatency());

    // it plays
    const auto audio = playLive (chain, vzdtest::brisalo::signal (2, 4096, 48000, 0.5f));
    EXPECT_TRUE (vzdtest::brisalo::allFinite (audio));
    // Only the second half is checked, well past the oversampler's start-up delay.
    EXPECT_GT (audio.getMagnitude (0, 2048, 2048), 0.05f);
}

TEST (BrisaloChain, ChainXmlRoundTripKeepsProgramValuesAndTheme)
{
    PluginHost host;
    PluginChain source (&host);
    ASSERT_EQ (source.load (brisaloId), "");
    // Two instances of the same unit, so program, theme and bypass can differ per slot.
    ASSERT_EQ (source.load (brisaloId), "");
    dialIn (*source.getInstance (0));
    setDarkTheme (*source.getInstance (0));
    source.getInstance (1)->setCurrentProgram (10);
    source.setBypassed (1, true);

    PluginChain restored (&host);
    ASSERT_NO_FATAL_FAILURE (restoreThroughProject (source, restored));
    ASSERT_EQ (restored.getNumSlots(), 2);
    ASSERT_NO_FATAL_FAILURE (expectSlotsAsSaved (restored, source, 1));
    EXPECT_EQ (restored.getInstance (0)->getCurrentProgram(), 15);
    EXPECT_EQ (restored.getInstance (1)->getCurrentProgram(), 10);
    EXPECT_FLOAT_EQ (hosted (*restored.getInstance (0), "warmth")->getValue(), 0.7f);
    EXPECT_TRUE (isDark (*restored.getInstance (0)));
    // The second instance stays day: the theme belongs to the instance that set it, not to the
    // unit type.
    EXPECT_FALSE (isDark (*restored.getInstance (1)));
}

TEST (BrisaloChain, OfflinePrintEqualsLivePlayback)
{
    // 48000 * 3 + 123 = 144123 samples, an odd count, so no power-of-two block size divides it and
    // the run must end on a short block.
    expectOfflinePrintEqualsLive (brisaloId, dialIn, vzdtest::brisalo::signal (2, 48000 * 3 + 123, 48000, 0.7f, 110.0));
}
