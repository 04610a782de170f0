// The Gate against its formulas: a double-precision model of the detector and the gain curve,
// run over sines, DC, impulses and silence, mono and stereo; its meters, texts and parsers.
#include "units/rack/common/RackTesting.h"
#include "units/rack/gate/GateProcessor.h"

#include <gtest/gtest.h>

using namespace racktest;
using vxui::GateUnit::GateProcessor;

namespace
{
    // One point of the four controls, each normalised to 0..1; the unit gets them as parameters
    // and the model reads them as they are.
    struct Settings { float threshold, attack, release, range; };

    // The gate as its description gives it, in double precision.
    struct GateModel
    {
        double rate;
        Settings s;
        // Envelope and gain carry over from one process call to the next, as the unit's state does
        // across blocks; reduction and open describe only the latest call.
        double envelope = 0, gain = 1, reduction = 0;
        bool open = true;

        // One-pole smoothing factor for a time constant of ms at the rate, with ms floored at 0.05
        // so a zero time cannot divide by zero; 1.5 ms at 48 kHz is 72 samples, giving 1 -
        // e^(-1/72), about 0.0138.
        static double coefficient (double ms, double rate) { return 1 - std::exp (-1 / (std::max (ms, 0.05) * 0.001 * rate)); }

        // Runs one block through the detector and the gain stage in place; r is null for mono, and
        // in stereo both channels get the same gain.
        void process (std::vector<double>& l, std::vector<double>* r)
        {
            // Threshold maps 0..1 linearly onto -70..-30 dB, so the default 0.35 gives -56 dB,
            // about 0.00158 in amplitude.
            const double t = std::pow (10.0, (40 * s.threshold - 70) / 20);
            // Detector times grow exponentially around their centre value: at 0.5 the detector
            // rises with 2 ms and falls with 120 ms.
            const double da = coefficient (2 * std::pow (20.0, 2 * s.attack - 1), rate);
            const double dr = coefficient (120 * std::pow (12.0, 2 * s.release - 1), rate);
            // The gain stage has shorter times of its own: 1.5 ms and 60 ms at 0.5, 30 ms and 720
            // ms at 1. These are the times the parameter texts below show.
            const double ga = coefficient (1.5 * std::pow (20.0, 2 * s.attack - 1), rate);
            const double gr = coefficient (60 * std::pow (12.0, 2 * s.release - 1), rate);
            // Gain of the closed gate: range 0 keeps unity, 0.5 gives 0.06 (about -24.4 dB) and 1
            // gives 0.06² = 0.0036 (about -48.9 dB).
            const double floorGain = std::pow (0.06, 2 * s.range);
            // The deepest gain of the block feeds the meter, so a dip inside a block still shows
            // after the gain has recovered.
            double lowest = 1;
            for (size_t i = 0; i < l.size(); ++i)
            {
                // Stereo detection takes the larger magnitude of the two channels, so one loud
                // side opens the gate for both.
                const double x = r != nullptr ? std::max (std::abs (l[i]), std::abs ((*r)[i])) : std::abs (l[i]);
                // Peak follower: the attack coefficient while the input rises above the envelope,
                // the release coefficient while it falls.
                envelope += (x - envelope) * (x > envelope ? da : dr);
                // Only an envelope strictly above the threshold opens the gate; an envelope equal
                // to it keeps the floor, and the threshold-edge test relies on this.
                const double target = envelope > t ? 1 : floorGain;
                // The gain moves toward its target with the gain stage's attack when opening and
                // its release when closing.
                gain += (target - gain) * (target > gain ? ga : gr);
                l[i] *= gain;
                if (r != nullptr)
                    (*r)[i] *= gain;
                lowest = std::min (lowest, gain);
            }
            // The open flag is read at the block's end, just as the test reads the unit's flag
            // after each block.
            open = envelope > t;
            // The lowest gain is floored at 0.00001 before the log, which caps the reading at 100
            // dB; rounding above unity is clamped to 0.
            reduction = std::max (0.0, -20 * std::log10 (std::max (lowest, 0.00001)));
        }
    };
}

