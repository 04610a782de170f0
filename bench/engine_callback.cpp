// Cost of TapeEngine's audio callback per 512-sample block at 48 kHz (deadline 10.67 ms):
// 10 tracks playing with empty chains, 10 tracks recording with input monitoring, 10 tracks and
// the master each running a plain gain (so that what the engine does around a chain shows, the
// silencing of samples that are not numbers included), and 10 tracks each running one real VST3
// plug-in. Prints median and p99, each beside its floor: a bare 10 -> 2 mix loop over the same
// takes (read, two gains, add), that silencing alone over the samples it covers in such a block,
// and the plug-ins' own processBlock calls on a mono block with nothing around them.
#include "platform/FiniteSamples.h"
#include "engine/TapeEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int block = 512;
    constexpr double deadlineUs = block * 1.0e6 / 48000.0;

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::AudioPluginFormatManager& formats, const juce::String& name)
    {
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != "VST3")
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, "/usr/lib/vst3/" + name + ".vst3");
            juce::String error;
            if (! types.isEmpty())
                return formats.createPluginInstance (*types[0], 48000, block, error);
        }
        return nullptr;
    }

    // Times fn (given the call's number) callbacks times after 100 untimed calls and prints the
    // median and the 99th percentile against the block's deadline.
    template <typename Fn>
    void measurePlain (const char* label, Fn&& fn, int callbacks)
    {
        std::vector<double> times;
        times.reserve ((size_t) callbacks);
        for (int i = 0; i < callbacks + 100; ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            fn (i);
            const auto t1 = std::chrono::steady_clock::now();
            if (i >= 100)
                times.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        }
        std::sort (times.begin(), times.end());
        const double median = times[times.size() / 2];
        const double p99 = times[(size_t) (times.size() * 0.99)];
        std::printf ("%-48s median %8.2f us (%6.3f %%)   p99 %8.2f us (%6.3f %%)\n", label,
                     median, 100.0 * median / deadlineUs, p99, 100.0 * p99 / deadlineUs);
    }

    void measure (const char* label, TapeEngine& engine, int callbacks)
    {
        std::vector<std::vector<float>> in (16, std::vector<float> (block)), out (2, std::vector<float> (block));
        std::vector<const float*> inPtrs;
        std::vector<float*> outPtrs;
        for (auto& c : in) inPtrs.push_back (c.data());
        for (auto& c : out) outPtrs.push_back (c.data());
        juce::Random random (1);
        for (auto& c : in)
            for (auto& s : c) s = random.nextFloat() * 0.2f - 0.1f;

        measurePlain (label, [&] (int)
        {
            engine.audioDeviceIOCallbackWithContext (inPtrs.data(), 16, outPtrs.data(), 2, block, {});
        }, callbacks);
    }

    // The floor of a 10 -> 2 mix: each take's block read in place, added to both sides with its
    // gains, the two sides copied out.
    void measureBareMix (int callbacks)
    {
        juce::Random random (2);
        std::vector<std::vector<float>> takes (10, std::vector<float> ((size_t) 48000 * 60));
        for (auto& t : takes)
            for (auto& s : t) s = random.nextFloat() * 0.2f - 0.1f;
        std::vector<float> busL (block), busR (block), outL (block), outR (block);
        volatile float sink = 0.0f;
        measurePlain ("floor: bare 10 -> 2 mix loop", [&] (int i)
        {
            const size_t at = ((size_t) i * block) % (takes[0].size() - block);
            juce::FloatVectorOperations::clear (busL.data(), block);
            juce::FloatVectorOperations::clear (busR.data(), block);
            for (size_t t = 0; t < takes.size(); ++t)
            {
                juce::FloatVectorOperations::addWithMultiply (busL.data(), takes[t].data() + at, 0.7f, block);
                juce::FloatVectorOperations::addWithMultiply (busR.data(), takes[t].data() + at, 0.6f, block);
            }
            juce::FloatVectorOperations::copy (outL.data(), busL.data(), block);
            juce::FloatVectorOperations::copy (outR.data(), busR.data(), block);
            sink = outL[0] + outR[0];
        }, callbacks);
    }

    // The floor of the silencing of samples that are not numbers in a block with a chain on
    // every track: each track's signal after its chain, and both sides of the master.
    void measureSilencing (int callbacks)
    {
        juce::Random random (4);
        std::vector<std::vector<float>> signals (12, std::vector<float> (block));
        for (auto& c : signals)
            for (auto& x : c) x = random.nextFloat() * 0.2f - 0.1f;
        volatile float sink = 0.0f;
        measurePlain ("floor: silencing alone, 12 x 512 samples", [&] (int)
        {
            for (auto& c : signals)
                platform::silenceNonFinite (c.data(), block);
            sink = signals[0][0];
        }, callbacks);
    }

    // A plug-in that only applies a gain, in mono on a track and in stereo on the master.
    class GainUnit final : public juce::AudioPluginInstance
    {
    public:
        explicit GainUnit (int channels)
            : juce::AudioPluginInstance (BusesProperties()
                                             .withInput ("In", juce::AudioChannelSet::canonicalChannelSet (channels), true)
                                             .withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (channels), true)) {}
        bool isBusesLayoutSupported (const BusesLayout&) const override { return false; }
        void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Gain"; d.pluginFormatName = "Bench"; }
        const juce::String getName() const override { return "Gain"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.9f); }
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    void fillTakes (TapeEngine& engine)
    {
        juce::Random random (2);
        juce::AudioBuffer<float> take (1, 48000 * 60);
        for (int k = 0; k < take.getNumSamples(); ++k)
            take.setSample (0, k, random.nextFloat() * 0.2f - 0.1f);
        for (int i = 0; i < 10; ++i)
            engine.writeTrack (i, take);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int callbacks = 5000;

    measureBareMix (callbacks);
    {
        TapeEngine engine (nullptr);
        engine.setTrackCount (10);
        engine.audioDeviceAboutToStart (nullptr);
        fillTakes (engine);
        engine.play();
        measure ("10 tracks playing, empty chains, master", engine, callbacks);
    }
    {
        TapeEngine engine (nullptr);
        engine.setTrackCount (10);
        engine.audioDeviceAboutToStart (nullptr);
        for (auto& t : engine.tracks) t->armed = true;
        engine.inputMonitoring = true;
        engine.record();
        measure ("10 tracks recording with input monitoring", engine, callbacks);
    }
    measureSilencing (callbacks);
    {
        TapeEngine engine (nullptr);
        engine.setTrackCount (10);
        for (auto& t : engine.tracks)
            t->chain->addInstance (std::make_unique<GainUnit> (1), -1);
        engine.masterChain->addInstance (std::make_unique<GainUnit> (2), -1);
        engine.audioDeviceAboutToStart (nullptr);
        fillTakes (engine);
        engine.play();
        measure ("10 tracks playing, a gain each and on the master", engine, callbacks);
    }
    {
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        TapeEngine engine (nullptr);
        engine.setTrackCount (10);
        engine.audioDeviceAboutToStart (nullptr);
        fillTakes (engine);
        int loaded = 0;
        for (auto& t : engine.tracks)
            if (auto plugin = loadVst3 (formats, "ZamEQ2"))
                loaded += t->chain->addInstance (std::move (plugin), -1).isEmpty() ? 1 : 0;
        // the floor: the same plug-ins' own processBlock on a mono block each
        {
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> bare;
            for (int i = 0; i < 10; ++i)
                if (auto plugin = loadVst3 (formats, "ZamEQ2"))
                {
                    plugin->setPlayConfigDetails (1, 1, 48000, block);
                    plugin->prepareToPlay (48000, block);
                    bare.push_back (std::move (plugin));
                }
            juce::AudioBuffer<float> mono (1, block), source (1, 48000 * 10);
            juce::MidiBuffer midi;
            juce::Random random (3);
            for (int k = 0; k < source.getNumSamples(); ++k)
                source.setSample (0, k, random.nextFloat() * 0.2f - 0.1f);
            measurePlain ("floor: the same plug-ins' processBlock alone", [&] (int i)
            {
                const int at = (i * block) % (source.getNumSamples() - block);
                for (auto& p : bare)
                {
                    mono.copyFrom (0, 0, source, 0, at, block);
                    p->processBlock (mono, midi);
                }
            }, callbacks);
        }
        engine.play();
        char label[64];
        std::snprintf (label, sizeof (label), "10 tracks playing, one VST3 each (%d x ZamEQ2)", loaded);
        measure (label, engine, callbacks);
    }
    std::printf ("deadline per block: %.2f us\n", deadlineUs);
    return 0;
}
