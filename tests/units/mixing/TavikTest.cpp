#include "units/mixing/tavik/TavikProcessor.h"
#include "host/BuiltinFxFormat.h"
#include "ForgelineTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace fltest;
using forgeline::TavikDsp;
using forgeline::TavikProcessor;

// A constant input settles where the static curve puts it: level minus the knee's reduction
// plus the make-up gain.
TEST (Tavik, DcSettlesOnTheSoftKneeCurve)
{
    struct Row { float thresh; int ratio; double levelDb; float gain; double expectDb; };
    const Row rows[] = {
        { 0.6f, 1,  -6.0206, 0.25f,  -6.5103 },   // -16 dB, 2:1, 10 dB over: 4.99 dB taken, +4.5 dB make-up
        { 0.6f, 1, -16.0,    0.25f, -12.25 },     // at the threshold: the knee takes 0.75 dB
        { 0.6f, 4, -13.0,    0.25f, -11.03125 },  // 3 dB into the knee at 4:1
        { 0.6f, 6, -23.0,    0.25f, -18.5 },      // 7 dB under: nothing taken
        { 0.0f, 6,  40.0,    0.0f,    0.0 },      // 80 dB over at 10:1: 40 dB at most
        { 1.0f, 0,   6.0206, 1.0f,   22.0137 },   // 0 dB, 1.5:1, +18 dB make-up
    };

    for (const auto& r : rows)
    {
        TavikProcessor unit;
        unit.prepareToPlay (48000.0, 512);
        switchIn (unit);
        setRaw (unit, "thresh", r.thresh);
        setRaw (unit, "ratio", (float) r.ratio);
        setRaw (unit, "gain", r.gain);
        setRaw (unit, "attack", 0.0f);

        auto b = constant (2, 96000, (float) std::pow (10.0, r.levelDb / 20.0));
        run (unit, b);
        EXPECT_NEAR (dB (b.getSample (0, 95999)), r.expectDb, 0.01) << "level " << r.levelDb << " ratio " << r.ratio;
        EXPECT_EQ (b.getSample (1, 95999), b.getSample (0, 95999));
        EXPECT_LE (unit.dsp[0].gainReductionDb, 40.0f);
    }
}

TEST (Tavik, FarUnderTheThresholdOnlyTheMakeUpGainActs)
{
    struct Row { float gain; double makeupDb; };
    const Row rows[] = { { 0.0f, 0.0 }, { 0.25f, 4.5 }, { 0.5f, 9.0 }, { 1.0f, 18.0 } };
    for (const auto& r : rows)
    {
        TavikProcessor unit;
        unit.prepareToPlay (44100.0, 512);
        switchIn (unit);
        setRaw (unit, "gain", r.gain);
        const auto in = sine (2, 20000, 1000.0, 44100.0, 0.01f);   // -40 dBFS against -16 dB
        auto b = in;
        run (unit, b, 333);
        const double g = std::pow (10.0, r.makeupDb / 20.0);
        for (int k = 0; k < 20000; k += 11)
            ASSERT_NEAR (b.getSample (0, k), in.getSample (0, k) * g, 1.0e-6 * g) << k;
        EXPECT_EQ (unit.dsp[0].gainReductionDb, 0.0f);
    }
}

TEST (Tavik, ProgramDependentReleaseOptoAgainstElectro)
{
    // While 12 dB or more are taken the release stretches 5 times (OPTO) or 2.5 times
    // (ELECTRO): from 20 dB, 100 ms of silence at the default 630 ms release leave
    // 20 exp(-100/3150) and 20 exp(-100/1575) dB.
    struct Row { bool opto; double expectDb; };
    for (const auto& r : { Row { true, 20.0 * std::exp (-100.0 / 3150.0) }, Row { false, 20.0 * std::exp (-100.0 / 1575.0) } })
    {
        TavikDsp d;
        d.opto = r.opto;
        d.gainReductionDb = 20.0f;
        std::vector<float> silence (4800, 0.0f);
        d.process (silence.data(), 4800);
        EXPECT_NEAR (d.gainReductionDb, r.expectDb, 0.005) << r.opto;
    }

    // after a loud passage the way back to under 1 dB takes longer with OPTO
    const auto recovery = [] (bool opto)
    {
        TavikProcessor unit;
        unit.prepareToPlay (48000.0, 512);
        switchIn (unit);
        setRaw (unit, "opto", opto ? 1.0f : 0.0f);
        setRaw (unit, "thresh", 0.25f);   // -30 dB
        setRaw (unit, "ratio", 6.0f);
        auto loud = sine (2, 48000, 200.0, 48000.0, 1.0f);
        run (unit, loud);
        EXPECT_GT (unit.dsp[0].gainReductionDb, 12.0f);
        for (int block = 0; block < 2000; ++block)
        {
            auto quiet = constant (2, 512, 0.0f);
            run (unit, quiet);
            if (unit.dsp[0].gainReductionDb < 1.0f)
                return block;
        }
        return 100000;
    };
    const int opto = recovery (true), electro = recovery (false);
    EXPECT_GT (opto, electro * 3 / 2) << opto << " against " << electro;
    EXPECT_LT (opto, 2000);
}

