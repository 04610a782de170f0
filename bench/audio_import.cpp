// Import figures: a stereo file of each readable kind imported onto one track of a 48 kHz tape
// (mixed to mono, resampled when its rate differs: up from 44.1 kHz, down from 96 kHz), and the
// peak memory of each import above what the process held before it. Then outside files that
// cost a reader more than one read of them: a 1 s Ogg Vorbis file grown with zeros far past its
// last page, and a file of zeros named .flac (sparse files, which take no room on the disk), with
// the time and the bytes the process read for each. Prints figures; never a test.
//
//   bench_audio_import [minutes [ogg-MB [flac-MB]]]
//     minutes: length of the imported files, default 5 (the tape is 10 minutes long); 0 leaves
//              those rows out
//     ogg-MB, flac-MB: sizes of the grown Ogg file and of the zeros named .flac, default 2048 and 4096
// MP3 files are made with lame when it is installed; without it that row is left out.
#include "engine/TapeEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

    bool writeFile (const juce::File& file, juce::AudioFormat& format, double rate, int bits, int quality, int seconds)
    {
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, bits, {}, quality));
        if (writer == nullptr)
            return false;
        stream.release();
        const int block = 65536;
        juce::AudioBuffer<float> buffer (2, block);
        const auto total = (juce::int64) (rate * seconds);
        for (juce::int64 start = 0; start < total; start += block)
        {
            const int n = (int) juce::jmin ((juce::int64) block, total - start);
            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (start + i) / rate;
                buffer.setSample (0, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
                buffer.setSample (1, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
            }
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                return false;
        }
        return true;
    }

    // The bytes this process has read through the system so far.
    long long bytesRead()
    {
        std::ifstream io ("/proc/self/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:")
                return value;
        return 0;
    }
}

int main (int argc, char** argv)
{
    const int minutes = argc > 1 ? juce::jmax (0, std::atoi (argv[1])) : 5;
    const long long oggMb = argc > 2 ? std::atoll (argv[2]) : 2048, flacMb = argc > 3 ? std::atoll (argv[3]) : 4096;
    const int seconds = minutes * 60;
    const auto home = juce::File::createTempFile ("vzd-bench-import");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;

        struct Row { const char* label; juce::File file; };
        std::vector<Row> rows;
        const auto add = [&] (const char* label, const char* name, juce::AudioFormat& format, double rate, int bits, int quality)
        {
            if (minutes == 0)
                return;
            const auto file = home.getChildFile (name);
            if (writeFile (file, format, rate, bits, quality, seconds))
                rows.push_back ({ label, file });
            else
                std::printf ("could not write %s\n", name);
        };
        add ("WAV 16-bit 48 kHz (no resample)", "a48.wav", wav, 48000, 16, 0);
        add ("WAV 16-bit 44.1 kHz", "a44.wav", wav, 44100, 16, 0);
        add ("WAV 24-bit 96 kHz", "a96.wav", wav, 96000, 24, 0);
        add ("FLAC 24-bit 44.1 kHz", "a44.flac", flac, 44100, 24, 5);
        add ("Ogg Vorbis 44.1 kHz", "a44.ogg", ogg, 44100, 16, 5);

        juce::ChildProcess lame;
        const auto mp3 = home.getChildFile ("a44.mp3");
        if (minutes > 0 && lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", home.getChildFile ("a44.wav").getFullPathName(),
                                            mp3.getFullPathName() }))
        {
            lame.waitForProcessToFinish (600000);
            if (mp3.existsAsFile())
                rows.push_back ({ "MP3 192 kbit/s 44.1 kHz", mp3 });
        }
        if (minutes > 0 && ! mp3.existsAsFile())
            std::printf ("lame not found: no MP3 row\n");

        TapeEngine engine (nullptr);
        engine.setTrackCount (1);
        engine.tapeMinutes = 10;
        const double takeMb = 48000.0 * seconds * 4.0 / 1048576.0;
        if (minutes > 0)
            std::printf ("importing %d min stereo files onto a 10-minute 48 kHz tape (the take is %.0f MB); median of 3\n",
                         minutes, takeMb);

        for (auto& row : rows)
        {
            std::vector<double> times;
            juce::int64 peak = 0;
            juce::String error;
            for (int run = 0; run < 3; ++run)
            {
                engine.eraseTrack (0);
                resetPeak();
                const auto base = statusKb ("VmRSS:");
                const auto t0 = nowSeconds();
                if (! engine.importFile (0, row.file, error))
                    break;
                times.push_back (nowSeconds() - t0);
                peak = juce::jmax (peak, statusKb ("VmHWM:") - base);
            }
            const auto median = benchtiming::median (times);
            std::printf ("%-34s %6.2f s  %5.0fx real time  peak +%4.0f MB%s\n", row.label, median,
                         median > 0 ? seconds / median : 0.0, mb (peak),
                         error.isEmpty() ? "" : (" ERROR " + error).toRawUTF8());
        }

        // outside files: sparse, grown with truncate
        const auto grownOgg = home.getChildFile ("grown.ogg"), zeroFlac = home.getChildFile ("zeros.flac");
        const bool made = writeFile (grownOgg, ogg, 44100, 16, 5, 1)
                          && ::truncate (grownOgg.getFullPathName().toRawUTF8(), (off_t) (oggMb << 20)) == 0
                          && zeroFlac.create().wasOk()
                          && ::truncate (zeroFlac.getFullPathName().toRawUTF8(), (off_t) (flacMb << 20)) == 0;
        if (! made)
            std::printf ("could not make the outside files\n");
        struct Outside { juce::String label; juce::File file; };
        for (const auto& outside : { Outside { "Ogg 1 s grown to " + juce::String (oggMb) + " MB", grownOgg },
                                     Outside { juce::String (flacMb) + " MB of zeros named .flac", zeroFlac } })
        {
            if (! made)
                break;
            juce::String error;
            engine.eraseTrack (0);
            const auto read0 = bytesRead();
            const auto t0 = nowSeconds();
            const bool imported = engine.importFile (0, outside.file, error);
            const auto seconds = nowSeconds() - t0;
            const auto read = bytesRead() - read0;
            std::printf ("%-34s %8.3f s  read %10.1f MB (%.3fx the file)  %s\n", outside.label.toRawUTF8(), seconds,
                         (double) read / 1048576.0, (double) read / (double) outside.file.getSize(),
                         imported ? "imported" : ("refused: " + error).toRawUTF8());
        }
    }
    home.deleteRecursively();
    return 0;
}
