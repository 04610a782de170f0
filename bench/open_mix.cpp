// Open + mix figures: a tape folder of mono 24-bit WAV takes at 48 kHz is opened (every take read
// into its track) and mixed down to a stereo buffer, side by side in the same run with ffmpeg
// (amix of the same files) and sox (-M of the same files, remixed to two channels) when they are
// installed. Medians of a few rounds, all on files the page cache already holds. Each open after
// the first replaces the tape the one before it loaded: how far the resident memory rises above
// it during the open is printed too (it rose by a whole tape while the takes were read beside
// it). Prints figures; never a test.
//
//   bench_open_mix [tracks] [minutes] [rounds]
//     tracks: default 8; minutes: length of each take, default 5; rounds: default 3
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "project/Mixdown.h"
#include "project/TapeProject.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "BenchMemory.h"
#include "BenchTiming.h"

namespace
{
    using benchtiming::nowSeconds;

    bool installed (const char* tool)
    {
        return std::system ((juce::String ("command -v ") + tool + " >/dev/null 2>&1").toRawUTF8()) == 0;
    }

    // Median seconds of `rounds` runs of a shell command (after one untimed run); negative when
    // a run fails.
    double timeCommand (const juce::String& command, int rounds)
    {
        if (std::system (command.toRawUTF8()) != 0)
            return -1.0;
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i)
        {
            const auto start = nowSeconds();
            if (std::system (command.toRawUTF8()) != 0)
                return -1.0;
            times.push_back (nowSeconds() - start);
        }
        return benchtiming::median (times);
    }

    juce::String quotedPath (const juce::File& f) { return "'" + f.getFullPathName().replace ("'", "'\\''") + "'"; }
}

int main (int argc, char** argv)
{
    const int tracks = argc > 1 ? juce::jlimit (1, 10, std::atoi (argv[1])) : 8;
    const int minutes = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 5;
    const int rounds = argc > 3 ? juce::jmax (1, std::atoi (argv[3])) : 3;
    const double takeSeconds = 60.0 * minutes;

    const auto home = juce::File::createTempFile ("vzd-bench-openmix");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    // the peers' output goes to memory, as ours does
    const auto shm = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm") : home;
    const auto peerOut = shm.getNonexistentChildFile ("vzd-bench-openmix", ".wav", false);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        Settings settings;
        settings.getUserSettings()->setValue ("projectsFolder", home.getChildFile ("projects").getFullPathName());

        // The tape folder: takes of a few tones and a little noise, saved at 24 bits.
        juce::File folder;
        {
            TapeEngine engine (nullptr);
            engine.setTrackCount (10);
            engine.tapeMinutes = juce::jmax (10, minutes);
            TapeProject project (engine, settings);
            project.name = "Open Mix";
            project.quality = 1;
            project.bounceOnSave = false;
            const int n = (int) (engine.sampleRate * takeSeconds);
            juce::Random random (1);
            juce::AudioBuffer<float> take (1, n);
            for (int t = 0; t < tracks; ++t)
            {
                auto* d = take.getWritePointer (0);
                for (int i = 0; i < n; ++i)
                    d[i] = 0.2f * std::sin ((float) i * 0.001f * (float) (t + 1)) + 0.01f * (random.nextFloat() - 0.5f);
                engine.writeTrack (t, take);
            }
            const auto error = project.save ({});
            if (error.isNotEmpty())
            {
                std::printf ("ERROR saving the tape: %s\n", error.toRawUTF8());
                return 1;
            }
            folder = project.getProjectFolder();
        }

        juce::StringArray takes;
        for (int t = 0; t < tracks; ++t)
            takes.add (quotedPath (folder.getChildFile (rawTakeFileName (t))));
        std::printf ("open + mix: %d mono takes x %d min, 48 kHz, 24-bit WAV (%.0f MB), stereo mix; median of %d rounds\n",
                     tracks, minutes, (double) tracks * takeSeconds * 48000.0 * 3.0 / 1048576.0, rounds);

        // ours: open the folder, then mix it down
        TapeEngine engine (nullptr);
        engine.setTrackCount (10);
        engine.tapeMinutes = juce::jmax (10, minutes);
        TapeProject project (engine, settings);
        std::vector<double> opens, mixes, totals, rises;
        juce::AudioBuffer<float> mix;
        for (int round = 0; round < rounds + 1; ++round)
        {
            benchmemory::resetPeak();
            const auto residentBefore = benchmemory::statusKb ("VmRSS:");
            const auto t0 = nowSeconds();
            const auto openError = project.open (folder);
            const auto t1 = nowSeconds();
            const auto rise = benchmemory::statusKb ("VmHWM:") - residentBefore;
            const auto mixError = renderMixdown (engine, mix, {}, 0, 1);
            const auto t2 = nowSeconds();
            if (openError.isNotEmpty() || mixError.isNotEmpty())
            {
                std::printf ("ERROR %s%s\n", openError.toRawUTF8(), mixError.toRawUTF8());
                return 1;
            }
            if (round == 0)
                continue;   // the first round warms the page cache and the memory
            opens.push_back (t1 - t0);
            rises.push_back ((double) rise);
            mixes.push_back (t2 - t1);
            totals.push_back (t2 - t0);
        }
        const auto ours = benchtiming::median (totals);
        std::printf ("%-44s %7.3f s  (open %.3f s + mix %.3f s), %.0fx real time\n", "VAZI DODU open + renderMixdown",
                     ours, benchtiming::median (opens), benchtiming::median (mixes), takeSeconds / ours);
        std::printf ("%-44s %7.1f MB over the %.0f MB tape it replaces\n", "resident memory rise during the open",
                     benchmemory::mb ((juce::int64) benchtiming::median (rises)),
                     (double) tracks * takeSeconds * 48000.0 * 4.0 / 1048576.0);

        // the peers on the same files
        struct Peer { const char* tool; const char* label; juce::String command; };
        const auto inputs = "-i " + takes.joinIntoString (" -i ");
        const auto n = juce::String (tracks);
        const Peer peers[] = {
            { "ffmpeg", "ffmpeg amix to null",
              "ffmpeg -nostdin -v error -y " + inputs + " -filter_complex amix=inputs=" + n + ":normalize=0 -f null -" },
            { "ffmpeg", "ffmpeg amix, stereo float WAV in memory",
              "ffmpeg -nostdin -v error -y " + inputs + " -filter_complex amix=inputs=" + n
                  + ":normalize=0 -ac 2 -c:a pcm_f32le " + quotedPath (peerOut) },
            { "sox", "sox -M, stereo float WAV in memory",
              "sox -M " + takes.joinIntoString (" ") + " -e floating-point -b 32 " + quotedPath (peerOut)
                  + " remix 1-" + n + " 1-" + n },
        };
        for (const auto& p : peers)
        {
            if (! installed (p.tool))
            {
                std::printf ("%-44s not installed: left out\n", p.label);
                continue;
            }
            const auto seconds = timeCommand (p.command, rounds);
            if (seconds < 0)
                std::printf ("%-44s failed: %s\n", p.label, p.command.toRawUTF8());
            else
                std::printf ("%-44s %7.3f s, %.0fx real time; ours / this = %.2fx\n", p.label, seconds,
                             takeSeconds / seconds, ours / seconds);
            peerOut.deleteFile();
        }
    }
    home.deleteRecursively();
    return 0;
}