TEST (Tavik, SilenceEndsWithNoDetectorOrReductionLeft)
{
    TavikProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    switchIn (unit);
    setRaw (unit, "release", 0.0f);
    setRaw (unit, "opto", 0.0f);
    auto loud = sine (2, 24000, 100.0, 48000.0, 1.0f);
    run (unit, loud);
    EXPECT_GT (unit.dsp[0].gainReductionDb, 1.0f);
    auto quiet = constant (2, 48000 * 3, 0.0f);
    run (unit, quiet);
    EXPECT_EQ (unit.dsp[0].meanSquare, 0.0f);
    EXPECT_EQ (unit.dsp[0].gainReductionDb, 0.0f);

    run (unit, loud);
    unit.prepareToPlay (96000.0, 512);
    EXPECT_EQ (unit.dsp[1].meanSquare, 0.0f);
    EXPECT_EQ (unit.dsp[1].gainReductionDb, 0.0f);
    EXPECT_EQ (unit.dsp[1].sampleRate, 96000.0);
    unit.prepareToPlay (2000.0, 512);
    EXPECT_EQ (unit.dsp[1].sampleRate, 8000.0);
}

// States of the older parameter set, with "peakreduction" and a 0..+12 dB "gain", become the
// current controls; everything they do not name keeps its value.
TEST (Tavik, OlderStatesAreConverted)
{
    struct Row
    {
        const char* params;
        double threshDb;   // 40 thresh - 40
        float gain;
        float in;          // -1: "in" as it was before (on)
    };
    const Row rows[] = {
        { "<PARAM id=\"peakreduction\" value=\"0\"/><PARAM id=\"gain\" value=\"1\"/><PARAM id=\"in\" value=\"0\"/>", -4.35, 12.0f / 18.0f, 0.0f },
        { "<PARAM id=\"peakreduction\" value=\"0.5\"/>", -17.82, 0.0f, -1.0f },
        { "<PARAM id=\"peakreduction\" value=\"1\"/><PARAM id=\"gain\" value=\"0.5\"/><PARAM id=\"in\" value=\"1\"/>", -22.86, 6.0f / 18.0f, 1.0f },
        { "<param id=\"peakreduction\" value=\"7\"/><PARAM id=\"gain\" value=\"-2\"/>", -22.86, 0.0f, -1.0f },
        { "<PARAM id=\"peakreduction\" value=\"nan\"/><PARAM id=\"gain\" value=\"inf\"/>", -16.0, 0.25f, -1.0f },
    };

    for (const auto& r : rows)
    {
        TavikProcessor unit;
        setRaw (unit, "in", 1.0f);
        setRaw (unit, "opto", 0.0f);
        setRaw (unit, "ratio", 6.0f);
        setRaw (unit, "attack", 0.9f);
        setRaw (unit, "release", 0.9f);
        restore (unit, juce::String ("<TAVIK>") + r.params + "</TAVIK>");

        EXPECT_NEAR (40.0 * raw (unit, "thresh") - 40.0, r.threshDb, 0.01) << r.params;
        EXPECT_NEAR (raw (unit, "gain"), r.gain, 1.0e-6) << r.params;
        EXPECT_EQ (raw (unit, "ratio"), 3.0f);
        EXPECT_NEAR (79.5 * raw (unit, "attack") + 0.5, 10.0, 1.0e-4);
        EXPECT_NEAR (1450.0 * raw (unit, "release") + 50.0, 300.0, 1.0e-3);
        EXPECT_EQ (raw (unit, "opto"), 1.0f);
        EXPECT_EQ (raw (unit, "in"), r.in < 0 ? 1.0f : r.in) << r.params;
    }
}

TEST (Tavik, CurrentStatesRestoreAsStored)
{
    {   // "thresh" beside "peakreduction": a current state
        TavikProcessor unit;
        setRaw (unit, "opto", 0.0f);
        restore (unit, "<TAVIK><PARAM id=\"peakreduction\" value=\"1\"/><PARAM id=\"thresh\" value=\"0.3\"/>"
                       "<PARAM id=\"gain\" value=\"0.9\"/></TAVIK>");
        EXPECT_FLOAT_EQ (raw (unit, "thresh"), 0.3f);
        EXPECT_FLOAT_EQ (raw (unit, "gain"), 0.9f);
        EXPECT_EQ (raw (unit, "opto"), 1.0f);    // missing: back to its default
        EXPECT_EQ (raw (unit, "ratio"), 1.0f);
    }
    {   // a state of another unit changes nothing
        TavikProcessor unit;
        setRaw (unit, "gain", 0.7f);
        restore (unit, "<REDOLO><PARAM id=\"peakreduction\" value=\"1\"/></REDOLO>");
        EXPECT_FLOAT_EQ (raw (unit, "gain"), 0.7f);
        EXPECT_FLOAT_EQ (raw (unit, "thresh"), 0.6f);
    }
}

TEST (Tavik, ConversionReachesTheHostOncePerChangedControl)
{
    auto hosted = createBuiltinInstance (std::make_unique<TavikProcessor>(), makeBuiltinDescription (builtinFxRegistry[3]));
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        std::map<int, int> changes;
        void parameterValueChanged (int index, float) override { ++changes[index]; }
        void parameterGestureChanged (int, bool) override {}
    } counter;
    for (auto* p : hosted->getParameters())
        p->addListener (&counter);

    // already 3:1 and OPTO: those two are not touched; "in" is not in the state
    hosted->getParameters()[2]->setValueNotifyingHost (0.5f);   // ratio item 3
    counter.changes.clear();

    const auto block = binaryState ("<TAVIK><PARAM id=\"peakreduction\" value=\"0.5\"/><PARAM id=\"gain\" value=\"0.3\"/></TAVIK>");
    hosted->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (counter.changes[0], 0);   // in
    EXPECT_EQ (counter.changes[1], 1);   // thresh
    EXPECT_EQ (counter.changes[2], 0);   // ratio
    EXPECT_EQ (counter.changes[3], 1);   // attack
    EXPECT_EQ (counter.changes[4], 1);   // release
    EXPECT_EQ (counter.changes[5], 1);   // gain
    EXPECT_EQ (counter.changes[6], 0);   // opto

    for (auto* p : hosted->getParameters())
        p->removeListener (&counter);
}
