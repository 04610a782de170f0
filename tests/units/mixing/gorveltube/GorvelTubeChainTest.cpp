// The tube unit as the VST BOX hosts it: loaded by its identifier, saved in the chain XML and
// printed offline exactly as it plays live.
#include "GorvelTubeTesting.h"
#include "host/BuiltinFxFormat.h"
#include "units/ChainTesting.h"

#include <gtest/gtest.h>

namespace
{
    using namespace vzdtest::chain;

    const auto tubeId = byIdentifier ("orvotech://gorvel-tube", "GORVEL TUBE");

    // Program 3 with the musician's own touches on top.
    void dialIn (juce::AudioPluginInstance& instance)
    {
        instance.setCurrentProgram (3);
        // These are normalised values: 5/6 is source index 5 of 7, 1/3 is subsource index 1 of 4,
        // and 0.5 is load index 1 of 3.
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
    // The test takes an empty returned string to mean the load worked.
    ASSERT_EQ (chain.load (tubeId), "");
    ASSERT_EQ (chain.getNumSlots(), 1);
    // The twelve parameter ids are expected in this order.
    ASSERT_NO_FATAL_FAILURE (expectHostedAs (chain, 0, { "orvotech://gorvel-tube", "GORVEL TUBE", (int) 0x4f677674,   // 'Ogvt'
                                                         { "power", "source", "subsource", "input", "load", "tube",
                                                           "saturation", "air", "fatter", "hype", "mix", "output" } }));

    auto& instance = *chain.getInstance (0);
    EXPECT_EQ (instance.getNumPrograms(), 14);
    EXPECT_EQ (instance.getProgramName (13), juce::String::fromUTF8 ("Guitar \xe2\x80\xba Fat Lead"));

    gtui::GorvelVoice voice;
    // A separate voice prepared at 64 samples gives the reference latency; the hosted unit,
    // prepared at 512, must report the same value.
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
    // The two slots are in series, so their latencies add up to twice one unit's.
    EXPECT_EQ (chain.totalLatency.load(), 2 * voice.getLatency());
}

TEST (GorvelTubeChain, ChainXmlRoundTrip)
{
    PluginHost host;
    PluginChain source (&host);
    ASSERT_EQ (source.load (tubeId), "");
    ASSERT_EQ (source.load (tubeId), "");
    dialIn (*source.getInstance (0));
    // The second slot differs in both its program and its bypass, so the two slots can't be
    // confused on restore.
    source.getInstance (1)->setCurrentProgram (11);
    source.setBypassed (1, true);

    PluginChain restored (&host);
    ASSERT_NO_FATAL_FAILURE (restoreThroughProject (source, restored));
    ASSERT_EQ (restored.getNumSlots(), 2);
    ASSERT_NO_FATAL_FAILURE (expectSlotsAsSaved (restored, source, 1));
    EXPECT_EQ (restored.getInstance (0)->getCurrentProgram(), 3);
    // The source value set after program 3 was chosen survives the restore together with the
    // program index.
    EXPECT_FLOAT_EQ (hosted (*restored.getInstance (0), "source")->getValue(), 5.0f / 6.0f);
}

TEST (GorvelTubeChain, OfflinePrintEqualsLivePlayback)
{
    // Three seconds plus 123 samples is an odd length, so it is not a multiple of any power-of-two
    // block size.
    expectOfflinePrintEqualsLive (tubeId, dialIn, vzdtest::gorvel::signal (2, 48000 * 3 + 123, 48000, 0.7f, 110.0));
}
