// Read throughput of WAV and AIFF files: our readers (WavFileFormat, AiffFileFormat, which
// imports and opens use) against JUCE's own, on long files read whole in blocks of 65536 frames
// of every channel as floats, as a load or an import reads them. Prints figures; never a test.
//
//   bench_wav_aiff_read [minutes]
//     minutes: length of the stereo files, default 10 (the 64-channel file is a tenth of that)
#include "engine/AiffFileFormat.h"
#include "engine/WavFileFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "BenchTiming.h"

namespace
{
    using benchtiming::nowSeconds;

    // Writes a 48 kHz stereo file of two sines (220 Hz at 0.4 on the left, 330 Hz at 0.3 on the
    // right) through the given format's writer, in blocks of 65536 frames. Returns false if no
    // writer is made or any block fails to write.
    bool writeTone (const juce::File& file, juce::AudioFormat& format, int bits, int seconds)
    {
        // JUCE's FileOutputStream appends to an existing file, so the old file goes first;
        // otherwise the new tone would land after the old one.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000, 2, bits, {}, 0));
        if (writer == nullptr)
            return false;
        // Once the writer exists it owns the stream, so the unique_ptr lets go; if no writer is
        // made, the unique_ptr still deletes the stream.
        stream.release();
        const int block = 65536;
        juce::AudioBuffer<float> buffer (2, block);
        const juce::int64 total = (juce::int64) 48000 * seconds;
        for (juce::int64 start = 0; start < total; start += block)
        {
            // The last block is short: 10 minutes is 28,800,000 frames, 439 full blocks make
            // 28,770,304 frames, and the last block holds 29,696.
            const int n = (int) juce::jmin ((juce::int64) block, total - start);
            for (int i = 0; i < n; ++i)
            {
                // Time comes from the absolute frame index, so the sine's phase carries on
                // unbroken across blocks.
                const auto t = (double) (start + i) / 48000.0;
                buffer.setSample (0, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
                buffer.setSample (1, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
            }
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
                return false;
        }
        return true;
    }

    // A 16-bit WAV of many channels (JUCE's writer names no layout past 8 of them): noise.
    bool writeManyChannels (const juce::File& file, int channels, int seconds)
    {
        // The same appending stream is rewound and truncated, so the file holds just the 44-byte
        // PCM header written below and the data after it.
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;
        out.setPosition (0);
        out.truncate();
        const juce::int64 frames = (juce::int64) 48000 * seconds;
        // For 64 channels over 60 s this is 2,880,000 × 64 × 2 = 368,640,000 bytes, which fits the
        // header's 32-bit size fields.
        const auto dataBytes = (juce::uint32) (frames * channels * 2);
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (48000);
        // The byte rate is 48000 × 64 × 2 = 6,144,000, and the block align on the next line is
        // 128.
        out.writeInt ((int) (48000u * (juce::uint32) channels * 2u));
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        // A fixed seed gives the same noise on every run.
        juce::Random random (1);
        std::vector<juce::int16> block ((size_t) channels * 4800);
        // The frame count is 48000 × seconds, a whole multiple of 4800, so every block of 0.1 s is
        // written in full.
        for (juce::int64 done = 0; done < frames; done += 4800)
        {
            for (auto& s : block)
                s = (juce::int16) random.nextInt (65536);
            if (! out.write (block.data(), block.size() * sizeof (juce::int16)))
                return false;
        }
        return true;
    }

    // Seconds to read the whole file in blocks of 65536 frames (all channels, as floats);
    // negative when the reader fails.
    double readWhole (juce::AudioFormat& format, const juce::File& file)
    {
        // Passing true has the format delete the stream if opening fails; on success the reader
        // owns it.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return -1;
        const int block = 65536;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, block);
        // Only the read loop is timed, not the opening or the buffer allocation.
        const auto t0 = nowSeconds();
        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
            if (! reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) block, reader->lengthInSamples - pos), pos, true, true))
                return -1;
        return nowSeconds() - t0;
    }
}

int main (int argc, char** argv)
{
    // A non-numeric argument makes atoi return 0, which is raised to 1 minute.
    const int minutes = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 10;
    // The unique temporary name is used as a directory for all the test files.
    const auto dir = juce::File::createTempFile ("vzd-bench-read");
    dir.createDirectory();

    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::WavAudioFormat juceWav;
        juce::AiffAudioFormat juceAiff;
        WavFileFormat wav;
        AiffFileFormat aiff;

        // Row holds references to the formats above, which stay alive for as long as rows is used.
        struct Row { const char* label; juce::File file; juce::AudioFormat& theirs; juce::AudioFormat& ours; };
        std::vector<Row> rows;
        const auto add = [&] (const char* label, const char* name, juce::AudioFormat& writer, int bits,
                              juce::AudioFormat& theirs, juce::AudioFormat& ours)
        {
            const auto file = dir.getChildFile (name);
            if (writeTone (file, writer, bits, minutes * 60))
                rows.push_back ({ label, file, theirs, ours });
            else
                std::printf ("could not write %s\n", name);
        };
        // JUCE's writer makes each stereo file, and both JUCE's reader and ours then read it.
        add ("WAV 16-bit stereo", "a16.wav", juceWav, 16, juceWav, wav);
        add ("WAV 24-bit stereo", "a24.wav", juceWav, 24, juceWav, wav);
        add ("WAV 32-bit float stereo", "a32.wav", juceWav, 32, juceWav, wav);
        add ("AIFF 16-bit stereo", "a16.aiff", juceAiff, 16, juceAiff, aiff);
        add ("AIFF 24-bit stereo", "a24.aiff", juceAiff, 24, juceAiff, aiff);
        const auto many = dir.getChildFile ("many.wav");
        if (writeManyChannels (many, 64, juce::jmax (6, minutes * 6)))
            rows.push_back ({ "WAV 16-bit 64 channels", many, juceWav, wav });

        std::printf ("reading %d-minute 48 kHz files whole (the 64-channel one %d s), blocks of 65536 frames; "
                     "median of 5, file in the page cache\n", minutes, juce::jmax (6, minutes * 6));
        std::printf ("%-26s %9s %12s %12s %8s\n", "", "MB", "JUCE MB/s", "ours MB/s", "ratio");
        for (auto& row : rows)
        {
            const double mbytes = (double) row.file.getSize() / 1048576.0;
            std::vector<double> theirs, ours;
            // The two readers take turns within each run, so both meet the file in the same cache
            // state.
            for (int run = 0; run < 5; ++run)
            {
                theirs.push_back (readWhole (row.theirs, row.file));
                ours.push_back (readWhole (row.ours, row.file));
            }
            const auto t = benchtiming::median (theirs), o = benchtiming::median (ours);
            // MB/s is the file size over the median time: a 109.9 MB file read in 0.1 s gives
            // 1099. A ratio above 1 means our reader is faster. A failed read leaves a negative
            // time, which prints as 0 with the flag.
            std::printf ("%-26s %9.1f %12.0f %12.0f %7.2fx%s\n", row.label, mbytes, t > 0 ? mbytes / t : 0.0,
                         o > 0 ? mbytes / o : 0.0, t > 0 && o > 0 ? t / o : 0.0, t < 0 || o < 0 ? "  READ FAILED" : "");
        }
    }
    // The directory goes after JUCE has shut down, taking every file the rows named.
    dir.deleteRecursively();
    return 0;
}
