// Tape project figures: save speed, offline mixdown speed with empty chains and with one real
// VST3 per track, open with a 44.1 -> 48 kHz resample, and the peak memory of each step above
// what the tape itself holds. Prints figures; never a test.
//
//   bench_project_save [minutes] [folder]
//     minutes: default 10 (10 tracks x 10 minutes at 48 kHz)
//     folder:  where the projects are written (default: a temporary folder; /dev/shm takes the
//              disk out of the figures and leaves the memory work)
#include "app/services/Settings.h"
#include "engine/TapeEngine.h"
#include "host/PluginHost.h"
#include "project/AudioFiles.h"
#include "project/Mixdown.h"
#include "project/TapeProject.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include "BenchMemory.h"
#include "BenchTiming.h"

namespace
{
    using benchtiming::nowSeconds;
    using benchmemory::statusKb;
    using benchmemory::resetPeak;
    using benchmemory::mb;

    juce::int64 folderBytes (const juce::File& dir)
    {
        juce::int64 total = 0;
        for (auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.wav"))
            total += f.getSize();
        return total;
    }

    // The floor for a save: the same files, byte for byte in size, written by a plain loop of
    // write() calls from one 1 MiB buffer that is already in memory (what dd does). Like a save
    // after the first, it writes over the files it wrote before; with replaceByRename each file is
    // written beside the old one and renamed over it, as a save that never loses the old take must
    // (the file system starts writing a file back early when it replaces another). With
    // syncAtEnd a small last file is written and fsync'd, as a save's project.json is: the point
    // where the whole folder is on the disk. Seconds.
    double plainWrite (const juce::File& dir, const std::vector<juce::int64>& sizes, bool replaceByRename = false,
                       bool syncAtEnd = false)
    {
        dir.createDirectory();
        std::vector<char> block (1 << 20, 1);
        const auto start = nowSeconds();
        int index = 0;
        for (auto size : sizes)
        {
            const auto path = dir.getChildFile ("file" + juce::String (index++) + ".wav").getFullPathName();
            const auto written = replaceByRename ? path + ".new" : path;
            const int fd = ::open (written.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return -1.0;
            for (juce::int64 left = size; left > 0;)
            {
                const auto n = (size_t) juce::jmin (left, (juce::int64) block.size());
                if (::write (fd, block.data(), n) != (ssize_t) n)
                {
                    ::close (fd);
                    return -1.0;
                }
                left -= (juce::int64) n;
            }
            ::close (fd);
            if (replaceByRename && ::rename (written.toRawUTF8(), path.toRawUTF8()) != 0)
                return -1.0;
        }
        if (syncAtEnd)
        {
            const auto path = dir.getChildFile ("index.json").getFullPathName();
            const int fd = ::open ((path + ".new").toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return -1.0;
            const bool ok = ::write (fd, block.data(), 4096) == 4096 && ::fsync (fd) == 0;
            ::close (fd);
            if (! ok || ::rename ((path + ".new").toRawUTF8(), path.toRawUTF8()) != 0)
                return -1.0;
        }
        return nowSeconds() - start;
    }

    using benchtiming::median;

    // The take writer as it was, for comparison: JUCE's WAV writer on a juce::FileOutputStream
    // into a juce::TemporaryFile beside the file, moved over it when the writer is done; neither
    // every byte checked nor anything synced. With syncFirst the temporary file is fsync'd before
    // the move (what any writer that syncs must wait for).
    bool writeWavAsBefore (const juce::File& target, const juce::AudioBuffer<float>& samples, double rate, int quality,
                           bool syncFirst)
    {
        juce::TemporaryFile temp (target);
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 32768);
            if (! stream->openedOk())
                return false;
            juce::WavAudioFormat wav;
            const int bits = quality == 0 ? 32 : quality == 1 ? 24 : 16;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
            if (writer == nullptr)
                return false;
            auto* raw = stream.release();
            for (int start = 0; start < samples.getNumSamples(); start += 65536)
                if (! writer->writeFromAudioSampleBuffer (samples, start, juce::jmin (65536, samples.getNumSamples() - start)))
                    return false;
            if (! writer->flush())
                return false;
            if (syncFirst)
                raw->flush();   // (JUCE's flush syncs the file on Linux)
        }
        return temp.overwriteTargetFileWithTemporary();
    }

    // CPU seconds this thread has used (user and system).
    double threadCpuSeconds()
    {
        struct rusage usage {};
        ::getrusage (RUSAGE_THREAD, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1e-6;
    }

    // One take written as a save writes each, at each quality: writeWavFile (into a temporary
    // file, every byte checked, synced, renamed over the file of the round before) beside the
    // writer as it was, unsynced and synced. Seconds and CPU seconds, median of nine rounds of
    // each, the three taking turns, each round after sync(). In dir, and in /dev/shm beside it,
    // where no disk is involved and what remains is the program's own work (the CPU seconds
    // tell it apart from what other programs on the machine take).
    void timeTakeWriter (const juce::File& dir, const juce::AudioBuffer<float>& take, double rate)
    {
        for (const auto& folder : { dir, juce::File ("/dev/shm").getNonexistentChildFile ("vzd-bench-take", "", false) })
        {
            if (! folder.createDirectory())
                continue;
            const auto where = folder.getFullPathName().startsWith ("/dev/shm") ? "/dev/shm" : "the projects' folder";
            for (int quality = 0; quality < 3; ++quality)
            {
                const juce::File files[] = { folder.getChildFile ("now.wav"), folder.getChildFile ("before.wav"),
                                             folder.getChildFile ("before-synced.wav") };
                std::vector<double> seconds[3], cpu[3];   // now, before, before synced
                bool ok = true;
                for (int round = 0; round < 9; ++round)
                {
                    for (int kind = 0; kind < 3; ++kind)
                    {
                        const auto& file = files[kind];
                        ::sync();
                        const auto start = nowSeconds();
                        const auto startCpu = threadCpuSeconds();
                        ok = (kind == 0 ? writeWavFile (file, take, rate, quality)
                                        : writeWavAsBefore (file, take, rate, quality, kind == 2)) && ok;
                        cpu[kind].push_back (threadCpuSeconds() - startCpu);
                        seconds[kind].push_back (nowSeconds() - start);
                    }
                }
                const auto mbytes = (double) files[0].getSize() / 1048576.0;
                std::printf ("take writer, %.0f s %s take (%.0f MB) in %s: now %.3f s (%.0f MB/s), as before %.3f s, "
                             "as before synced %.3f s: now / before = %.2fx, now / before synced = %.2fx; CPU now %.3f s, "
                             "as before %.3f s, as before synced %.3f s: now / before = %.2fx (medians of 9, after sync)%s\n",
                             take.getNumSamples() / rate, quality == 0 ? "32-bit float" : quality == 1 ? "24-bit" : "16-bit",
                             mbytes, where, median (seconds[0]), mbytes / median (seconds[0]), median (seconds[1]),
                             median (seconds[2]), median (seconds[0]) / median (seconds[1]),
                             median (seconds[0]) / median (seconds[2]), median (cpu[0]), median (cpu[1]), median (cpu[2]),
                             median (cpu[0]) / median (cpu[1]), ok ? "" : " ERROR a write failed");
            }
            folder.deleteRecursively();
        }
    }

    std::vector<juce::int64> wavSizes (const juce::File& dir)
    {
        std::vector<juce::int64> sizes;
        for (auto& f : dir.findChildFiles (juce::File::findFiles, false, "*.wav"))
            sizes.push_back (f.getSize());
        return sizes;
    }

    void fillTape (TapeEngine& engine, int minutes)
    {
        const int n = (int) (engine.sampleRate * 60.0 * minutes);
        juce::Random random (1);
        for (int t = 0; t < (int) engine.tracks.size(); ++t)
        {
            juce::AudioBuffer<float> take (1, n);
            auto* d = take.getWritePointer (0);
            for (int i = 0; i < n; ++i)
                d[i] = 0.2f * std::sin ((float) i * 0.001f * (float) (t + 1)) + 0.01f * (random.nextFloat() - 0.5f);
            engine.writeTrack (t, take);
        }
    }

    juce::PluginDescription scan (PluginHost& host, const juce::String& name)
    {
        for (auto* format : host.getFormatManager().getFormats())
        {
            if (format->getName() != "VST3")
                continue;
            juce::OwnedArray<juce::PluginDescription> types;
            format->findAllTypesForFile (types, "/usr/lib/vst3/" + name + ".vst3");
            for (auto* t : types)
                host.getKnownPlugins().addType (*t);
            if (! types.isEmpty())
                return *types[0];
        }
        return {};
    }
}

int main (int argc, char** argv)
{
    const int minutes = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 10;
    const double tapeSeconds = minutes * 60.0;

    const auto home = argc > 2 ? juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]))
                                     .getNonexistentChildFile ("vzd-bench", "", false)
                               : juce::File::createTempFile ("vzd-bench");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        Settings settings;
        settings.getUserSettings()->setValue ("projectsFolder", home.getChildFile ("projects").getFullPathName());
        PluginHost host;
        const auto comp = scan (host, "ZamComp");

        auto engine = std::make_unique<TapeEngine> (&host);
        engine->setTrackCount (10);
        engine->tapeMinutes = minutes;
        auto project = std::make_unique<TapeProject> (*engine, settings);
        project->name = "Bench";
        project->bounceOnSave = true;

        const auto before = statusKb ("VmRSS:");
        fillTape (*engine, minutes);
        const auto tape = statusKb ("VmRSS:") - before;
        const double takeMb = engine->sampleRate * tapeSeconds * 4.0 / (1024.0 * 1024.0);
        std::printf ("tape: 10 tracks x %d min at 48 kHz, %.0f MB in memory (one take %.0f MB)\n",
                     minutes, mb (tape), takeMb);

        // save, quality 0, with mix.wav
        resetPeak();
        auto base = statusKb ("VmRSS:");
        auto t0 = nowSeconds();
        auto error = project->save ({});
        auto seconds = nowSeconds() - t0;
        const auto folder = project->getProjectFolder();
        const auto bytes = folderBytes (folder);
        std::printf ("save (32-bit float, 20 takes + mix): %.2f s, %.0f MB written, %.0f MB/s, %.0fx real time, "
                     "peak +%.0f MB above the tape%s\n",
                     seconds, (double) bytes / 1048576.0, (double) bytes / 1048576.0 / seconds, tapeSeconds / seconds,
                     mb (statusKb ("VmHWM:") - base), error.isEmpty() ? "" : (" ERROR " + error).toRawUTF8());

        {
            juce::AudioBuffer<float> take;
            engine->readTrack (0, take);
            timeTakeWriter (home.getChildFile ("take-writer"), take, engine->sampleRate);
        }

        // The same bytes through a plain write loop, side by side with the save: five rounds of
        // each, alternating, each starting after sync() so that neither meets the other's
        // write-back; the medians are compared.
        {
            const auto sizes = wavSizes (folder);
            const auto plainDir = home.getChildFile ("plain");
            plainWrite (plainDir, sizes);   // both sides now write over files of their own
            std::vector<double> saves, plains, renamed, synced;
            for (int round = 0; round < 5; ++round)
            {
                ::sync();
                const auto start = nowSeconds();
                const auto again = project->save ({});
                saves.push_back (nowSeconds() - start);
                if (again.isNotEmpty())
                    std::printf ("ERROR %s\n", again.toRawUTF8());
                ::sync();
                plains.push_back (plainWrite (plainDir, sizes));
                ::sync();
                renamed.push_back (plainWrite (plainDir, sizes, true));
                ::sync();
                synced.push_back (plainWrite (plainDir, sizes, true, true));
            }
            juce::String rounds;
            for (size_t i = 0; i < saves.size(); ++i)
                rounds << juce::String (saves[i], 2) << "/" << juce::String (plains[i], 2) << " ";
            std::printf ("save vs a plain write() loop of the same %d files (median of 5, after sync): "
                         "save %.2f s, plain %.2f s (%.0f MB/s); save / plain = %.2fx  [rounds save/plain: %s]\n",
                         (int) sizes.size(), median (saves), median (plains), (double) bytes / 1048576.0 / median (plains),
                         median (saves) / median (plains), rounds.trim().toRawUTF8());
            std::printf ("save vs the same loop writing each file beside the old one and renaming it over: "
                         "plain+rename %.2f s; save / plain+rename = %.2fx\n",
                         median (renamed), median (saves) / median (renamed));
            std::printf ("save vs that loop ending with a small file fsync'd (as project.json is, the moment the "
                         "folder is on the disk): plain+rename+fsync %.2f s; save / plain+rename+fsync = %.2fx\n",
                         median (synced), median (saves) / median (synced));
            plainDir.deleteRecursively();
        }

        // A save timed step by step: the whole save, and its last step ("Saving project.json...")
        // up to the return. Median of three rounds, each after sync().
        auto timeSave = [&] (const char* label)
        {
            std::vector<double> whole, jsonStep;
            juce::String failed;
            for (int round = 0; round < 3; ++round)
            {
                ::sync();
                double jsonAt = -1.0;
                const auto start = nowSeconds();
                const auto result = project->save ([&] (float, const juce::String& text)
                {
                    if (text == "Saving project.json...")
                        jsonAt = nowSeconds();
                });
                const auto end = nowSeconds();
                whole.push_back (end - start);
                jsonStep.push_back (jsonAt < 0 ? 0.0 : end - jsonAt);
                if (result.isNotEmpty())
                    failed = result;
            }
            std::printf ("save, %s: %.2f s, of which \"Saving project.json...\" to the end %.3f s (median of 3, after sync)%s\n",
                         label, median (whole), median (jsonStep),
                         failed.isEmpty() ? "" : (" ERROR " + failed).toRawUTF8());
        };

        timeSave ("empty chains, with mix.wav");
        project->bounceOnSave = false;
        timeSave ("empty chains, without mix.wav");
        for (auto& t : engine->tracks)
            t->chain->load (comp);
        timeSave ("ZamComp on every track, without mix.wav");
        project->bounceOnSave = true;
        timeSave ("ZamComp on every track, with mix.wav");
        for (auto& t : engine->tracks)
            t->chain->clear();

        auto timeMixdown = [&] (const char* label)
        {
            juce::AudioBuffer<float> mix;
            resetPeak();
            const auto before = statusKb ("VmRSS:");
            const auto start = nowSeconds();
            const auto mixError = renderMixdown (*engine, mix, {}, 0, 1);
            const auto took = nowSeconds() - start;
            std::printf ("mixdown, %s: %.2f s, %.1fx real time, peak +%.0f MB (the stereo mix is %.0f MB)%s\n",
                         label, took, tapeSeconds / took, mb (statusKb ("VmHWM:") - before), 2 * takeMb,
                         mixError.isEmpty() ? "" : (" ERROR " + mixError).toRawUTF8());
        };

        timeMixdown ("empty chains");

        for (auto& t : engine->tracks)
            t->chain->load (comp);
        timeMixdown ("ZamComp on every track");
        for (auto& t : engine->tracks)
            t->chain->clear();

        // open a 44.1 kHz project at 48 kHz
        {
            const auto cd = home.getChildFile ("projects").getChildFile ("Bench 44k");
            cd.createDirectory();
            folder.getChildFile ("project.json").copyFileTo (cd.getChildFile ("project.json"));
            const int n = (int) (44100.0 * tapeSeconds);
            {
                juce::AudioBuffer<float> take (1, n);
                for (int i = 0; i < n; ++i)
                    take.setSample (0, i, 0.2f * std::sin ((float) i * 0.001f));
                for (int t = 0; t < 10; ++t)
                    writeWavFile (cd.getChildFile (rawTakeFileName (t)), take, 44100, 0);
            }
            resetPeak();
            base = statusKb ("VmRSS:");
            t0 = nowSeconds();
            error = project->open (cd);
            seconds = nowSeconds() - t0;
            std::printf ("open, 10 takes 44.1 -> 48 kHz: %.2f s, %.0fx real time, peak +%.0f MB above the tape before%s\n",
                         seconds, tapeSeconds / seconds, mb (statusKb ("VmHWM:") - base),
                         error.isEmpty() ? "" : (" ERROR " + error).toRawUTF8());
        }

        project.reset();
        engine.reset();
    }
    home.deleteRecursively();
    return 0;
}