TEST (Gate, FollowsItsFormulasOverTheTestSignals)
{
    // Four corners of the controls, each run over five signals in mono and stereo, make 40 cases.
    const Settings settings[] = {
        { 0.35f, 0.5f, 0.5f, 0.5f },   // defaults
        { 0.9f, 0.0f, 0.0f, 1.0f },    // high threshold, fastest, deepest floor
        { 0.0f, 1.0f, 1.0f, 0.25f },   // lowest threshold, slowest
        { 0.7f, 0.3f, 0.8f, 0.0f },    // range 0: never attenuates
    };
    for (const auto& s : settings)
        for (int channels : { 1, 2 })
            for (auto signal : { Signal::silence, Signal::dc, Signal::impulse, Signal::sine, Signal::sineLoud })
            {
                SCOPED_TRACE (juce::String (nameOf (signal)) + ", " + juce::String (channels) + " ch, threshold "
                              + juce::String (s.threshold) + ", range " + juce::String (s.range));
                // A fresh unit for every case, so no state carries over from an earlier case.
                auto unit = make<GateProcessor> (48000, 512, channels, { { "threshold", s.threshold }, { "attack", s.attack },
                                                                          { "release", s.release }, { "range", s.range } });
                // the sine fades out half-way, so the gate closes again
                auto buffer = make (signal, channels, 9600);
                // Ramps 4800..7200 down to zero and clears 7200..9600 on every channel.
                for (int c = 0; c < channels; ++c)
                    buffer.applyGainRamp (c, 4800, 2400, 1.0f, 0.0f), buffer.clear (c, 7200, 2400);

                GateModel model { 48000.0, s };
                // Double copies of the input, taken before the unit touches the buffer; block by
                // block they become the expected output.
                auto l = channel (buffer, 0);
                auto r = channels > 1 ? channel (buffer, 1) : std::vector<double>();
                auto* unitGate = unit.get();

                juce::MidiBuffer midi;
                // Twenty blocks of 480 samples, fewer than the 512 the unit was prepared for; both
                // the unit and the model keep their state across blocks.
                for (int start = 0; start < 9600; start += 480)
                {
                    // A view onto the same channel memory at the block's offset, so the unit
                    // writes its output straight into buffer.
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, 480);
                    unitGate->processBlock (view, midi);

                    std::vector<double> bl (l.begin() + start, l.begin() + start + 480), br;
                    if (channels > 1)
                        br.assign (r.begin() + start, r.begin() + start + 480);
                    // The model runs the same 480 samples, and its output is copied back into l
                    // and r at the same offset.
                    model.process (bl, channels > 1 ? &br : nullptr);
                    std::copy (bl.begin(), bl.end(), l.begin() + start);
                    if (channels > 1)
                        std::copy (br.begin(), br.end(), r.begin() + start);

                    // Meter and flag are compared after every block, so a failure names the block
                    // where the two first part.
                    ASSERT_NEAR (unitGate->gainReductionDb.load(), model.reduction, 0.01) << "block at " << start;
                    ASSERT_EQ (unitGate->gateOpen.load(), model.open) << "block at " << start;
                }
                // Float unit against double model: the peak difference over all 9600 samples must
                // stay under 1e-4.
                EXPECT_LT (maxError (buffer, 0, l), 1.0e-4);
                if (channels > 1)
                {
                    EXPECT_LT (maxError (buffer, 1, r), 1.0e-4);
                }
            }
}

TEST (Gate, ClosedFloorAndThresholdEdges)
{
    // silence: the gate closes to the floor of RANGE; the meter reads the floor's depth
    const struct { float range; double floorGain; } floors[] = { { 0.0f, 1.0 }, { 0.5f, 0.06 }, { 1.0f, 0.0036 } };
    for (const auto& f : floors)
    {
        // Release 0 gives a 5 ms gain release, so one second of silence settles the gain on its
        // floor.
        auto unit = make<GateProcessor> (48000, 512, 2, { { "range", f.range }, { "release", 0.0f } });
        auto buffer = make (Signal::silence, 2, 48000);
        run (*unit, buffer, 512);
        EXPECT_NEAR (unit->getDsp().gain, f.floorGain, 1.0e-6);
        // The meter reads the floor's depth: 24.4 dB for range 0.5, 0 dB for range 0.
        EXPECT_NEAR (unit->gainReductionDb.load(), -20 * std::log10 (f.floorGain), 0.01);
        EXPECT_FALSE (unit->gateOpen.load());

        // DC one step under the threshold's -56 dB opens nothing, just above it opens the gate
        auto dc = make (Signal::silence, 1, 4800);
        // The default threshold is computed in float here; an envelope fed exactly this level can
        // approach it but never exceed it.
        const float t = std::pow (10.0f, (40.0f * 0.35f - 70.0f) / 20.0f);
        auto at = make<GateProcessor> (48000, 512, 1, { { "range", f.range } });
        for (int k = 0; k < 4800; ++k)
            dc.setSample (0, k, t);
        run (*at, dc, 512);
        EXPECT_FALSE (at->gateOpen.load()) << "peaks exactly at the threshold do not open the gate";
        // At 1% above the threshold, the second 100 ms run continues from the first run's envelope
        // and passes the threshold.
        for (int k = 0; k < 4800; ++k)
            dc.setSample (0, k, t * 1.01f);
        run (*at, dc, 512);
        EXPECT_TRUE (at->gateOpen.load());
    }

    // the threshold's ends
    EXPECT_NEAR (std::pow (10.0f, (40.0f * 0.0f - 70.0f) / 20.0f), std::pow (10.0, -3.5), 1e-9);
    // Range 1 gives 0.0036, about -48.87 dB; a range beyond 1 gets the same floor.
    EXPECT_NEAR (vxui::GateUnit::gateFloorGain (1.0f), 0.0036f, 1e-7f);
    EXPECT_NEAR (vxui::GateUnit::gateRangeDb (1.0f), -48.87f, 0.01f);
    EXPECT_EQ (vxui::GateUnit::gateFloorGain (2.0f), vxui::GateUnit::gateFloorGain (1.0f));
}

