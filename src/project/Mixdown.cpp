/*
 * Mixes every recorded, unmuted track of a TapeEngine into a stereo buffer in steps. begin checks
 * the tape and sizes the output. addTrack sums each track either straight from its chunks or from
 * a print of the take through its chain. finish runs the master chain and fader. The ready flag,
 * set only by a successful begin, gates addTrack and finish, and reportTrack and finish share the
 * takes and reported counters to place progress. renderMixdown drives these steps itself, printing
 * each track that needs it into one reused work buffer.
 */
#include "project/Mixdown.h"

#include "engine/TapeEngine.h"
#include "project/AudioFiles.h"

namespace
{
    juce::String emDash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }

    bool hasSlots (const PluginChain* chain) { return chain != nullptr && chain->getNumSlots() > 0; }

    TapeRenderer::Gains gainsOf (const TapeTrack& track)
    {
        // The stored level is clamped to 0..1 before faderToGain, so faderToGain only ever sees a
        // fader position in that range.
        return TapeRenderer::trackGains (faderToGain (juce::jlimit (0.0f, 1.0f, track.level.load())), track.pan.load());
    }
}

std::pair<float, float> panToGains (float pan)
{
    const auto factors = TapeRenderer::panFactors (pan);
    return { factors.left, factors.right };
}

Mixdown::Mixdown (TapeEngine& e, juce::AudioBuffer<float>& o) : engine (e), out (o) {}

juce::String Mixdown::begin()
{
    ready = false;
    const auto nothing = "Nothing to bounce yet" + emDash() + "record a take first.";
    if (engine.tracks.empty())
        return nothing;

    // W counts the tracks that hold a take and L is the longest take in samples; a track whose
    // length is zero adds to neither.
    int W = 0;
    juce::int64 L = 0;
    for (auto& t : engine.tracks)
    {
        const auto length = t->recordedLength.load();
        if (length > 0)
        {
            ++W;
            L = juce::jmax (L, length);
        }
    }
    if (W == 0 || L <= 0)
        return nothing;
    // Tapes of 2^30 samples and more are refused, which keeps the length within the int that
    // trySetSize and the renderer take.
    if (L >= ((juce::int64) 1 << 30))
        return "This tape is too long to bounce.";

    if (engine.sampleRate <= 0)
        return "No audio device" + emDash() + "open SETUP and pick an output first.";
    if (! trySetSize (out, 2, (int) L))
        return "Not enough memory to bounce this tape.";

    out.clear();
    // takes holds W, so the progress of reportTrack and finish is spread over W tracks plus two
    // steps.
    takes = W;
    reported = 0;
    ready = true;
    return {};
}

bool Mixdown::wantsPrint (int j) const
{
    const auto& track = *engine.tracks[(size_t) j];
    return track.recordedLength.load() > 0 && ! track.muted.load() && hasSlots (track.chain.get());
}

void Mixdown::addTrack (int j, const juce::AudioBuffer<float>* print)
{
    const auto& track = *engine.tracks[(size_t) j];
    // Without a successful begin, without a take, or with mute on, the track adds nothing.
    if (! ready || track.recordedLength.load() <= 0 || track.muted.load())
        return;

    const auto gains = gainsOf (track);
    if (hasSlots (track.chain.get()))
    {
        // A track with chain slots adds only its print; when no print is given it adds nothing and
        // does not fall back to the dry take.
        if (print != nullptr)
            renderer.addPrint (out, *print, gains);
        return;
    }

    // Straight from the chunks, no copy of the whole take. The audio callback is removed, so the
    // chunks hold still.
    renderer.walkTake (track, engine.getChunkLength(), 0, out.getNumSamples(),
                       [&] (juce::int64 at, const float* source, int length)
    {
        // Segments with a null source add nothing.
        if (source != nullptr)
            renderer.addTrack (out, (int) at, source, length, gains);
    });
}

void Mixdown::reportTrack (int j, const ProgressCallback& onProgress, float from, float to)
{
    // Track reports take the places 0 .. takes-1 of takes+2 steps: with 3 takes, from 0 and to 1,
    // they land at 0, 0.2 and 0.4, and finish reports 0.6 and then 1.
    reportProgress (onProgress, from + (to - from) * (float) reported / (float) (takes + 2),
                    "Mixing track " + juce::String (j + 1) + "...");
    ++reported;
}

void Mixdown::finish (const ProgressCallback& onProgress, float from, float to)
{
    if (! ready)
        return;
    reportProgress (onProgress, from + (to - from) * (float) takes / (float) (takes + 2), "Rendering MASTER VST BOX...");
    renderer.runMasterChain (engine.masterChain.get(), out, out.getNumSamples(), engine.sampleRate);

    renderer.applyMasterFader (out, faderToGain (juce::jlimit (0.0f, 1.0f, engine.masterLevel.load())));

    reportProgress (onProgress, to, "Mixdown ready");
}

juce::String renderMixdown (TapeEngine& engine, juce::AudioBuffer<float>& out, const ProgressCallback& onProgress,
                            float from, float to)
{
    Mixdown mix (engine, out);
    const auto refused = mix.begin();
    if (refused.isNotEmpty())
        return refused;

    const TapeRenderer renderer { TapeRenderer::Mode::offline };
    juce::AudioBuffer<float> work;
    for (int j = 0; j < (int) engine.tracks.size(); ++j)
    {
        // Tracks without a take are skipped before reportTrack, so reported counts only the takes
        // that begin counted.
        if (engine.tracks[(size_t) j]->recordedLength.load() <= 0)
            continue;
        mix.reportTrack (j, onProgress, from, to);
        if (! mix.wantsPrint (j))
        {
            mix.addTrack (j);
            continue;
        }
        engine.readTrack (j, work);
        // A take that reads back empty is reported but left out of the mix.
        if (work.getNumChannels() < 1 || work.getNumSamples() < 1)
            continue;
        renderer.runTrackChain (engine.tracks[(size_t) j]->chain.get(), work, engine.sampleRate);
        mix.addTrack (j, &work);
    }
    // The work buffer is freed before the master chain runs, so its memory is not held alongside
    // out.
    work = juce::AudioBuffer<float>();

    mix.finish (onProgress, from, to);
    return {};
}
