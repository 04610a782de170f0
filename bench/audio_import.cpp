// Import figures: a stereo file of each readable kind imported onto one track of a 48 kHz tape
// (mixed to mono, resampled when its rate differs: up from 44.1 kHz, down from 96 kHz), and the
// peak memory of each import above what the process held before it. Then outside files that
// cost a reader more than one read of them: a 1 s Ogg Vorbis file grown with zeros far past its
// last page, and a file of zeros named .flac (sparse files, which take no room on the disk); and
// 20 s of FLAC whose header does not give its length (as a writer to a pipe leaves it), of Ogg
// Vorbis and of MP3 (with and without its Info frame), each followed by bytes written to the
// disk (zeros that take room), with the time and the bytes the process read for each. Prints
// figures; never a test.
//
//   bench_audio_import [minutes [ogg-MB [flac-MB [tail-MB]]]]
//     minutes: length of the imported files, default 5 (the tape is 10 minutes long); 0 leaves
//              those rows out
//     ogg-MB, flac-MB: sizes of the grown Ogg file and of the zeros named .flac, default 2048 and 4096
//     tail-MB: the bytes written after the 20 s streams, default 2048; 0 leaves those rows out
// MP3 files are made with lame when it is installed; without it those rows are left out.
#include "engine/TapeEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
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
    const long long tailMb = argc > 4 ? std::atoll (argv[4]) : 2048;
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

        // 20 s streams followed by bytes written to the disk
        const auto withTail = [&] (const juce::File& file)
        {
            juce::FileOutputStream out (file);
            if (! out.openedOk())
                return false;
            out.setPosition (file.getSize());
            const juce::MemoryBlock zeros ((size_t) 1 << 20, true);
            for (long long i = 0; i < tailMb; ++i)
                if (! out.write (zeros.getData(), zeros.getSize()))
                    return false;
            out.flush();
            return out.getStatus().wasOk();
        };
        const auto pipedFlac = home.getChildFile ("piped-tail.flac"), tailOgg = home.getChildFile ("tail.ogg");
        const auto source = home.getChildFile ("tail-source.wav");
        const auto tailMp3 = home.getChildFile ("tail.mp3"), plainMp3 = home.getChildFile ("tail-plain.mp3");
        std::vector<Outside> tailed;
        if (tailMb > 0 && writeFile (pipedFlac, flac, 44100, 16, 5, 20))
        {
            // the count of samples in STREAMINFO (36 bits from byte 21 on) set to 0: not known
            juce::MemoryBlock bytes;
            pipedFlac.loadFileAsData (bytes);
            auto* info = static_cast<juce::uint8*> (bytes.getData());
            info[21] &= 0xf0;
            std::memset (info + 22, 0, 4);
            if (pipedFlac.replaceWithData (bytes.getData(), bytes.getSize()) && withTail (pipedFlac))
                tailed.push_back ({ "FLAC 20 s, no length, + " + juce::String (tailMb) + " MB", pipedFlac });
        }
        if (tailMb > 0 && writeFile (tailOgg, ogg, 44100, 16, 5, 20) && withTail (tailOgg))
            tailed.push_back ({ "Ogg 20 s + " + juce::String (tailMb) + " MB", tailOgg });
        if (tailMb > 0 && writeFile (source, wav, 44100, 16, 0, 20))
        {
            for (const auto& [mp3File, options, label] : { std::make_tuple (tailMp3, juce::StringArray { "-b", "192" }, "MP3 20 s + "),
                                                           std::make_tuple (plainMp3, juce::StringArray { "-b", "192", "-t" }, "MP3 20 s, no Info, + ") })
            {
                juce::ChildProcess encoder;
                juce::StringArray command { "lame", "--quiet" };
                command.addArray (options);
                command.add (source.getFullPathName());
                command.add (mp3File.getFullPathName());
                if (encoder.start (command) && encoder.waitForProcessToFinish (600000) && mp3File.existsAsFile() && withTail (mp3File))
                    tailed.push_back ({ label + juce::String (tailMb) + " MB", mp3File });
            }
        }
        for (const auto& outside : tailed)
        {
            juce::String error;
            engine.eraseTrack (0);
            const auto read0 = bytesRead();
            const auto t0 = nowSeconds();
            const bool imported = engine.importFile (0, outside.file, error);
            const auto taken = nowSeconds() - t0;
            const auto read = bytesRead() - read0;
            std::printf ("%-34s %8.3f s  read %10.1f MB (%.3fx the file)  %s, %.2f s of audio\n", outside.label.toRawUTF8(), taken,
                         (double) read / 1048576.0, (double) read / (double) outside.file.getSize(),
                         imported ? "imported" : ("refused: " + error).toRawUTF8(),
                         imported ? (double) engine.tracks[0]->recordedLength.load() / engine.sampleRate : 0.0);
            outside.file.deleteFile();
        }
    }
    home.deleteRecursively();
    return 0;
}