TEST (Gate, InOffFreezesEnvelopeAndShowsTheGateOpen)
{
    auto unit = make<GateProcessor>();
    auto quiet = make (Signal::silence, 2, 9600);
    // 200 ms of silence closes the gate at the default settings.
    run (*unit, quiet, 512);
    ASSERT_FALSE (unit->gateOpen.load());
    const float gain = unit->getDsp().gain;

    // With in at 0 the audio passes bit for bit, the meter reads 0 and the gate shows open, while
    // gain and envelope keep their values.
    set (*unit, "in", 0.0f);
    auto loud = make (Signal::sine, 2, 4800);
    const auto original = loud;
    run (*unit, loud, 512);
    EXPECT_TRUE (identical (loud, original));
    EXPECT_EQ (unit->gainReductionDb.load(), 0.0f);
    EXPECT_TRUE (unit->gateOpen.load());
    EXPECT_EQ (unit->getDsp().gain, gain) << "the gain is frozen, not reset";

    // an empty block changes nothing
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    set (*unit, "in", 1.0f);
    // A zero-length block with the unit back in must leave the gain where it was.
    unit->processBlock (empty, midi);
    EXPECT_EQ (unit->getDsp().gain, gain);

    // reset brings back the starting state: unity gain and an empty envelope.
    unit->reset();
    EXPECT_EQ (unit->getDsp().gain, 1.0f);
    EXPECT_EQ (unit->getDsp().envelope, 0.0f);
}

TEST (Gate, TextsAndParsers)
{
    using namespace vxui::GateUnit;
    // Each row is one normalised value and the text each parameter shows for it; at 0.35 the
    // attack is 1.5·20^(-0.3), about 0.61 ms, and the release is 60·12^(-0.3), about 28 ms.
    const struct { float x; const char *threshold, *attack, *release, *range; } texts[] = {
        { 0.0f, "-70 dB", "0.08 ms", "5.0 ms", "0.0 dB" },
        { 0.35f, "-56 dB", "0.61 ms", "28 ms", "-17.1 dB" },
        { 0.5f, "-50 dB", "1.5 ms", "60 ms", "-24.4 dB" },
        { 1.0f, "-30 dB", "30 ms", "720 ms", "-48.9 dB" },
    };
    for (const auto& t : texts)
    {
        EXPECT_EQ (thresholdText (t.x), t.threshold) << t.x;
        EXPECT_EQ (attackText (t.x), t.attack) << t.x;
        EXPECT_EQ (releaseText (t.x), t.release) << t.x;
        EXPECT_EQ (rangeText (t.x), t.range) << t.x;
    }
    // Two decimals at 0.5, one at 9.94, none at 12.4.
    EXPECT_EQ (formatMs (0.5f), "0.50 ms");
    EXPECT_EQ (formatMs (9.94f), "9.9 ms");
    EXPECT_EQ (formatMs (12.4f), "12 ms");

    // Every text goes through all four parsers. The expected values invert the text formulas and
    // clamp to 0..1: '24' as an attack solves 1.5·20^(2x-1) = 24, so x is about 0.963; as a range
    // it is 24 / 48.87, about 0.491, and '-24' gives the same range; 'abc' behaves as 0 would,
    // which puts the threshold at (0 + 70) / 40, past 1.
    const struct { const char* text; float threshold, attack, release, range; } parses[] = {
        { "-56 dB", 0.35f, 0.0f, 0.0f, 1.0f },
        { "1.5", 1.0f, 0.5f, 0.0f, 0.0307f },
        { "60 ms", 1.0f, 1.0f, 0.5f, 1.0f },
        { "24", 1.0f, 0.9628f, 0.3156f, 0.4911f },
        { "-24", 1.0f, 0.0f, 0.0f, 0.4911f },
        { "abc", 1.0f, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& p : parses)
    {
        EXPECT_NEAR (thresholdValue (p.text), p.threshold, 1e-3f) << p.text;
        EXPECT_NEAR (attackValue (p.text), p.attack, 1e-3f) << p.text;
        EXPECT_NEAR (releaseValue (p.text), p.release, 1e-3f) << p.text;
        EXPECT_NEAR (rangeValue (p.text), p.range, 1e-3f) << p.text;
    }

    // through the parameters, as the host shows them
    GateProcessor unit;
    EXPECT_EQ (param (unit, "threshold")->getCurrentValueAsText(), "-56 dB");
    EXPECT_EQ (param (unit, "attack")->getCurrentValueAsText(), "1.5 ms");
    EXPECT_EQ (param (unit, "range")->getLabel(), "dB");
    // '720' is the release time at 1, so it maps back to the top of the range.
    EXPECT_NEAR (param (unit, "release")->getValueForText ("720"), 1.0f, 1e-4f);
}
